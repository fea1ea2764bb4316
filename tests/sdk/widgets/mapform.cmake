# Tests of the map-settings dialog, its preview and its lifetime.
set(_mapform_dir ${CMAKE_CURRENT_SOURCE_DIR}/mapform)

# The dialog's Chinese texts, compiled from the catalogue source so that the
# language tests can install them the way the program installs its own.
find_package(Qt5LinguistTools REQUIRED)
qt5_add_translation(_mapform_qm ${PROJECT_SOURCE_DIR}/resources/i18n/Chinese_map.ts)
add_custom_target(revudazede_mapform_catalogue DEPENDS ${_mapform_qm})

revudazede_add_test(test_map_form
  SOURCES ${_mapform_dir}/MapFormTestSupport.h
    ${_mapform_dir}/test_map_form_controls.cpp
    ${_mapform_dir}/test_map_preview.cpp
    ${_mapform_dir}/test_map_form_lifetime.cpp
    ${_mapform_dir}/test_map_form_texts.cpp
  LIBS Lumenkit revudazede_theme_resources
  LABELS sdk mapform)
add_dependencies(test_map_form revudazede_mapform_catalogue)
target_compile_definitions(test_map_form PRIVATE MAPFORM_CATALOGUE="${_mapform_qm}")

# Render tasks read the common settings while the dialog writes them.
revudazede_add_test(test_map_form_threaded
  SOURCES ${_mapform_dir}/MapFormTestSupport.h ${_mapform_dir}/test_map_form_threaded.cpp
  LIBS Lumenkit
  LABELS sdk mapform threaded)

revudazede_add_test(test_map_form_screenshots
  SOURCES ${_mapform_dir}/MapFormTestSupport.h ${_mapform_dir}/test_map_form_screenshots.cpp
  LIBS Lumenkit revudazede_theme_resources revudazede_theme_screenshot
  LABELS sdk mapform)
