#pragma once

// The program's video list: one video effect (from the RType-99 plug-in) per
// entry of "demoList.elist" in the data root, a menu that adds and removes
// entries, and the seam that stops and releases video layers.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class CListWidget;
class Effectsform;
class IEffect;

namespace videolist {

// The dynamic property through which a video effect of the plug-in offers
// its stop-and-release operation (a `void (*)(IEffect*)` as quintptr); the
// program cannot cast to the plug-in's class.
extern const char* const kReleaseProperty; // "revudazedeVideoLayerRelease"

// "demoList.elist": UTF-8 text, one video path per line; empty lines and
// lines starting with '#' are skipped.
QString demoListPath();
// What "Add video" lets the list hold, and so what a read takes whole: this
// many entries of paths of at most kMaxPathBytes bytes each.
constexpr int kMaxListEntries = 4096;
constexpr int kMaxPathBytes = 4096;
constexpr qint64 kMaxListBytes = qint64(kMaxListEntries) * (kMaxPathBytes + 1);
// The entries; *whole (when given) is false when the file could not be read
// or held more than the list keeps: such a list is not written over.
QStringList readDemoList(const QString& file, bool* whole = nullptr);
bool writeDemoList(const QString& file, const QStringList& paths, QString* error = nullptr);

// A video effect for path through the plug-in of RType 99; null without one.
IEffect* createVideoEffect(const QString& path);

// The video list filler: one effect per entry, and the list's menu.
void fillVideoList(Effectsform* panel, CListWidget* list);

// What the menu's "Add video" asks for; tests inject their answer.
using VideoPicker = std::function<QStringList()>;
void setVideoPicker(VideoPicker picker);
// The menu's actions, reachable without a menu. Files without pictures to
// play (sound only, or nothing FFmpeg reads) are not added; the user is told
// which, once for all of them.
bool addVideos(Effectsform* panel, CListWidget* list, const QStringList& paths);

// The "Add video" dialog's file filter, in the UI language: every kind of
// file the frame source plays (raw H.264, GIF and MPEG-TS included).
QString videoFileFilter();

// Whether a file holds a video stream to play (a cover picture in a song file
// is not one); when not, why in the UI language.
bool isPlayableVideo(const QString& path, QString* why = nullptr);

// Where refusals go; default a warning box. Tests inject their own.
using RefusalNotice = std::function<void(const QString& text)>;
void setRefusalNotice(RefusalNotice notice);
bool removeVideo(Effectsform* panel, CListWidget* list, int row);

// Stops a video layer and releases its frame source through the property;
// StopPause(0) for anything else.
void releaseVideoLayerThroughEffect(IEffect* effect);

// Installs the video list filler and the release seam (once).
void install();

} // namespace videolist
