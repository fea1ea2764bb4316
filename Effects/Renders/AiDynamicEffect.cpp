#include "AiDynamicEffect.h"

#include "AiSilhouettes.h"
#include "CSliderSpinbox.h"
#include "DataRoot.h"
#include "LanguageNotifier.h"
#include "ReadableFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace aidyn {

const QString kPrompt = QStringLiteral("AiPrompt");
const QString kModel = QStringLiteral("AiModel");
const QString kJson = QStringLiteral("AiJson");
const QString kParamValues = QStringLiteral("AiParamValues");
const QString kPhase = QStringLiteral("AiPhase");
constexpr double kSpeedFactor = 0.035;

const QHash<QString, QString>& labelTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const char* const rows[][2] = {
            {"速度", "BPM"},        {"亮度", "Brightness"}, {"对比度", "Contrast"}, {"饱和度", "Saturation"},
            {"强度", "Intensity"},  {"缩放", "Scale"},      {"旋转", "Rotation"},   {"偏移", "Offset"},
            {"密度", "Density"},    {"数量", "Count"},      {"大小", "Size"},       {"范围", "Range"},
            {"厚度", "Thickness"},  {"柔软度", "Softness"}, {"柔和", "Softness"},   {"频率", "Frequency"},
            {"振幅", "Amplitude"},  {"相位", "Phase"},      {"色相", "Hue"},        {"色调", "Tone"},
            {"半径", "Radius"},     {"角度", "Angle"},      {"宽度", "Width"},      {"高度", "Height"},
            {"透明度", "Opacity"},  {"模糊", "Blur"},       {"扩散", "Spread"},     {"阈值", "Threshold"},
            {"speed", "BPM"},       {"brightness", "Brightness"}, {"intensity", "Intensity"},
            {"scale", "Scale"},     {"count", "Count"},     {"size", "Size"},       {"radius", "Radius"},
            {"thickness", "Thickness"}, {"softness", "Softness"},
            {"扭曲", "Twist"},      {"横移动作", "Motion X"}, {"纵移动作", "Motion Y"}, {"呼吸", "Pulse"},
            {"闪烁", "Sparkle"},    {"变体", "Variant"},    {"贴图水平翻转", "Flip Texture H"},
            {"贴图垂直翻转", "Flip Texture V"},
            {"twist", "Twist"},     {"motion_x", "Motion X"}, {"motion_y", "Motion Y"}, {"pulse", "Pulse"},
            {"sparkle", "Sparkle"}, {"variant", "Variant"}, {"density", "Density"}, {"rotation", "Rotation"},
            {"texture_flip_u", "Flip Texture H"}, {"texture_flip_v", "Flip Texture V"},
        };
        for (const auto& r : rows)
            t.insert(QString::fromUtf8(r[0]), QString::fromUtf8(r[1]));
        return t;
    }();
    return table;
}

