# Applying a 200 MB, 2,000-file update with the Upgrade program's run (digest
# check, backup, copy, clean-up) against `cp -a` of the same tree.
add_executable(bench_upgrade ${CMAKE_CURRENT_LIST_DIR}/bench_upgrade.cpp)
target_link_libraries(bench_upgrade PRIVATE revudazede_upgrade Qt5::Widgets benchmark::benchmark)
revudazede_warnings(bench_upgrade)
