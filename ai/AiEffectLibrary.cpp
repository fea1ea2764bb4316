#include "AiEffectLibrary.h"

#include "AtomicFileWriter.h"

#include "AiDynamicEffect.h"
#include "AiStyleWords.h"
#include "DataRoot.h"
#include "Effectsform.h"
#include "FileRescue.h"
#include "IEffect.h"
#include "ImageEffect.h"
#include "LanguageNotifier.h"
#include "Model3DEffect.h"
#include "ReadBound.h"
#include "ReadableFile.h"
#include "ShaderEffect.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>


namespace ailibrary {

const QString kFolder = QStringLiteral("AiEffectLibrary");
const QString kFile = QStringLiteral("AiEffectLibrary.json");
constexpr int kScreen = 6;
constexpr int kMaxBlendMode = 16;

QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

enum class Read { Missing, Ok, Damaged };

// A text for the user in the interface's language.
QString uiText(const char* zh, const char* en)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// The library's elements: a bare array, or an object's "items" array.
Read readArray(const QString& path, QJsonArray* out, QString* why)
{
    QFile file(path);
    if (!file.exists())
        return Read::Missing;
    // Read whole into memory: only a regular file of a library's size (a
    // FIFO would hold the window for good).
    if (!lumensdk::isReadableRegularFile(path, lumensdk::kMaxLibraryFileBytes, why))
        return Read::Damaged;
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return Read::Damaged;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *why = parse.errorString();
        return Read::Damaged;
    }
    if (doc.isArray()) {
        *out = doc.array();
        return Read::Ok;
    }
    const QJsonValue items = doc.object().value(QStringLiteral("items"));
    if (doc.isObject() && items.isArray()) {
        *out = items.toArray();
        return Read::Ok;
    }
    *why = QStringLiteral("no entry list");
    return Read::Damaged;
}

} // namespace ailibrary

QJsonObject AiEffectLibraryEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), kind.isEmpty() ? QStringLiteral("effect") : kind);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("prompt"), prompt);
    o.insert(QStringLiteral("model"), model);
    o.insert(QStringLiteral("shaderSource"), shaderSource);
    o.insert(QStringLiteral("imagePath"), imagePath);
    o.insert(QStringLiteral("modelPath"), modelPath);
    o.insert(QStringLiteral("document"), spec.toJson());
    o.insert(QStringLiteral("opacity"), opacity);
    o.insert(QStringLiteral("layerBlendMode"), layerBlendMode);
    o.insert(QStringLiteral("kaleidoscopeRepeat"), kaleidoscopeRepeat);
    o.insert(QStringLiteral("mirrorMode"), mirrorMode);
    o.insert(QStringLiteral("styleMode"), styleMode);
    return o;
}

AiEffectLibraryEntry AiEffectLibraryEntry::fromJson(const QJsonObject& o)
{
    using ailibrary::text;
    AiEffectLibraryEntry e;
    e.kind = text(o, "kind");
    if (e.kind.isEmpty())
        e.kind = QStringLiteral("effect");
    e.title = text(o, "title").trimmed();
    e.prompt = text(o, "prompt");
    e.model = text(o, "model");
    e.shaderSource = text(o, "shaderSource");
    e.imagePath = text(o, "imagePath");
    e.modelPath = text(o, "modelPath");
    AiEffectSpec::fromJson(o.value(QStringLiteral("document")).toObject(), &e.spec, nullptr);
    int v = 0;
    e.opacity = aiJsonWholeNumber(o.value(QStringLiteral("opacity")), &v) ? std::min(std::max(v, 0), 255) : 255;
    // A blend mode the engine does not have reads as a missing one.
    if (aiJsonWholeNumber(o.value(QStringLiteral("layerBlendMode")), &v) && v >= 0 && v <= ailibrary::kMaxBlendMode)
        e.layerBlendMode = v;
    else
        e.layerBlendMode = layerBlendModeFromName(e.spec.blendMode, ailibrary::kScreen);
    e.kaleidoscopeRepeat = aiJsonWholeNumber(o.value(QStringLiteral("kaleidoscopeRepeat")), &v) ? v : 0;
    e.mirrorMode = aiJsonWholeNumber(o.value(QStringLiteral("mirrorMode")), &v) ? v : 0;
    e.styleMode = aiJsonWholeNumber(o.value(QStringLiteral("styleMode")), &v) ? v : 0;
    return e;
}

