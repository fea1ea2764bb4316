#include "PluginInterfaces.h"

// Key functions: the vtables and type information of the interfaces live here.
IEffectPlugin::~IEffectPlugin() = default;
IEffectPresetPlugin::~IEffectPresetPlugin() = default;
IFeaturePlugin::~IFeaturePlugin() = default;
IPluginHost::~IPluginHost() = default;
IMapPreviewHost::~IMapPreviewHost() = default;