// A file's size and time, to tell whether a file that failed has changed.
QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("missing");
    return QStringLiteral("%1/%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// Decodes a picture within the size cap, as 32-bit ARGB; null on failure.
QImage loadCappedImage(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    // The reader opens the path at once: a FIFO would hold the thread for good.
    QString notRegular;
    if (!lumensdk::isReadableRegularFile(path, lumensdk::kMaxPictureFileBytes, &notRegular)) {
        qWarning().noquote() << "[ai] image asset" << path << "not opened:" << notRegular;
        return QImage();
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > AiDynamicEffect::kMaxImagePixels) {
        qWarning().noquote() << "[ai] image asset too large:" << path;
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > AiDynamicEffect::kMaxImagePixels)
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

double speedValueOf(const AiEffectSpec& spec)
{
    return spec.paramValue(QStringLiteral("speed"), 1.0) * kSpeedFactor;
}

} // namespace aidyn

QString aiDisplayTitle(const QString& specTitle)
{
    const QString t = specTitle.trimmed();
    if (t.isEmpty() || t == QLatin1String("AI Dynamic") || t == QStringLiteral("AI 波纹"))
        return lumensdk::isChineseLanguage() ? QStringLiteral("AI 波纹") : QStringLiteral("AI Ripple");
    return t;
}

QString aiResolveAssetPath(const QString& path)
{
    // Opened as written: blanks at either end belong to the name.
    const QString& p = path;
    if (p.trimmed().isEmpty())
        return QString();
    const QFileInfo info(p);
    if (info.isAbsolute())
        return info.absoluteFilePath();
    const QString underRoot = QDir(lumensdk::dataRoot()).absoluteFilePath(p);
    if (QFileInfo::exists(underRoot))
        return QFileInfo(underRoot).absoluteFilePath();
    return QDir::current().absoluteFilePath(p);
}

QString aiParamLabelText(const QString& id, const QString& label, bool chinese)
{
    const QString trimmedId = id.trimmed();
    QString key = label.trimmed();
    if (key.isEmpty())
        key = trimmedId;
    const auto& table = aidyn::labelTable();
    if (chinese) {
        // A label the reply gave in English: the standard parameter's own
        // Chinese label where the id is one.
        const bool hasHan = key.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
        if (!hasHan) {
            static const AiEffectSpec standards = AiEffectSpec::defaultSpec();
            if (const AiEffectParam* standard = standards.findParam(trimmedId))
                return standard->label;
        }
        return key.isEmpty() ? id : key;
    }
    const QString byKey = table.value(key);
    if (!byKey.isEmpty())
        return byKey;
    const QString byId = table.value(trimmedId);
    if (!byId.isEmpty())
        return byId;
    return key.isEmpty() ? id : key;
}

AiDynamicEffect::AiDynamicEffect(const AiEffectSpec& spec, const QString& prompt, const QString& model)
    : m_spec(spec.detachedCopy())
    , m_prompt(prompt)
    , m_model(model)
{
    setRType(kRType);
    const double sp = aidyn::speedValueOf(m_spec);
    const QString title = aiDisplayTitle(m_spec.title);
    {
        SettingsLock lock = lockSettings();
        opacity = 255;
        outBrightness = 255;
        speed = sp;
        titleText = title;
    }
    drawCover();
    designerUi();
}

AiDynamicEffect::~AiDynamicEffect()
{
    // A frame still running stops at its next cell; wait for it to return
    // before the members it reads go away.
    m_deleting.store(true);
    std::unique_lock<std::mutex> lock(m_frameMutex);
    m_deleteWhenIdle = false;
    m_frameIdle.wait(lock, [this] { return m_framesRunning == 0; });
}

void AiDynamicEffect::freeMyObject()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    m_deleting.store(true);
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (m_framesRunning == 0)
            now = true;
        else
            m_deleteWhenIdle = true; // the last frame to return asks for it
    }
    if (now)
        deleteLater();
}

void AiDynamicEffect::snapshot(AiEffectSpec* spec, QString* prompt, QString* model) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *spec = m_spec.detachedCopy();
    *prompt = m_prompt;
    *model = m_model;
}

AiEffectSpec AiDynamicEffect::spec() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spec.detachedCopy();
}

QString AiDynamicEffect::prompt() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prompt;
}

QString AiDynamicEffect::model() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model;
}

void AiDynamicEffect::setPhase(double p)
{
    m_phase.store(std::isfinite(p) ? p : 0.0);
}

void AiDynamicEffect::setSpec(const AiEffectSpec& spec)
{
    const AiEffectSpec copy = spec.detachedCopy();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spec = copy;
        m_cachedImage = QImage();
        m_cachedMask = QImage();
        m_cachedImagePath.clear();
        m_cachedMaskPath.clear();
        m_failedImagePath.clear();
        m_failedStamp.clear();
        ++m_cacheGeneration;
    }
    const QString title = aiDisplayTitle(copy.title);
    {
        SettingsLock lock = lockSettings();
        titleText = title;
        speed = aidyn::speedValueOf(copy);
    }
    drawCover();
    rebuildParamControls();
    requestBufferClear();
}

void AiDynamicEffect::setSpeed(double value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spec.setParamValue(QStringLiteral("speed"), value);
    }
    SettingsLock lock = lockSettings();
    speed = std::max(value * aidyn::kSpeedFactor, 0.001);
}

void AiDynamicEffect::AnimateReset()
{
    m_phase.store(0.0);
    requestBufferClear();
}

void AiDynamicEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

void AiDynamicEffect::SetRPlayTime(int time)
{
    IRender::SetRPlayTime(time);
}

int AiDynamicEffect::RPlayTime()
{
    return IRender::RPlayTime();
}

