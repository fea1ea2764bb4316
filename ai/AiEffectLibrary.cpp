#include "AiEffectLibrary.h"

#include "AtomicFileWriter.h"

#include "AiDynamicEffect.h"
#include "CListWidget.h"
#include "AiStyleWords.h"
#include "DataRoot.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "ImageEffect.h"
#include "LanguageNotifier.h"
#include "Model3DEffect.h"
#include "ReadBound.h"
#include "ReadableFile.h"
#include "ShaderEffect.h"

#include <QDebug>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QTimer>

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
    if (!lumensdk::isReadableRegularFile(path, lumensdk::kMaxLibraryFileBytes, why)) {
        const QFileInfo info(path);
        if (info.isFile() && info.size() > lumensdk::kMaxLibraryFileBytes)
            *why = uiText("文件有 %1 字节，超过上限 %2 字节", "the file is %1 bytes, past the %2 bytes a library is read up to")
                       .arg(info.size())
                       .arg(lumensdk::kMaxLibraryFileBytes);
        return Read::Damaged;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return Read::Damaged;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *why = uiText("不是有效的 JSON：%1", "it is not valid JSON: %1").arg(parse.errorString());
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
    *why = uiText("其中没有特效列表", "it holds no list of effects");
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
    e.title = text(o, "title");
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

QVector<AiEffectLibraryEntry> load(QString* whyNot)
{
    QVector<AiEffectLibraryEntry> entries;
    QJsonArray array;
    QString why;
    const ailibrary::Read state = ailibrary::readArray(filePath(), &array, &why);
    if (state == ailibrary::Read::Damaged && whyNot)
        *whyNot = why.isEmpty() ? QStringLiteral("unknown error") : why;
    if (state != ailibrary::Read::Ok)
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
    if (notice)
        notice->clear();
    if (state == ailibrary::Read::Damaged) {
        // Rebuilding from a library its reader refuses would lose every
        // entry in it: the file stays as it is, for the user to mend or
        // move, as the shader library does.
        return fail(ailibrary::uiText("AI 特效库无法读取（%2），未覆盖：%1",
                                      "The AI effect library cannot be read (%2) and was not overwritten: %1")
                        .arg(QDir::toNativeSeparators(path), why));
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

NoticeHook& noticeHook()
{
    static NoticeHook hook;
    return hook;
}

// A library its reader refuses leaves the list with the built-in entry
// alone: told in the window once for each state of the file (the list is
// filled again after every change) and logged.
void tellRefused(const QString& why, QWidget* parent)
{
    const QString path = AiEffectLibrary::filePath();
    qWarning().noquote() << "[ai] the effect library" << path << "is not read:" << why;
    static QString told;
    const QFileInfo info(path);
    const QString state
        = QStringLiteral("%1|%2|%3").arg(info.absoluteFilePath()).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (state == told)
        return;
    told = state;
    const QString text = ailibrary::uiText("AI 特效库 %1 无法读取（%2），列表中只有内置项。文件保持不变。",
                                           "The AI effect library %1 cannot be read (%2), so the list holds only the "
                                           "built-in entry. The file is left as it is.")
                             .arg(QDir::toNativeSeparators(path), why);
    if (noticeHook()) {
        noticeHook()(text, parent);
        return;
    }
    // Not modal: the list is filled while the main window is built, and a
    // box waiting for its click there would hold the start for good.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("AI"), text, QMessageBox::Ok,
                                parent ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QTimer::singleShot(0, box, &QWidget::show);
}

void setNoticeHook(NoticeHook hook)
{
    noticeHook() = std::move(hook);
}

void fill(Effectsform* panel, CListWidget* list)
{
    panel->AddIRender(new AiDynamicEffect(AiEffectSpec::defaultSpec(), QString(), QString()), list);
    QString why;
    const QVector<AiEffectLibraryEntry> entries = AiEffectLibrary::load(&why);
    if (!why.isEmpty())
        tellRefused(why, list);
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
