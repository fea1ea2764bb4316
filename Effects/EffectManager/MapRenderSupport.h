#pragma once

#include "ReadCuts.h"
#include "SkippedElements.h"

// Internal helpers shared by the layer stack's source files.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class IEffect;
class MapRender;
class XmlFragment;

namespace map_render_detail {

// Environment switches of self-test runs and profiling.
constexpr const char* kEnvDeviceEffects = "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS";
constexpr const char* kEnvDeviceEffectsQueue = "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE";
constexpr const char* kEnvLightweightClone = "REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE";
constexpr const char* kEnvDisableSyncUdp = "REVUDAZEDE_AUTOMATION_DISABLE_SYNC_UDP";
constexpr const char* kEnvTargetFps = "REVUDAZEDE_TARGET_FPS";
constexpr const char* kEnvVideoProfile = "REVUDAZEDE_VIDEO_PROFILE";

constexpr int kDefaultFrameDelayMs = 25;
constexpr int kVideoRType = 99;
constexpr int kMaxPlainRType = 98;

inline bool envSet(const char* name)
{
    return qEnvironmentVariableIsSet(name);
}

inline bool envEquals(const char* name, const char* value)
{
    return qgetenv(name) == QByteArray(value);
}

// The frame delay a target frame rate gives: max(1, 1000 / fps) for a rate
// above 0; the default for anything else.
int frameDelayForTargetFps(const QByteArray& value);

// A video layer that the video release hook may stop (RType 99 and a real
// video effect, not a kept layer of a missing plug-in).
bool isVideoLayer(IEffect* effect);

// Every stack alive in the process (GUI thread).
QSet<MapRender*>& liveStacks();

// Texts in the user's language (Chinese unless the UI is English).
QString uiText(const char* chinese, const char* english);

// The effect type an RItem names: RType, or VRType when RType is 0.
int layerTypeOf(const XmlFragment& element);
// Whether an installed plug-in makes layers of the type.
bool hasPluginForType(int type);
// What the user is told, and the log says, about a layer read whose type no
// plug-in plays (file position pos, from 0), and about the layers past the
// ones a stack plays. The texts go to showStackReadNotice.
QString unplayableLayerNotice(int pos, int type);
QString layersPastCapNotice(int firstBeyondCap, int beyondCap);
// A layer element past XmlFragment's bounds, refused whole.
QString oversizedLayerNotice(int pos);
// A built layer (stack position pos) whose settings now write more than a
// read takes: kept as written when its item is released.
QString oversizedBuiltLayerNotice(int pos);
// A note a layer's settings reader left (lumensdk::noteLayerRead), with the
// layer's file position.
QString layerNoteNotice(int pos, const QString& note);
// The end of a stack read: adds the past-the-cap and broken-off texts to
// notices and shows them all in one notice.
void tellStackRead(QStringList notices, int firstBeyondCap, int beyondCap, bool ok, const QString& readError,
                   const lumensdk::SkippedElements& unknown);

// A stack in this state has been started and not stopped since (idle, a
// frame in flight or an operation pending), with or without layers.
inline bool isRunningStatus(int operatingStatus)
{
    return operatingStatus != -1 && operatingStatus != 8;
}

} // namespace map_render_detail
