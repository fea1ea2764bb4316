# The preview benchmark's cube growth, snapshot and restore; the headless
# video-layer benchmark on three 640 × 360 H.264 clips of the ffmpeg program.
revudazede_add_bench(bench_preview_benchmark LIBS revudazede_core)
revudazede_add_bench(bench_video_layers LIBS revudazede_video_benchmark)
