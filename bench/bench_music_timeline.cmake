# The music timeline: the waveform of a five-minute WAV against a bare
# sequential read, a five-minute MP3 to PCM against a bare decode and
# resample, one spectrum, and the timeline's file (50 tracks × 4 items × 2
# layers) written and read; a show of 2,000 items of ten heavy-dynamics
# layers opened and played through; heavy items of 40 ms and 1 s played by
# the timeline thread on two cores.
find_package(PkgConfig REQUIRED)
pkg_check_modules(REVUDAZEDE_BENCH_MUSIC_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
revudazede_add_bench(bench_music_timeline LIBS revudazede_core revudazede_theme_resources
  PkgConfig::REVUDAZEDE_BENCH_MUSIC_FFMPEG INCLUDES ${PROJECT_SOURCE_DIR}/tests/effects ${PROJECT_SOURCE_DIR}/tests/music ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(bench_music_timeline PRIVATE EFFECTS_DIR="${REVUDAZEDE_EFFECTS_DIR}")
foreach(word explosiondebris plasmafield fluidflame fractallightning shockshatter)
  add_dependencies(bench_music_timeline revudazede_effect_${word})
endforeach()
