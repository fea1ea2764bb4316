# Effect families shared by several plug-in libraries.
set(RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)

revudazede_add_effect_family(revudazede_family_wavefield SOURCES
  ${RENDERS}/ProceduralFamily.h ${RENDERS}/ProceduralFamily.cpp
  ${RENDERS}/WaveAndFieldEffects.h ${RENDERS}/WaveAndFieldEffects.cpp)

# Further families each declare themselves in family_<name>.cmake.
file(GLOB FAMILY_PARTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/family_*.cmake)
foreach(part ${FAMILY_PARTS})
  include(${part})
endforeach()
