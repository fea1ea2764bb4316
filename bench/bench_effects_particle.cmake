# One frame of each particle burst effect over a 544 × 320 map (the argument:
# defaults, or every trail and size control at its top).
set(PARTICLE_BENCH_RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)
add_executable(bench_effects_particle bench_effects_particle.cpp
  ${PARTICLE_BENCH_RENDERS}/ProceduralFamily.cpp ${PARTICLE_BENCH_RENDERS}/ParticleBurstEffects.cpp)
target_include_directories(bench_effects_particle PRIVATE ${PARTICLE_BENCH_RENDERS})
target_link_libraries(bench_effects_particle PRIVATE Lumenkit benchmark::benchmark)
revudazede_warnings(bench_effects_particle)
