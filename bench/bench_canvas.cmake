# A full repaint of the layout view over a full pixel map at each zoom level.
revudazede_add_bench(bench_canvas LIBS revudazede_core)
