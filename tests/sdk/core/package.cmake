# tests of the package area

set(PACKAGE_TEST_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/package)

revudazede_add_test(test_sdk_package_format
  SOURCES ${PACKAGE_TEST_SOURCE_DIR}/test_package_format.cpp
  LIBS Lumenkit
  LABELS sdk package)

# The package tests build their archives with Qt's own zip writer.
revudazede_add_test(test_sdk_package_install
  SOURCES ${PACKAGE_TEST_SOURCE_DIR}/test_package_install.cpp ${PACKAGE_TEST_SOURCE_DIR}/PackageTestSupport.h
  LIBS Lumenkit Qt5::Gui
  LABELS sdk package)
target_include_directories(test_sdk_package_install PRIVATE ${Qt5Gui_PRIVATE_INCLUDE_DIRS})

revudazede_add_test(test_sdk_store_client
  SOURCES ${PACKAGE_TEST_SOURCE_DIR}/test_store_client.cpp ${PACKAGE_TEST_SOURCE_DIR}/LoopbackHttpServer.h
  LIBS Lumenkit Qt5::Network
  LABELS sdk package
  COST 9)
