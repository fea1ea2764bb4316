# The video layer on a 544 × 320 map against a bare FFmpeg read, decode and
# scale loop, async frameAt timings; image and 3-D frames; the model reader
# on a large zlib FBX against bare uncompress.
revudazede_add_bench(bench_video LIBS revudazede_family_video
  INCLUDES ${PROJECT_SOURCE_DIR}/tests/effects_video)
target_link_libraries(bench_video PRIVATE PkgConfig::REVUDAZEDE_FFMPEG)
revudazede_add_bench(bench_media_frames LIBS revudazede_core ZLIB::ZLIB
  INCLUDES ${PROJECT_SOURCE_DIR}/tests/effects_video)
