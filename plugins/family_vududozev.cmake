# The Vududo Zev frame: stage base and drawing helpers, GLSL renderer and GPU
# programs, preset registry, thumbnails, lamp sampler and the Aurora effect.
set(VZ ${CMAKE_CURRENT_SOURCE_DIR}/vududozev)
revudazede_add_effect_family(revudazede_family_vududozev SOURCES
  ${VZ}/AuroraGlRenderer.h ${VZ}/AuroraGlRenderer.cpp
  ${VZ}/ShaderStage.h ${VZ}/ShaderStage.cpp ${VZ}/GpuPrograms.cpp ${VZ}/GpuPresetRows.cpp
  ${VZ}/PresetRegistry.h ${VZ}/PresetRegistry.cpp
  ${VZ}/PresetThumbnail.h ${VZ}/PresetThumbnail.cpp
  ${VZ}/LampSampler.h ${VZ}/LampSampler.cpp
  ${VZ}/VodovaVoziro.h ${VZ}/VodovaVoziro.cpp
  LIBS revudazede_family_vududozev_stages Qt5::Gui Qt5::Widgets)
target_include_directories(revudazede_family_vududozev PUBLIC ${VZ})
revudazede_unity(revudazede_family_vududozev)
