# Effect families shared by several plug-in libraries.
set(RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)

revudazede_add_effect_family(revudazede_family_wavefield SOURCES
  ${RENDERS}/ProceduralFamily.h ${RENDERS}/ProceduralFamily.cpp
  ${RENDERS}/WaveAndFieldEffects.h ${RENDERS}/WaveAndFieldEffects.cpp)
