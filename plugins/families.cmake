# Effect families shared by several plug-in libraries. Each is compiled once
# per tree and linked by its plug-in libraries, by the tests that look inside
# a family and by its benchmark.
set(RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)

# The frame, parameter tables and cell loop every procedural family uses.
revudazede_add_effect_family(revudazede_family_procedural SOURCES
  ${RENDERS}/ProceduralFamily.h ${RENDERS}/ProceduralFamily.cpp)

revudazede_add_effect_family(revudazede_family_wavefield SOURCES
  ${RENDERS}/WaveAndFieldEffects.h ${RENDERS}/WaveAndFieldEffects.cpp
  LIBS revudazede_family_procedural)

# Colour and text effects; each of their plug-in libraries compiles its own
# effect, the tests and the benchmark take them all from here.
revudazede_add_effect_family(revudazede_family_colour SOURCES
  ${RENDERS}/EffectsGlobal.cpp
  ${RENDERS}/CSingleColor.cpp
  ${RENDERS}/RainBow.cpp
  ${RENDERS}/SnowDropEffect.cpp
  ${RENDERS}/MagicEllipsoid.cpp
  ${RENDERS}/GradualChange.cpp
  ${RENDERS}/TextFiledsEffect.cpp)
revudazede_unity(revudazede_family_colour SKIP
  Effects/Renders/RainBow.cpp Effects/Renders/SnowDropEffect.cpp Effects/Renders/TextFiledsEffect.cpp)

# Further families each declare themselves in family_<name>.cmake.
file(GLOB FAMILY_PARTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/family_*.cmake)
foreach(part ${FAMILY_PARTS})
  include(${part})
endforeach()
