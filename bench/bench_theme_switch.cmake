# The output's longest gap between frames while the theme is switched during
# a show in the main window (eight effect layers from the plug-ins).
revudazede_add_bench(bench_theme_switch LIBS revudazede_core revudazede_theme_resources Qt5::Test)
target_compile_definitions(bench_theme_switch PRIVATE EFFECTS_DIR="${REVUDAZEDE_EFFECTS_DIR}")
# The layers come from the plug-ins of this build (build them first) or from
# the folder REVUDAZEDE_BENCH_EFFECTS_DIR names.