QString AiDynamicEffect::effectTitle()
{
    QString title;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        title = aiDisplayTitle(m_spec.title);
    }
    SettingsLock lock = lockSettings();
    titleText = title;
    return title;
}

QPixmap AiDynamicEffect::coverPixmap()
{
    drawCover();
    if (coverPix.isNull())
        return IRender::coverPixmap();
    return coverPix;
}

void AiDynamicEffect::drawCover()
{
    const AiEffectSpec s = spec();
    QPixmap cover(100, 67);
    cover.fill(Qt::black);
    QPainter painter(&cover);
    const QImage image = s.imageAsset.hasImage()
                             ? aidyn::loadCappedImage(aiResolveAssetPath(s.imageAsset.imagePath))
                             : QImage();
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QImage fitted = image.scaled(100, 67, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((100 - fitted.width()) / 2, (67 - fitted.height()) / 2, fitted);
        painter.fillRect(cover.rect(), QColor(0, 0, 0, 70));
    } else {
        QLinearGradient gradient(0, 0, 100, 67);
        gradient.setColorAt(0, s.colorA);
        gradient.setColorAt(1, s.colorB);
        painter.fillRect(cover.rect(), gradient);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < 4; ++i)
            painter.drawEllipse(QPointF(36 + 8 * i, 30), 10 + 5 * i, 5 + 3 * i);
    }
    painter.end();
    coverPix = cover;
}

// ---------------------------------------------------------------------------
// Settings panel
// ---------------------------------------------------------------------------

void AiDynamicEffect::designerUi()
{
    IRender::designerUi();
    if (!settingsPanel || !panelLayout)
        return;
    m_infoLabel = new QLabel(settingsPanel);
    m_infoLabel->setWordWrap(true);
    // The theme's text colour: a fixed light grey could not be read on the
    // light theme's panel.
    m_infoLabel->setObjectName(QStringLiteral("aiEffectDescription"));
    panelLayout->addWidget(m_infoLabel);
    QObject::connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged,
                     lifetimeGuard(), [this](int) { applyLanguage(); });
    rebuildParamControls();
}

void AiDynamicEffect::applyLanguage()
{
    const QString title = aiDisplayTitle(spec().title);
    {
        SettingsLock lock = lockSettings();
        titleText = title;
    }
    rebuildParamControls();
}

void AiDynamicEffect::rebuildParamControls()
{
    if (!settingsPanel || !panelLayout)
        return;
    for (QWidget* w : m_paramControls) {
        panelLayout->removeWidget(w);
        w->deleteLater();
    }
    m_paramControls.clear();
    if (m_spacer) {
        panelLayout->removeItem(m_spacer);
        delete m_spacer;
        m_spacer = nullptr;
    }
    const AiEffectSpec s = spec();
    const bool chinese = lumensdk::isChineseLanguage();
    if (m_infoLabel) {
        QString info = s.description;
        // The built-in description is the program's own text: it follows
        // the language. One the reply wrote is shown as written.
        if (info.isEmpty())
            info = chinese ? QStringLiteral("AI 生成的动态特效") : QStringLiteral("AI-generated dynamic effect");
        else if (!chinese && info == AiEffectSpec::defaultSpec().description)
            info = QStringLiteral("Adjustable dynamic effect driven by AI JSON");
        m_infoLabel->setText(info);
    }
    for (const AiEffectParam& p : s.parameters) {
        auto* control = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
        control->setTextLabel(aiParamLabelText(p.id, p.label, chinese), 0);
        control->setMinVal(p.min * 1000.0);
        control->setMaxVal(p.max * 1000.0);
        control->setVal(p.value * 1000.0);
        const QString id = p.id;
        QObject::connect(control, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                         [this, id](double v) { onSliderChanged(id, v); });
        panelLayout->addWidget(control);
        m_paramControls.append(control);
    }
    m_spacer = new QSpacerItem(20, 80, QSizePolicy::Minimum, QSizePolicy::Expanding);
    panelLayout->addItem(m_spacer);
}

void AiDynamicEffect::onSliderChanged(const QString& id, double v)
{
    double speedValue = -1.0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spec.setParamValue(id, v / 1000.0);
        if (id == QLatin1String("speed"))
            speedValue = aidyn::speedValueOf(m_spec);
    }
    if (id == QLatin1String("speed")) {
        SettingsLock lock = lockSettings();
        speed = speedValue;
    }
    requestBufferClear();
}