namespace AiEffectLibrary {

QString filePath()
{
    QDir root(lumensdk::dataRoot());
    if (!root.exists(ailibrary::kFolder))
        root.mkpath(ailibrary::kFolder);
    return QFileInfo(root.filePath(ailibrary::kFolder + QLatin1Char('/') + ailibrary::kFile)).absoluteFilePath();
}

QVector<AiEffectLibraryEntry> load()
{
    QVector<AiEffectLibraryEntry> entries;
    QJsonArray array;
    QString why;
    if (ailibrary::readArray(filePath(), &array, &why) != ailibrary::Read::Ok)
        return entries;
    for (const QJsonValue& v : array) {
        if (v.isObject())
            entries.append(AiEffectLibraryEntry::fromJson(v.toObject()));
    }
    return entries;
}

bool append(const AiEffectLibraryEntry& entry, QString* error, QString* notice)
{
    const QString path = filePath();
    auto fail = [&](const QString& message) {
        qWarning().noquote() << "[ai]" << message;
        if (error)
            *error = message;
        return false;
    };
    QJsonArray existing;
    QString why;
    const ailibrary::Read state = ailibrary::readArray(path, &existing, &why);
    if (state == ailibrary::Read::Damaged) {
        // Rebuilding from an unreadable library would lose every entry in it.
        QString moveError;
        const QString aside = filerescue::moveAside(path, &moveError);
        if (aside.isEmpty())
            return fail(ailibrary::uiText("AI 特效库无法读取（%1），也无法移开：%2",
                                          "The AI effect library cannot be read (%1) and cannot be moved aside: %2")
                            .arg(why, moveError));
        const QString message = ailibrary::uiText("AI 特效库无法读取（%1），已移至：%2",
                                                  "The AI effect library cannot be read (%1); it was moved to: %2")
                                    .arg(why, aside);
        qWarning().noquote() << "[ai]" << message;
        if (notice)
            *notice = message;
        existing = QJsonArray();
    }
    QJsonArray out;
    for (const QJsonValue& v : existing) {
        if (v.isObject())
            out.append(AiEffectLibraryEntry::fromJson(v.toObject()).toJson());
    }
    out.append(entry.toJson());

    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray bytes = QJsonDocument(out).toJson(QJsonDocument::Indented);
    why.clear();
    // Never a library its own reader refuses (the next save would move it
    // aside as unreadable): the file stays as it was.
    if (!lumensdk::fitsReadBound(bytes.size(), lumensdk::kMaxLibraryFileBytes, &why)
        || !lumensdk::writeOwnFileAtomically(path, bytes, &why))
        return fail(ailibrary::uiText("无法写入 AI 特效库：%1（%2）", "The AI effect library cannot be written: %1 (%2)")
                        .arg(path, why));
    return true;
}

AiEffectLibraryEntry makeEntry(const AiEffectSpec& spec, const QString& prompt, const QString& model, IEffect* layer)
{
    AiEffectLibraryEntry e;
    e.title = spec.title;
    e.prompt = prompt;
    e.model = model;
    e.spec = spec;
    e.layerBlendMode = layerBlendModeFromName(spec.blendMode, ailibrary::kScreen);
    if (layer) {
        e.opacity = layer->Opacity();
        IEffect::SettingsLock lock = layer->lockSettings();
        e.layerBlendMode = layer->LayerBlendMode;
        e.kaleidoscopeRepeat = layer->CommonKaleidoscope;
        e.mirrorMode = layer->CommonMirror;
        e.styleMode = layer->CommonStyle;
    }
    return e;
}

IEffect* createEffect(const AiEffectLibraryEntry& entry)
{
    IEffect* layer = nullptr;
    if (entry.kind == QLatin1String("shader")) {
        layer = new ShaderEffect(entry.title, entry.shaderSource);
    } else if (entry.kind == QLatin1String("image")) {
        auto* image = new ImageEffect;
        if (!image->loadImage(entry.imagePath)) {
            delete image;
            return nullptr;
        }
        layer = image;
    } else if (entry.kind == QLatin1String("model")) {
        auto* model = new Model3DEffect(true);
        if (!model->loadModel(entry.modelPath)) {
            delete model;
            return nullptr;
        }
        layer = model;
    } else {
        layer = new AiDynamicEffect(entry.spec, entry.prompt, entry.model);
    }
    layer->setOpacity(entry.opacity);
    IEffect::SettingsLock lock = layer->lockSettings();
    // An entry built in memory may hold any number; the engine has 0..16.
    layer->LayerBlendMode = entry.layerBlendMode >= 0 && entry.layerBlendMode <= ailibrary::kMaxBlendMode
                                ? entry.layerBlendMode
                                : ailibrary::kScreen;
    layer->CommonKaleidoscope = entry.kaleidoscopeRepeat;
    layer->CommonMirror = entry.mirrorMode;
    layer->CommonStyle = entry.styleMode;
    return layer;
}

} // namespace AiEffectLibrary

namespace ailist {

void fill(Effectsform* panel, CListWidget* list)
{
    panel->AddIRender(new AiDynamicEffect(AiEffectSpec::defaultSpec(), QString(), QString()), list);
    const QVector<AiEffectLibraryEntry> entries = AiEffectLibrary::load();
    for (const AiEffectLibraryEntry& e : entries) {
        if (IEffect* layer = AiEffectLibrary::createEffect(e))
            panel->AddIRender(layer, list);
    }
}

void install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Effectsform::setListFiller(Effectsform::FilledList::Ai, &fill);
}

} // namespace ailist
