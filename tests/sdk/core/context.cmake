# tests of the context area
revudazede_add_test(test_sdk_context
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/context/test_context.cpp
  LIBS Lumenkit
  LABELS sdk context)
