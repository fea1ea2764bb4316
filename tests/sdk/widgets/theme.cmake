# tests of the theme area: theme manager, window chrome, themed screenshots
set(_theme_dir ${CMAKE_CURRENT_SOURCE_DIR}/theme)

# Renders a window in a theme to a PNG under <build>/tests/screenshots/, for
# any test that wants to look at a window in every theme. A test program that
# uses it must also list revudazede_theme_resources in its own LIBS: the
# resource initialiser of an OBJECT library reaches only the programs that
# link it directly.
add_library(revudazede_theme_screenshot STATIC
  ${_theme_dir}/ThemeScreenshot.cpp ${_theme_dir}/ThemeScreenshot.h)
target_include_directories(revudazede_theme_screenshot PUBLIC ${_theme_dir})
target_link_libraries(revudazede_theme_screenshot PUBLIC Lumenkit Qt5::Widgets)
revudazede_warnings(revudazede_theme_screenshot)

revudazede_add_test(test_theme_manager
  SOURCES ${_theme_dir}/test_theme_manager.cpp ${_theme_dir}/test_theme_templates.cpp
  LIBS Lumenkit revudazede_theme_resources
  LABELS sdk theme)

revudazede_add_test(test_window_chrome
  SOURCES ${_theme_dir}/test_resize_borders.cpp ${_theme_dir}/test_window_chrome.cpp
    ${_theme_dir}/test_title_bars.cpp ${_theme_dir}/test_screen_watcher.cpp
  LIBS Lumenkit revudazede_theme_resources
  LABELS sdk theme)
# The resize-border tests count the guards left on a gone window.
target_include_directories(test_window_chrome PRIVATE ${Qt5Core_PRIVATE_INCLUDE_DIRS})

revudazede_add_test(test_theme_screenshots
  SOURCES ${_theme_dir}/test_theme_screenshots.cpp
  LIBS Lumenkit revudazede_theme_resources revudazede_theme_screenshot
  LABELS sdk theme)
