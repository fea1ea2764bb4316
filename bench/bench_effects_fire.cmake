# One frame of each fire-and-energy and heavy-dynamics effect over a
# 544 × 320 map.
revudazede_add_bench(bench_effects_fire LIBS revudazede_family_fire revudazede_family_heavy)
