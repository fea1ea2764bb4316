# The stage lighting family, carried by each of its six plug-in libraries.
revudazede_add_effect_family(revudazede_family_stage SOURCES
  ${PROJECT_SOURCE_DIR}/Effects/Renders/StageLightingEffects.h
  ${PROJECT_SOURCE_DIR}/Effects/Renders/StageLightingEffects.cpp
  LIBS revudazede_family_procedural)
