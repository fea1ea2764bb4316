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

# lld links the many test programs several times faster than ld.bfd.
find_program(REVUDAZEDE_LLD ld.lld)
if(REVUDAZEDE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld REVUDAZEDE_LINKER_LLD)
  if(REVUDAZEDE_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Precompiled headers: Qt's and the test frameworks' headers are parsed once
# per tree. Each kind of target reuses one host's header, so a tree compiles
# three of them, not one per target: "shared" for libraries with default
# visibility and programs, "hidden" for Lumenkit, effect plug-ins and
# families (hidden visibility must match the header's), "test" for tests.
option(REVUDAZEDE_PCH "Precompile the Qt and test framework headers" ON)
set(REVUDAZEDE_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
if(REVUDAZEDE_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # ccache caches files that use a precompiled header only in this mode.
  add_compile_options(-fpch-preprocess)
endif()
function(revudazede_pch_host kind header)
  set(host revudazede_pch_${kind})
  if(NOT REVUDAZEDE_PCH OR TARGET ${host})
    return()
  endif()
  add_library(${host} OBJECT ${REVUDAZEDE_PCH_DIR}/PchHost.cpp)
  target_link_libraries(${host} PRIVATE ${ARGN})
  target_precompile_headers(${host} PRIVATE ${REVUDAZEDE_PCH_DIR}/${header})
  # The header is compiled by the compiler itself, never served by ccache: a
  # cached header compiled in another run can be refused by its users.
  set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    CXX_COMPILER_LAUNCHER "" C_COMPILER_LAUNCHER "")
  if(kind STREQUAL "hidden")
    set_target_properties(${host} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  elseif(kind STREQUAL "test")
    revudazede_test_code_flags(${host})
  endif()
  target_compile_options(${host} PRIVATE -Wall -Wextra)
endfunction()

# Test programs' own code at -O1 in optimised trees: the code under test keeps
# the tree's level, the test bodies (large functions of expanded assertion
# macros) compile about a quarter faster and run as fast. The test header is
# precompiled at the same level as its users.
function(revudazede_test_code_flags target)
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

function(revudazede_use_pch target kind)
  if(kind STREQUAL "test")
    revudazede_test_code_flags(${target})
  endif()
  if(NOT REVUDAZEDE_PCH)
    return()
  endif()
  if(kind STREQUAL "test")
    revudazede_pch_host(test TestPch.h Qt5::Widgets Qt5::Network Qt5::Test GTest::gtest)
  elseif(kind STREQUAL "hidden")
    revudazede_pch_host(hidden QtPch.h Qt5::Widgets)
  else()
    revudazede_pch_host(shared QtPch.h Qt5::Widgets)
  endif()
  target_precompile_headers(${target} REUSE_FROM revudazede_pch_${kind})
endfunction()

# Unity builds: a library's sources compiled in batches, so the precompiled
# header is loaded and the templates the headers use are instantiated once
# per batch instead of once per file. A batch stays small enough that two
# cores still find work side by side.
option(REVUDAZEDE_UNITY "Compile the libraries' sources in batches" ON)
set(REVUDAZEDE_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")
# SKIP: sources compiled on their own, whose file-local names (helpers in an
# anonymous namespace, constants) would clash with another file's in a batch.
function(revudazede_unity target)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  if(NOT REVUDAZEDE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${REVUDAZEDE_UNITY_BATCH})
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src ${ARG_SKIP})
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${PROJECT_SOURCE_DIR}/${src}")
    endif()
    # A file since removed or renamed needs no place here.
    if(NOT EXISTS "${src}")
      continue()
    endif()
    set_property(SOURCE "${src}" DIRECTORY "${dir}" PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# AUTOMOC only where moc has work: a target none of whose sources (nor the
# headers named like them, which AUTOMOC also reads) declares a meta-object
# skips the moc step and the compile of an empty mocs_compilation.cpp, which
# would still load the precompiled header (most test programs).
function(revudazede_automoc_if_needed target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  foreach(src ${srcs})
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${dir}/${src}")
    endif()
    list(APPEND files "${src}")
    if(src MATCHES "\\.(cpp|cc|cxx)$")
      get_filename_component(base "${src}" NAME_WE)
      get_filename_component(d "${src}" DIRECTORY)
      list(APPEND files "${d}/${base}.h" "${d}/${base}.hpp" "${d}/${base}_p.h")
    endif()
  endforeach()
  foreach(f ${files})
    if(EXISTS "${f}" AND NOT IS_DIRECTORY "${f}" AND f MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
      file(STRINGS "${f}" hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include +[\"<][^\">]*\\.moc[\">]|#include +[\"<]moc_")
      if(hits)
        return()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Warnings apply to the project's own code only.
function(revudazede_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(REVUDAZEDE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Exports of an effect plug-in library: the two Qt plug-in entry points only.
# Hidden visibility alone leaves the standard library's template code that a
# family instantiates (weak, default visibility) in the dynamic table.
function(revudazede_plugin_exports target)
  set(map ${PROJECT_SOURCE_DIR}/cmake/effect_plugin.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# An effect plug-in: a MODULE library in <build>/bin/effects/, hidden visibility
# so a plug-in's own singletons never bind to the program's.
function(revudazede_add_effect_plugin target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Lumenkit ${ARG_LIBS})
  revudazede_use_pch(${target} hidden)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${REVUDAZEDE_EFFECTS_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  revudazede_plugin_exports(${target})
  revudazede_warnings(${target})
  revudazede_unity(${target})
  # Tests that play every shipped effect depend on the whole list.
  set_property(GLOBAL APPEND PROPERTY REVUDAZEDE_EFFECT_PLUGINS ${target})
endfunction()

# A test program registered with ctest. GUI marks tests that need a
# platform plug-in; the offscreen one is set here, never by the caller's shell.
# NO_PCH for programs that set a QtTest switch before including it.
# COST (seconds on two cores) starts long tests first, so a fresh tree that
# has no timing data yet does not begin a long test last.
function(revudazede_add_test name)
  cmake_parse_arguments(ARG "GUI;NO_GTEST_MAIN;NO_PCH;NETNS" "TIMEOUT;COST" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_NO_PCH)
    revudazede_use_pch(${name} test)
  else()
    revudazede_test_code_flags(${name})
  endif()
  if(NOT ARG_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE revudazede_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt5::Test)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  revudazede_warnings(${name})
  revudazede_automoc_if_needed(${name})
  if(ARG_NETNS)
    # Fixed ports (Art-Net's 6454 on loopback addresses) are the test's own
    # in a network namespace, whatever runs beside it.
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/mainwindow/in_netns.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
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
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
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
  revudazede_use_pch(${target} hidden)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Effects/Renders)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  revudazede_warnings(${target})
endfunction()
