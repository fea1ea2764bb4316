# tests of the registry area

# Test plug-ins: real libraries, one output folder per case, loaded through
# the real plug-in loader by the tests.
set(REGISTRY_TEST_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/registry)
set(REGISTRY_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/tests/registry-plugins)

function(registry_test_plugin target case_dir output_name)
  cmake_parse_arguments(ARG "NO_LUMENKIT" "" "SOURCES;DEFINES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  if(NOT ARG_NO_LUMENKIT)
    target_link_libraries(${target} PRIVATE Lumenkit)
  endif()
  target_include_directories(${target} PRIVATE ${REGISTRY_TEST_SOURCE_DIR}/plugins/common)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${output_name}
    LIBRARY_OUTPUT_DIRECTORY ${REGISTRY_TEST_PLUGIN_DIR}/${case_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  revudazede_warnings(${target})
endfunction()

set(_effect_base ${REGISTRY_TEST_SOURCE_DIR}/plugins/common/TestEffectPluginBase.h)
registry_test_plugin(registry_plugin_valid valid valid_effect
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/plugins/valid/ValidEffectPlugin.cpp ${_effect_base})
registry_test_plugin(registry_plugin_wrong_iid wrong_iid wrong_iid_effect
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/plugins/wrong_iid/WrongIidPlugin.cpp)
registry_test_plugin(registry_plugin_abi2 abi2 abi2_effect
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/plugins/abi2/Abi2EffectPlugin.cpp ${_effect_base})
registry_test_plugin(registry_plugin_no_abi no_abi no_abi_effect
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/plugins/no_abi/NoAbiEffectPlugin.cpp ${_effect_base})
registry_test_plugin(registry_plugin_not_qt not_qt plain_library NO_LUMENKIT
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/plugins/not_qt/PlainLibrary.cpp)
configure_file(${REGISTRY_TEST_SOURCE_DIR}/plugins/junk/junk.so ${REGISTRY_TEST_PLUGIN_DIR}/junk/junk.so COPYONLY)

set(REGISTRY_TEST_PLUGIN_TARGETS registry_plugin_valid registry_plugin_wrong_iid registry_plugin_abi2
  registry_plugin_no_abi registry_plugin_not_qt)

# Feature plug-ins for the dependency order: one source, id and dependencies
# (comma-separated) given per library.
function(registry_test_feature target case_dir output_name id deps)
  registry_test_plugin(${target} ${case_dir} ${output_name}
    SOURCES ${REGISTRY_TEST_SOURCE_DIR}/plugins/features/TestFeaturePlugin.cpp
    DEFINES TEST_FEATURE_ID="${id}" TEST_FEATURE_DEPS="${deps}")
  set(REGISTRY_TEST_PLUGIN_TARGETS ${REGISTRY_TEST_PLUGIN_TARGETS} ${target} PARENT_SCOPE)
endfunction()
registry_test_feature(registry_feature_a_needs_b features_valid a_needs_b test.feature.a test.feature.b)
registry_test_feature(registry_feature_b features_valid b_base test.feature.b "")
registry_test_feature(registry_feature_lonely features_missing_dep lonely test.feature.lonely test.feature.absent)
registry_test_feature(registry_feature_cycle_x features_cycle x test.cycle.x test.cycle.y)
registry_test_feature(registry_feature_cycle_y features_cycle y test.cycle.y test.cycle.x)
registry_test_feature(registry_feature_cycle_free features_cycle free test.cycle.free "")

revudazede_add_test(test_sdk_effect_registry
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/test_effect_registry.cpp ${REGISTRY_TEST_SOURCE_DIR}/RegistryTestSupport.h
  LIBS Lumenkit
  LABELS sdk registry)
revudazede_add_test(test_sdk_feature_host
  SOURCES ${REGISTRY_TEST_SOURCE_DIR}/test_feature_host.cpp ${REGISTRY_TEST_SOURCE_DIR}/RegistryTestSupport.h
  LIBS Lumenkit
  LABELS sdk registry)
foreach(_test test_sdk_effect_registry test_sdk_feature_host)
  target_compile_definitions(${_test} PRIVATE REGISTRY_TEST_PLUGIN_DIR="${REGISTRY_TEST_PLUGIN_DIR}")
  add_dependencies(${_test} ${REGISTRY_TEST_PLUGIN_TARGETS})
endforeach()
