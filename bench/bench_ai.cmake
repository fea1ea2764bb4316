# One frame of the AI layer over a 544 × 320 map: every mode, the crab
# silhouette at count 1 and 64, beside a bare loop writing one colour.
revudazede_add_bench(bench_ai_layer LIBS revudazede_family_ai)
