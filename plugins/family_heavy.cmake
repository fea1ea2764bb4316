# The heavy-dynamics family, carried by its five plug-in libraries.
revudazede_add_effect_family(revudazede_family_heavy SOURCES
  ${PROJECT_SOURCE_DIR}/Effects/Renders/FireEnergyShared.h
  ${PROJECT_SOURCE_DIR}/Effects/Renders/HeavyDynamicsEffects.h ${PROJECT_SOURCE_DIR}/Effects/Renders/HeavyDynamicsEffects.cpp
  LIBS revudazede_family_procedural)
