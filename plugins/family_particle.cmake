# The particle burst family, carried by the raindrop, firework,
# particlefountain, starfield and comettrail plug-ins.
set(PARTICLE_RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)
revudazede_add_effect_family(revudazede_family_particle SOURCES
  ${PARTICLE_RENDERS}/ProceduralFamily.h ${PARTICLE_RENDERS}/ProceduralFamily.cpp
  ${PARTICLE_RENDERS}/ParticleBurstEffects.h ${PARTICLE_RENDERS}/ParticleBurstEffects.cpp)
