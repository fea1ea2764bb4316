# Shared build rules: warnings, sanitizers, effect plug-ins and tests.

if(REVUDAZEDE_TSAN AND REVUDAZEDE_ASAN)
  message(FATAL_ERROR "REVUDAZEDE_TSAN and REVUDAZEDE_ASAN cannot be combined")
endif()
if(REVUDAZEDE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(REVUDAZEDE_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings apply to the project's own code only.
function(revudazede_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(REVUDAZEDE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# An effect plug-in: a MODULE library in <build>/bin/effects/, hidden visibility
# so a plug-in's own singletons never bind to the program's.
function(revudazede_add_effect_plugin target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Lumenkit ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${REVUDAZEDE_EFFECTS_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  revudazede_warnings(${target})
  # Tests that play every shipped effect depend on the whole list.
  set_property(GLOBAL APPEND PROPERTY REVUDAZEDE_EFFECT_PLUGINS ${target})
endfunction()

# A test program registered with ctest. GUI marks tests that need a
# platform plug-in; the offscreen one is set here, never by the caller's shell.
function(revudazede_add_test name)
  cmake_parse_arguments(ARG "GUI;NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE revudazede_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt5::Test)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  revudazede_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" ${ARG_ENV})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The ThreadSanitizer run builds only the programs labelled "threaded".
  if("threaded" IN_LIST ARG_LABELS)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "${env}"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The sources of one effect family, compiled once and linked into every
# plug-in library that carries the family (each .so still holds the code).
function(revudazede_add_effect_family target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC Lumenkit ${ARG_LIBS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Effects/Renders)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  revudazede_warnings(${target})
endfunction()
