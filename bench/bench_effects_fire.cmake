# One frame of each fire-and-energy and heavy-dynamics effect over a
# 544 × 320 map.
set(FIRE_RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)
add_executable(bench_effects_fire ${CMAKE_CURRENT_LIST_DIR}/bench_effects_fire.cpp
  ${FIRE_RENDERS}/ProceduralFamily.cpp ${FIRE_RENDERS}/FireEnergyEffects.cpp ${FIRE_RENDERS}/HeavyDynamicsEffects.cpp)
target_include_directories(bench_effects_fire PRIVATE ${FIRE_RENDERS})
target_link_libraries(bench_effects_fire PRIVATE Lumenkit benchmark::benchmark)
revudazede_warnings(bench_effects_fire)
