# tests of the postprocess area
revudazede_add_test(test_postprocess
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/LayerFixture.h
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/test_settings_gate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/test_map_transform.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/test_common_geometry.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/test_neighbourhood.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/test_colour_stages.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/postprocess/test_marks_and_limits.cpp
  LIBS Lumenkit
  LABELS sdk postprocess)
