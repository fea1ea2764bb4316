# The audio analysis: FFT (ours against FFTW's planned transform), one
# analyser pass, converting 10 ms of 48 kHz stereo; the music-rhythm frame
# of every mode on 512 × 320 against a bare fill; the preview's drawing
# (run it under xvfb-run for a real OpenGL context).
find_package(PkgConfig REQUIRED)
pkg_check_modules(REVUDAZEDE_BENCH_FFTW QUIET IMPORTED_TARGET fftw3f)
revudazede_add_bench(bench_audio LIBS revudazede_audio_engine Qt5::Widgets)
if(REVUDAZEDE_BENCH_FFTW_FOUND)
  target_link_libraries(bench_audio PRIVATE PkgConfig::REVUDAZEDE_BENCH_FFTW)
  target_compile_definitions(bench_audio PRIVATE REVUDAZEDE_BENCH_HAVE_FFTW)
endif()
set(MUSIC_RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)
revudazede_add_bench(bench_music_rhythm LIBS Lumenkit revudazede_audio_engine Qt5::Widgets INCLUDES ${MUSIC_RENDERS}
  SOURCES ${MUSIC_RENDERS}/EffectsGlobal.cpp ${MUSIC_RENDERS}/MusicRhythmEffect.cpp)
revudazede_add_bench(bench_preview LIBS revudazede_core revudazede_theme_resources)
