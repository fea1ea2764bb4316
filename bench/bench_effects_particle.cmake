# One frame of each particle burst effect over a 544 × 320 map (the argument:
# defaults, or every trail and size control at its top).
revudazede_add_bench(bench_effects_particle LIBS revudazede_family_particle)
