# tests of the effect area
set(_effect_dir ${CMAKE_CURRENT_SOURCE_DIR}/effect)

revudazede_add_test(sdk_effect_test
  SOURCES
    ${_effect_dir}/EffectTestSupport.h
    ${_effect_dir}/EffectModelTest.cpp
    ${_effect_dir}/RItemXmlTest.cpp
    ${_effect_dir}/EffectPanelTest.cpp
    ${_effect_dir}/MovingPointTest.cpp
  LIBS Lumenkit
  LABELS sdk effect)

# Render tasks and GUI-thread edits at the same time; CI runs it under
# ThreadSanitizer.
revudazede_add_test(sdk_effect_threaded_test
  SOURCES
    ${_effect_dir}/EffectTestSupport.h
    ${_effect_dir}/EffectThreadedTest.cpp
  LIBS Lumenkit
  LABELS sdk effect threaded)
