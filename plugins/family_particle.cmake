# The particle burst family, carried by the raindrop, firework,
# particlefountain, starfield and comettrail plug-ins.
revudazede_add_effect_family(revudazede_family_particle SOURCES
  ${PROJECT_SOURCE_DIR}/Effects/Renders/ParticleBurstEffects.h ${PROJECT_SOURCE_DIR}/Effects/Renders/ParticleBurstEffects.cpp
  LIBS revudazede_family_procedural)
