# A Save with every sync delayed: the window thread's longest wait and the
# syncs it waits for. The program's own fsync/fdatasync delay the libraries'
# syncs, so the executable exports its symbols.
revudazede_add_bench(bench_save_syncs LIBS revudazede_core revudazede_theme_resources Qt5::Test ${CMAKE_DL_LIBS}
  INCLUDES ${PROJECT_SOURCE_DIR}/tests/mainwindow ${PROJECT_SOURCE_DIR}/tests/common)
set_target_properties(bench_save_syncs PROPERTIES ENABLE_EXPORTS ON)
