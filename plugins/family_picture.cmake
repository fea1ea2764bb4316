# The picture projection (plane, fit, tiling, offset, scale, rotation) and the
# colour adjustment, shared by the effects that show a picture: the video
# family and the screen capture family link it.
revudazede_add_effect_family(revudazede_family_picture SOURCES
  ${PROJECT_SOURCE_DIR}/Effects/Renders/PictureMapping.h
  ${PROJECT_SOURCE_DIR}/Effects/Renders/PictureMapping.cpp)
