# The output's longest gap between frames while the theme is switched during
# a show in the main window (eight effect layers from the plug-ins).
revudazede_add_bench(bench_theme_switch LIBS revudazede_core revudazede_theme_resources Qt5::Test)
target_compile_definitions(bench_theme_switch PRIVATE EFFECTS_DIR="${REVUDAZEDE_EFFECTS_DIR}")
get_property(_theme_bench_plugins GLOBAL PROPERTY REVUDAZEDE_EFFECT_PLUGINS)
if(_theme_bench_plugins)
  add_dependencies(bench_theme_switch ${_theme_bench_plugins})
endif()
