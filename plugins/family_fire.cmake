# The fire-and-energy family, carried by its six plug-in libraries.
revudazede_add_effect_family(revudazede_family_fire SOURCES
  ${PROJECT_SOURCE_DIR}/Effects/Renders/FireEnergyShared.h
  ${PROJECT_SOURCE_DIR}/Effects/Renders/FireEnergyEffects.h ${PROJECT_SOURCE_DIR}/Effects/Renders/FireEnergyEffects.cpp
  LIBS revudazede_family_procedural)
