#include "PluginInterfaces.h"

// Key functions: the vtables and type information of these interfaces live
// here (the effect plug-in interface has none, see the header).
IEffectPresetPlugin::~IEffectPresetPlugin() = default;
IFeaturePlugin::~IFeaturePlugin() = default;
IPluginHost::~IPluginHost() = default;
IMapPreviewHost::~IMapPreviewHost() = default;
