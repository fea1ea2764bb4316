#pragma once

#include <QLatin1String>

// Names of the project's effect document: the root element and the effects
// panel's own section. The queue (QueueXml.h) and the schedule
// (ScheduleJson.h) name their sections themselves; a layer stack names its
// part of an MRender element in StackXml.h.
//
// Order inside the root: EffectForm, CTableItems, EffectSchedules, then the
// sections of the music timeline, the layout and the device list.
namespace EffectsFormXml {

constexpr QLatin1String Root("Effect");
constexpr QLatin1String Section("EffectForm");

// Audio settings, decimal text; booleans 0 or 1.
constexpr QLatin1String AudioOutputVolume("AudioOutputVolume");
constexpr QLatin1String AudioOutputMuted("AudioOutputMuted");
constexpr QLatin1String AudioInputGain("AudioInputGain");
constexpr QLatin1String AudioInputMuted("AudioInputMuted");
constexpr QLatin1String AudioAgcEnabled("AudioAgcEnabled");

// The global output brightness, decimal 0..255.
constexpr QLatin1String GlobalBrightness("GlobalBrightness");
// The panel's default layer stack: an MRender element with the stack's own
// attributes and RItem children (StackXml.h). Absent when it has no layers.
constexpr QLatin1String DefaultStack("MRender");

} // namespace EffectsFormXml
