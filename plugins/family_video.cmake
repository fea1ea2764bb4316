# The video frame source and the video effect, carried by the media family's
# plug-in library; the program links it too (its video-layer benchmark and
# its shared-source seam use the frame source).
find_package(PkgConfig REQUIRED)
pkg_check_modules(REVUDAZEDE_FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
revudazede_add_effect_family(revudazede_family_video SOURCES
  ${PROJECT_SOURCE_DIR}/Effects/Renders/GpuVideoFrameSource.h
  ${PROJECT_SOURCE_DIR}/Effects/Renders/GpuVideoFrameSource.cpp
  LIBS PkgConfig::REVUDAZEDE_FFMPEG)
