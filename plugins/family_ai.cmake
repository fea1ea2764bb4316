# The AI effect description (records, JSON, style words, object presets),
# the silhouettes and the AI dynamic layer: linked by the program, which
# builds AI layers from its library and list, and by the aidynamic plug-in,
# which brings saved AI layers back.
set(AI_RENDERS ${PROJECT_SOURCE_DIR}/Effects/Renders)
revudazede_add_effect_family(revudazede_family_ai SOURCES
  ${AI_RENDERS}/AiEffectSpec.h ${AI_RENDERS}/AiEffectSpec.cpp
  ${AI_RENDERS}/AiStyleWords.h ${AI_RENDERS}/AiStyleWords.cpp
  ${AI_RENDERS}/AiObjectPresets.h ${AI_RENDERS}/AiObjectPresets.cpp
  ${AI_RENDERS}/AiSilhouettes.h ${AI_RENDERS}/AiSilhouettes.cpp
  ${AI_RENDERS}/AiDynamicEffect.h ${AI_RENDERS}/AiDynamicEffect.cpp
  ${AI_RENDERS}/AiDynamicRender.cpp)
revudazede_unity(revudazede_family_ai SKIP Effects/Renders/AiSilhouettes.cpp)
