# The video frame source and the video effect, carried by the media family's
# plug-in library; the program links the frame source too (its video-layer
# benchmark and its shared-source seam use it). The picture projection and
# colour adjustment come from the shared picture family.
find_package(PkgConfig REQUIRED)
pkg_check_modules(REVUDAZEDE_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libswscale libswresample)
set(RENDERS_DIR ${PROJECT_SOURCE_DIR}/Effects/Renders)
revudazede_add_effect_family(revudazede_family_video SOURCES
  ${RENDERS_DIR}/GpuVideoFrameSource.h ${RENDERS_DIR}/GpuVideoFrameSource.cpp
  ${RENDERS_DIR}/GeneralVideoCP.h ${RENDERS_DIR}/GeneralVideoCP.cpp ${RENDERS_DIR}/CommonFxItems.h
  LIBS PkgConfig::REVUDAZEDE_FFMPEG revudazede_family_picture)
revudazede_unity(revudazede_family_video)
