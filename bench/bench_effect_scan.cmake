# The start-up scan of the effects folder with every shipped library, beside
# a bare dlopen loop over the same files.
revudazede_add_bench(bench_effect_scan LIBS Lumenkit)
target_compile_definitions(bench_effect_scan PRIVATE REVUDAZEDE_BENCH_EFFECTS_DIR="${REVUDAZEDE_EFFECTS_DIR}")
get_property(_scan_plugins GLOBAL PROPERTY REVUDAZEDE_EFFECT_PLUGINS)
add_dependencies(bench_effect_scan ${_scan_plugins} revudazede_effect_example)
