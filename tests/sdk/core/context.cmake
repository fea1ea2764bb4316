# tests of the context area and of the one whole-file writer
revudazede_add_test(test_sdk_context
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/context/test_context.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/context/test_atomic_file_writer.cpp
  LIBS Lumenkit
  LABELS sdk context)
