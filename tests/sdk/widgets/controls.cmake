# Tests of the shared editing widgets (slider-spinbox, colour widgets, lists, moving points).
set(_controls_dir ${CMAKE_CURRENT_SOURCE_DIR}/controls)

revudazede_add_test(sdk_widgets_slider_spinbox_test
  SOURCES ${_controls_dir}/SliderSpinboxTest.cpp
  LIBS Lumenkit
  LABELS sdk widgets)

revudazede_add_test(sdk_widgets_color_widgets_test
  SOURCES ${_controls_dir}/WidgetTestSupport.h ${_controls_dir}/ColorWidgetsTest.cpp
  LIBS Lumenkit
  LABELS sdk widgets)

revudazede_add_test(sdk_widgets_color_table_test
  SOURCES ${_controls_dir}/WidgetTestSupport.h ${_controls_dir}/ColorTableFileTest.cpp
    ${_controls_dir}/ColorListTest.cpp
  LIBS Lumenkit
  LABELS sdk widgets)

revudazede_add_test(sdk_widgets_effect_list_test
  SOURCES ${_controls_dir}/EffectListTest.cpp
  LIBS Lumenkit
  LABELS sdk widgets)
