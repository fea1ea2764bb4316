# The Vududo Zev stages with the stage test kit: built in the main tree and,
# for the run at long uptime, in the sanitizer tree.
set(VZT ${CMAKE_CURRENT_LIST_DIR})
if(REVUDAZEDE_SDK_ONLY)
  revudazede_add_test(test_vududozev_stages GUI
    SOURCES ${VZT}/test_vududozev_stages.cpp ${VZT}/StageTestKit.h
            ${VZT}/test_vududozev_geometry.cpp ${VZT}/test_vududozev_nature.cpp
    LIBS revudazede_family_vududozev_stages
    LABELS vududozev
    COST 8)
  # The sanitizer tree runs the long-uptime table and the simulations.
  set_tests_properties(test_vududozev_stages PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_FILTER=SpaceAndLightKit.AtLongUptime:Simulations.*:StageArcAngle.*:GeometryKit.AtLongUptime:GeometryKit.DenseCubeAndTallCoil:GeometryStages.ArcArrayStaysDrawnAtLongUptime:NatureKit.AtLongUptime")
else()
  revudazede_add_test(test_vududozev_stages GUI
    SOURCES ${VZT}/test_vududozev_stages.cpp ${VZT}/StageTestKit.h
            ${VZT}/test_vududozev_geometry.cpp ${VZT}/test_vududozev_nature.cpp
    LIBS revudazede_family_vududozev_stages
    LABELS vududozev
    COST 8)
endif()
# Every stage at 1e7, 1e8 and 1e9 s; in the sanitizer tree with the
# float-to-int overflow check of the stage family.
revudazede_add_test(test_vududozev_uptime GUI
  SOURCES ${VZT}/test_vududozev_uptime.cpp ${VZT}/StageTestKit.h
  LIBS revudazede_family_vududozev_stages
  LABELS vududozev COST 20)
# The stages' direct drawing against QPainter; in the sanitizer tree too,
# since it writes picture memory itself.
revudazede_add_test(test_vududozev_raster GUI
  SOURCES ${VZT}/test_vududozev_raster.cpp
  LIBS revudazede_family_vududozev_stages
  LABELS vududozev)
# The Particle, Abstract and Neon stages with the same kit.
revudazede_add_test(test_vududozev_particle_stages GUI
  SOURCES ${VZT}/test_vududozev_particle_stages.cpp ${VZT}/StageTestKit.h
  LIBS revudazede_family_vududozev_stages
  LABELS vududozev COST 30)
if(REVUDAZEDE_SDK_ONLY)
  set_tests_properties(test_vududozev_particle_stages PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_FILTER=ParticleAbstractNeonKit.AtLongUptime:ParticleSimulations.*:AbstractSimulations.*")
endif()
if(NOT REVUDAZEDE_SDK_ONLY)
  revudazede_add_test(test_vududozev_scada GUI
    SOURCES ${VZT}/test_vududozev_scada.cpp ${VZT}/StageTestKit.h
    LIBS revudazede_family_vududozev_stages
    LABELS vududozev)
endif()
