# The Vududo Zev lamp sampler over a full 544 × 320 map, and one GLSL request
# through the renderer against the same draw done directly (needs a display:
# run under xvfb-run with QT_QPA_PLATFORM=xcb).
revudazede_add_bench(bench_vududozev LIBS revudazede_family_vududozev)
# Every painter stage: a frame on a full 544 × 320 map at density 1 and 3,
# the bare backdrop frame beside them, and each stage's cover.
revudazede_add_bench(bench_vududozev_stages LIBS revudazede_family_vududozev)
