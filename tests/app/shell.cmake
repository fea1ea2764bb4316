# Tests of the application shell: log, language state, SQLite store, output
# root and the program's plug-in wiring.
set(SHELL_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/shell)
set(SHELL_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/tests/app-shell-plugins)

# Small effect plug-in libraries for the scan tests; kept out of the program's
# own effects folder.
function(shell_test_plugin target output_name source)
  add_library(${target} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/plugins/${source}
    ${CMAKE_CURRENT_SOURCE_DIR}/plugins/TestEffectPlugin.h)
  target_link_libraries(${target} PRIVATE Lumenkit)
  target_compile_definitions(${target} PRIVATE TEST_PLUGIN_ID="com.revudazede.effects.${output_name}.dll")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${output_name}
    LIBRARY_OUTPUT_DIRECTORY ${SHELL_TEST_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  revudazede_warnings(${target})
endfunction()
shell_test_plugin(shell_plugin_good good_effect GoodEffectPlugin.cpp)
shell_test_plugin(shell_plugin_other_abi other_abi_effect OtherAbiEffectPlugin.cpp)
shell_test_plugin(shell_plugin_feature_only feature_only FeatureOnlyPlugin.cpp)

revudazede_add_test(test_app_shell_log
  SOURCES ${SHELL_TEST_DIR}/test_log.cpp ${SHELL_TEST_DIR}/AppTestSupport.h
  LIBS revudazede_core LABELS app shell
  ENV TZ=XST-8)
revudazede_add_test(test_app_shell_datacentre
  SOURCES ${SHELL_TEST_DIR}/test_datacentre.cpp ${SHELL_TEST_DIR}/AppTestSupport.h
  LIBS revudazede_core LABELS app shell)
revudazede_add_test(test_app_shell_output_root
  SOURCES ${SHELL_TEST_DIR}/test_output_root.cpp
  LIBS revudazede_core LABELS app shell)
revudazede_add_test(test_app_shell_data_folder
  SOURCES ${SHELL_TEST_DIR}/test_data_folder.cpp ${SHELL_TEST_DIR}/AppTestSupport.h
  LIBS revudazede_core LABELS app shell)
revudazede_add_test(test_app_shell_plugins
  SOURCES ${SHELL_TEST_DIR}/test_plugins.cpp ${SHELL_TEST_DIR}/AppTestSupport.h
  LIBS revudazede_core LABELS app shell)
target_compile_definitions(test_app_shell_plugins PRIVATE TEST_PLUGIN_DIR="${SHELL_TEST_PLUGIN_DIR}")
add_dependencies(test_app_shell_plugins shell_plugin_good shell_plugin_other_abi shell_plugin_feature_only)

# The language test switches between two small catalogues made from .ts files.
set(_shell_catalogues)
find_program(REVUDAZEDE_LRELEASE NAMES lrelease lrelease-qt5 PATHS /usr/lib/qt5/bin)
if(REVUDAZEDE_LRELEASE)
  foreach(lang zh en)
    set(_qm ${CMAKE_CURRENT_BINARY_DIR}/shell-catalogues/test_${lang}.qm)
    add_custom_command(OUTPUT ${_qm}
      COMMAND ${REVUDAZEDE_LRELEASE} -silent ${SHELL_TEST_DIR}/catalogues/test_${lang}.ts -qm ${_qm}
      DEPENDS ${SHELL_TEST_DIR}/catalogues/test_${lang}.ts
      VERBATIM)
    list(APPEND _shell_catalogues ${_qm})
  endforeach()
endif()
revudazede_add_test(test_app_shell_language
  SOURCES ${SHELL_TEST_DIR}/test_language.cpp ${SHELL_TEST_DIR}/AppTestSupport.h ${_shell_catalogues}
  LIBS revudazede_core LABELS app shell)
if(REVUDAZEDE_LRELEASE)
  target_compile_definitions(test_app_shell_language
    PRIVATE TEST_CATALOGUE_DIR="${CMAKE_CURRENT_BINARY_DIR}/shell-catalogues")
endif()
