# One frame of each stage lighting effect over a 544 × 320 map (the argument
# is the transform: none, kaleidoscope, quantize, warp).
add_executable(bench_effects_stage ${CMAKE_CURRENT_LIST_DIR}/bench_effects_stage.cpp
  ${PROJECT_SOURCE_DIR}/Effects/Renders/ProceduralFamily.cpp
  ${PROJECT_SOURCE_DIR}/Effects/Renders/StageLightingEffects.cpp)
target_include_directories(bench_effects_stage PRIVATE ${PROJECT_SOURCE_DIR}/Effects/Renders)
target_link_libraries(bench_effects_stage PRIVATE Lumenkit benchmark::benchmark)
revudazede_warnings(bench_effects_stage)
