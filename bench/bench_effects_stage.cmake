# One frame of each stage lighting effect over a 544 × 320 map (the argument
# is the transform: none, kaleidoscope, quantize, warp).
revudazede_add_bench(bench_effects_stage LIBS revudazede_family_stage)
