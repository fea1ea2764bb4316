# The screen capture effect with its panel, region selector and grabber
# layer; the picture projection and colour adjustment come from the shared
# picture family.
set(CAPTURE_RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)
revudazede_add_effect_family(revudazede_family_capture SOURCES
  ${CAPTURE_RENDERS}/ScreenGrabber.h ${CAPTURE_RENDERS}/ScreenGrabber.cpp
  ${CAPTURE_RENDERS}/ScreenRegionSelector.h ${CAPTURE_RENDERS}/ScreenRegionSelector.cpp
  ${CAPTURE_RENDERS}/ScreenCaptureEffect.h ${CAPTURE_RENDERS}/ScreenCaptureEffect.cpp ${CAPTURE_RENDERS}/CommonFxItems.h
  LIBS revudazede_family_picture)
revudazede_unity(revudazede_family_capture)
