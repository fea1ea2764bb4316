#pragma once

// The AI effect library: every result the AI effect dialog generates (an AI
// effect description, a shader, an image or a 3-D model), kept in one JSON file
// below the data root so it comes back after a restart. Each entry can be
// turned back into a layer; the effects panel's AI list shows them all.

#include "AiEffectSpec.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <functional>

class IEffect;
class QWidget;

struct AiEffectLibraryEntry
{
    QString kind = QStringLiteral("effect");
    QString title;
    QString prompt;
    QString model;
    AiEffectSpec spec;
    QString shaderSource;
    QString imagePath;
    QString modelPath;
    int opacity = 255;
    int layerBlendMode = 0;
    int kaleidoscopeRepeat = 0;
    int mirrorMode = 0;
    int styleMode = 0;

    QJsonObject toJson() const;
    static AiEffectLibraryEntry fromJson(const QJsonObject& object);
};

namespace AiEffectLibrary {

// "AiEffectLibrary/AiEffectLibrary.json" below the data root; creates the
// folder when it is missing.
QString filePath();
// All entries in file order; empty without a usable file. A file that is
// there but that the reader refuses (past its bound, damaged) sets whyNot.
QVector<AiEffectLibraryEntry> load(QString* whyNot = nullptr);
// Rewrites the file with the entry added at the end. A library that exists
// but that the reader refuses is never rewritten (that would lose its
// entries): the result is false with error set, as when the write fails,
// and the file stays as it was. notice (when given) is cleared.
bool append(const AiEffectLibraryEntry& entry, QString* error, QString* notice = nullptr);
AiEffectLibraryEntry makeEntry(const AiEffectSpec& spec, const QString& prompt, const QString& model,
                               IEffect* layer);
// A new layer for the entry (owned by the caller), or null when its image or
// model does not load.
IEffect* createEffect(const AiEffectLibraryEntry& entry);

} // namespace AiEffectLibrary

namespace ailist {
// Installs the effects panel's AI list filler: the default-description layer, then
// one layer per library entry.
void install();
// Where the list tells that the library cannot be read; tests answer here
// instead of the window's box.
using NoticeHook = std::function<void(const QString& text, QWidget* parent)>;
void setNoticeHook(NoticeHook hook);
} // namespace ailist
