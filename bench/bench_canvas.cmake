# A full repaint of the layout view over a full pixel map at each zoom level.
add_executable(bench_canvas ${CMAKE_CURRENT_LIST_DIR}/bench_canvas.cpp)
target_link_libraries(bench_canvas PRIVATE revudazede_core benchmark::benchmark)
revudazede_warnings(bench_canvas)
