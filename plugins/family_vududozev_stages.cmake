# The Vududo Zev stages: the stage base with its drawing toolkit, the painter
# catalogue and the stage sources by category. A library of its own so that
# the sanitizer tree can build it with its tests and nothing else.
set(VZS ${CMAKE_CURRENT_LIST_DIR}/vududozev)
revudazede_add_effect_family(revudazede_family_vududozev_stages SOURCES
  ${VZS}/StageWidget.h ${VZS}/StageWidget.cpp ${VZS}/StageKit.h
  ${VZS}/StageRaster.h ${VZS}/StageRaster.cpp
  ${VZS}/PainterCatalogue.h ${VZS}/PainterCatalogue.cpp
  ${VZS}/SpaceStages.h ${VZS}/SpaceStages.cpp ${VZS}/LightStages.h ${VZS}/LightStages.cpp
  ${VZS}/GeometryStages.h ${VZS}/GeometryStages.cpp
  ${VZS}/NatureStages.h ${VZS}/NatureStages.cpp
  ${VZS}/NaturePresets.cpp ${VZS}/GeometryPresets.cpp ${VZS}/ParticlePresets.cpp
  ${VZS}/ParticleStages.h ${VZS}/ParticleStages.cpp
  ${VZS}/AbstractStages.h ${VZS}/AbstractStages.cpp
  ${VZS}/NeonStages.h ${VZS}/NeonStages.cpp
  ${VZS}/AbstractPresets.cpp ${VZS}/NeonPresets.cpp ${VZS}/ScadaPresets.cpp
  ${VZS}/ScadaStages.h ${VZS}/ScadaStages.cpp
  LIBS Qt5::Gui)
target_include_directories(revudazede_family_vududozev_stages PUBLIC ${VZS})
revudazede_unity(revudazede_family_vududozev_stages SKIP plugins/vududozev/AbstractStages.cpp)
if(REVUDAZEDE_ASAN)
  # Long uptimes turn growing angles into huge doubles: an int conversion of
  # one out of range is undefined, which the sanitizer must catch.
  target_compile_options(revudazede_family_vududozev_stages PUBLIC
    -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
  # GCC adds this check while it parses; Qt's inline qRound and qFloor,
  # parsed once into the precompiled header without it, would stay unchecked.
  set_target_properties(revudazede_family_vududozev_stages PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