// ---------------------------------------------------------------------------
// Image cache
// ---------------------------------------------------------------------------

bool AiDynamicEffect::ensureImageLoaded(const AiEffectSpec& s)
{
    const QString imagePath = aiResolveAssetPath(s.imageAsset.imagePath);
    const QString maskPath = aiResolveAssetPath(s.imageAsset.maskPath);
    if (imagePath.isEmpty())
        return false;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (imagePath == m_cachedImagePath && maskPath == m_cachedMaskPath && !m_cachedImage.isNull())
            return true;
        // A file that failed is decoded again only once it has changed.
        if (imagePath == m_failedImagePath && aidyn::fileStamp(imagePath) == m_failedStamp)
            return false;
        generation = m_cacheGeneration;
    }
    const QString stamp = aidyn::fileStamp(imagePath);
    const QImage image = aidyn::loadCappedImage(imagePath);
    if (image.isNull()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (generation == m_cacheGeneration) {
            m_failedImagePath = imagePath;
            m_failedStamp = stamp;
        }
        return false;
    }
    const QImage mask = aidyn::loadCappedImage(maskPath);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation != m_cacheGeneration)
        return !m_cachedImage.isNull(); // the description changed meanwhile; the next frame loads its image
    m_cachedImage = image;
    m_cachedMask = mask;
    m_cachedImagePath = imagePath;
    m_cachedMaskPath = maskPath;
    m_failedImagePath.clear();
    m_failedStamp.clear();
    return true;
}

// ---------------------------------------------------------------------------
// Project XML and copies
// ---------------------------------------------------------------------------

QString* AiDynamicEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return new QString(QStringLiteral("AiDynamicEffect::WriteSettingOut(): xml_w is nullptr"));
    AiEffectSpec s;
    QString promptText, modelText;
    snapshot(&s, &promptText, &modelText);
    delete IEffect::WriteSettingOut(writer);
    writer->writeTextElement(aidyn::kPrompt, promptText);
    writer->writeTextElement(aidyn::kModel, modelText);
    writer->writeTextElement(aidyn::kJson, s.toJsonText(QJsonDocument::Compact));
    writer->writeTextElement(aidyn::kParamValues, s.paramValuesJson());
    writer->writeTextElement(aidyn::kPhase, QString::number(m_phase.load(), 'f', 4));
    writer->writeEndElement();
    return nullptr;
}

IEffect* AiDynamicEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return nullptr;
    QString json, values;
    while (!reader->atEnd()) {
        if (reader->isStartElement()) {
            const QStringRef name = reader->name();
            if (name == aidyn::kPrompt || name == aidyn::kModel) {
                const bool isPrompt = name == aidyn::kPrompt;
                const QString text = reader->readElementText(QXmlStreamReader::SkipChildElements);
                std::lock_guard<std::mutex> lock(m_mutex);
                (isPrompt ? m_prompt : m_model) = text;
            } else if (name == aidyn::kJson) {
                json = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == aidyn::kParamValues) {
                values = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == aidyn::kPhase) {
                bool ok = false;
                const double v = reader->readElementText(QXmlStreamReader::SkipChildElements).trimmed().toDouble(&ok);
                // Anything but a finite number would darken the layer for good.
                m_phase.store(ok && std::isfinite(v) ? v : 0.0);
            }
        } else if (reader->isEndElement() && reader->name() == QLatin1String("RItem")) {
            break;
        }
        reader->readNext();
    }
    if (!json.isEmpty()) {
        AiEffectSpec s;
        if (AiEffectSpec::fromJsonText(json, &s, nullptr)) {
            s.applyParamValuesJson(values);
            setSpec(s);
        }
    }
    return this;
}

IEffect* AiDynamicEffect::cloneNewObj()
{
    AiEffectSpec s;
    QString promptText, modelText;
    snapshot(&s, &promptText, &modelText);
    auto* copy = new AiDynamicEffect(s, promptText, modelText);
    copy->setOpacity(Opacity());
    const QVector3D p = mapPosition();
    copy->setPosition(int(p.x()), int(p.y()), int(p.z()));
    copy->setPhase(m_phase.load());
    copyCommonSettingsTo(copy);
    return copy;
}
