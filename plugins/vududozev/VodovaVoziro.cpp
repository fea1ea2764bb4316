#include "VodovaVoziro.h"

#include "CSliderSpinbox.h"
#include "LampSampler.h"
#include "LanguageNotifier.h"
#include "PresetRegistry.h"
#include "PresetThumbnail.h"
#include "ShaderStage.h"
#include "StageWidget.h"
#include "ThemeManager.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vududozev_effect {

const AuroraBackground kBackgrounds[21] = {
    {"纯黑（透明）", "Black", 0xFF000000, 0xFF000000},
    {"深空", "Deep Space", 0xFF05070E, 0xFF0C0A1A},
    {"午夜蓝", "Midnight", 0xFF091022, 0xFF050812},
    {"极夜紫", "Polar Night", 0xFF120920, 0xFF07050F},
    {"石墨", "Graphite", 0xFF181A20, 0xFF090A0E},
    {"藏青", "Navy", 0xFF06181E, 0xFF02090C},
    {"墨绿", "Ink Green", 0xFF071811, 0xFF020A07},
    {"酒红", "Wine", 0xFF1E0A14, 0xFF0C0308},
    {"暖褐", "Warm Brown", 0xFF1C130C, 0xFF0B0704},
    {"暗夜蓝绿", "Teal Night", 0xFF061A22, 0xFF02090D},
    {"深海", "Deep Sea", 0xFF04141E, 0xFF01070B},
    {"钢青", "Steel Cyan", 0xFF0E1A22, 0xFF060B10},
    {"午夜紫", "Midnight Violet", 0xFF140A26, 0xFF05030C},
    {"深棕", "Dark Brown", 0xFF1B120C, 0xFF0A0604},
    {"雾蓝（浅）", "Mist Blue", 0xFFDCE6F2, 0xFFB0C2D6},
    {"暖砂（浅）", "Warm Sand", 0xFFF3EBDD, 0xFFDCCDB4},
    {"青瓷（浅）", "Celadon", 0xFFE3F0EE, 0xFFC2DAD6},
    {"冷雾（浅）", "Cold Fog", 0xFFE6EEF6, 0xFFC4D2E0},
    {"米白（浅）", "Ivory", 0xFFF1EEE6, 0xFFD6CEBC},
    {"浅灰（浅）", "Light Grey", 0xFFE9EDF3, 0xFFC6CFDB},
    {"纸白（浅）", "Paper White", 0xFFFAF8F3, 0xFFE0DBD0},
};

struct CountLabel
{
    const char* zh;
    const char* en;
};

const CountLabel kCountLabels[7] = {
    {"星点数量", "Stars"},      {"粒子数量", "Particles"}, {"雨滴/火星数量", "Drops"}, {"点线数量", "Elements"},
    {"粒子数量", "Particles"}, {"线条数量", "Lines"},     {"列/环数量", "Elements"},
};

// Read once, when the library is loaded.
const bool kProfiling = qEnvironmentVariableIsSet("REVUDAZEDE_AURORA_PROFILE");

std::atomic<VodovaVoziro::NanoClock> g_clock{nullptr};
std::atomic<VodovaVoziro::ColorDialog> g_colorDialog{nullptr};

QString text(bool zh, const char* chinese, const char* english)
{
    return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// Numbers that do not convert, and NaN or infinity, count as 0.
int readIntText(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

double readDoubleText(const QString& s)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// One log line per id that could not be played as saved.
void noteSubstitutedId(const QString& id, const QString& played)
{
    static std::mutex mutex;
    static QSet<QString> seen;
    std::lock_guard<std::mutex> lock(mutex);
    if (seen.contains(id))
        return;
    seen.insert(id);
    qWarning().noquote() << "[aurora] preset" << id << "is not available here; playing" << played
                         << "and keeping the saved id";
}

QString colourHexUpper(const QColor& c)
{
    return c.name().toUpper();
}

} // namespace vududozev_effect

const AuroraBackground& auroraBackground(int index)
{
    if (index < 0 || index > 20)
        index = 0;
    return vududozev_effect::kBackgrounds[index];
}

int auroraBackgroundCount()
{
    return 21;
}

QList<QColor> auroraSwatchColors()
{
    return {QColor(0x4F, 0xD1, 0xFF), QColor(0xFF, 0x4F, 0xD8), QColor(0x3D, 0xFF, 0xC1), QColor(0xFF, 0xD1, 0x66),
            QColor(0xFF, 0x6B, 0x6B), QColor(0x9B, 0x8C, 0xFF), QColor(0x7C, 0xFF, 0x6B), QColor(0xFF, 0xFF, 0xFF)};
}

void VodovaVoziro::setClock(NanoClock c)
{
    vududozev_effect::g_clock.store(c);
}

void VodovaVoziro::setColorDialog(ColorDialog dialog)
{
    vududozev_effect::g_colorDialog.store(dialog);
}

QString VodovaVoziro::playableId(const QString& id)
{
    if (presetIndexOf(id) >= 0)
        return id;
    if (id.startsWith(QLatin1String("gpu-")) && gpuPresetTexts(id, nullptr, nullptr))
        return id;
    return QStringLiteral("aurora");
}

VodovaVoziro::VodovaVoziro(const QString& presetId, int mode)
{
    setRType(76);
    setSpeed(0.05);
    const QString wanted = presetId.trimmed();
    animationId = playableId(wanted);
    if (!wanted.isEmpty() && presetIndexOf(wanted) < 0)
        vududozev_effect::noteSubstitutedId(wanted, animationId);
    settings.animation = animationId;
    listEntry = mode == 1;
    effectTitle();
    clock.start();
    if (!listEntry) {
        stage = createStage(settings);
        if (stage) {
            stageSupportsCount = stage->supportsCount();
            stageSupportsValue = stage->supportsValue();
            stageCountValue = qMakePair(settings.count, settings.value);
        }
    }
}

VodovaVoziro::~VodovaVoziro()
{
    std::lock_guard<std::mutex> lock(renderMutex);
    delete stage;
    stage = nullptr;
    frame = QImage();
}

qint64 VodovaVoziro::nowNs() const
{
    if (NanoClock c = vududozev_effect::g_clock.load())
        return c();
    return clock.isValid() ? clock.nsecsElapsed() : 0;
}

AuroraSettings VodovaVoziro::settingsCopy() const
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    AuroraSettings s = settings;
    s.animation = IEffect::unsharedCopy(settings.animation);
    return s;
}

QSize VodovaVoziro::canvasSizeFor(int w, int h)
{
    const double W = w > 0 ? w : 1;
    const double H = h > 1 ? h : 1;
    double cw, ch;
    if (H > W) {
        ch = std::clamp(2 * H, 240.0, 960.0);
        cw = ch * W / H;
    } else {
        cw = std::clamp(2 * W, 240.0, 960.0);
        ch = H * cw / W;
    }
    if (ch > 540) {
        cw = W * 540 / H;
        ch = 540;
    }
    if (cw > 960) {
        ch = H * 960 / W;
        cw = 960;
    } else {
        cw = std::max(cw, 32.0);
    }
    const int width = int(std::floor(cw + 0.5));
    const int height = ch > 540 ? 540 : ch <= 32 ? 32 : int(std::floor(ch + 0.5));
    return QSize(width, height);
}

QSize VodovaVoziro::stageCanvasSize() const
{
    SettingsLock lock = lockSettings();
    return canvasSizeFor(sizeX, sizeY);
}

StageWidget* VodovaVoziro::createStage(const AuroraSettings& s) const
{
    const QString id = playableId(s.animation);
    StageWidget* created = nullptr;
    const PresetTable& registry = presetRegistry();
    const int index = presetIndexOf(registry, id);
    if (index >= 0) {
        if (registry.at(index).factory)
            created = registry.at(index).factory(nullptr);
    } else if (gpuPresetTexts(id, nullptr, nullptr)) {
        // A GPU preset without the GPU rows: its program, drawn as the
        // fallback gradient while OpenGL is missing.
        created = new ShaderStage(gpuProgramBody(id), nullptr);
    }
    if (!created)
        return nullptr;
    applyStageParameters(created, s);
    created->setCanvasSize(stageCanvasSize());
    return created;
}

void VodovaVoziro::applyStageParameters(StageWidget* st, const AuroraSettings& s)
{
    const AuroraBackground& bg = auroraBackground(s.background);
    st->setAccent(s.accent);
    st->setBackground(QColor::fromRgba(bg.colour0), QColor::fromRgba(bg.colour1));
    st->setSpeed(s.speed);
    st->setCornerRadius(0);
    st->setQuality(1.0);
    st->setDensity(std::clamp(s.count, 25, 300) / 100.0);
    st->setValue(std::clamp(s.value, 0, 100) / 100.0);
}

bool VodovaVoziro::RenderFrame()
{
    if (listEntry)
        return false;
    if (!IRender::RenderFrame())
        return false;
    int*** buffer = nullptr;
    int w = 0, h = 0, d = 0;
    {
        SettingsLock lock = lockSettings();
        buffer = layerBuffer;
        w = sizeX;
        h = sizeY;
        d = sizeZ;
        if (spareFlag)
            stopSampling = true;
    }
    if (!buffer || w <= 0 || h <= 0 || d <= 0)
        return false;
    const AuroraSettings S = settingsCopy();
    const lumensdk::CommonFxSettings common = commonFxSettings();
    const int layerOpacity = Opacity();
    const qint64 now = nowNs();

    if (vududozev_effect::kProfiling) {
        if (lastCallNs >= 0 && now - lastCallNs > 150999999)
            qDebug().nospace().noquote() << "[aurora] frame gap " << (now - lastCallNs) / 1000000 << " ms anim=\""
                                         << S.animation << "\"";
        ++profiledFrames;
        lastCallNs = now;
    }

    std::lock_guard<std::mutex> lock(renderMutex);
    const QPair<int, int> wanted(S.count, S.value);
    if (!stage) {
        stage = createStage(S);
        if (!stage)
            return false;
        lastStageBuildNs = now;
        stageCountValue = wanted;
        applyStageParameters(stage, S);
    } else if (wanted == stageCountValue) {
        applyStageParameters(stage, S);
    } else if (lastStageBuildNs < 0 || now - lastStageBuildNs > 149999999) {
        if (StageWidget* replacement = createStage(S)) {
            delete stage;
            stage = replacement;
            lastStageBuildNs = now;
            stageCountValue = wanted;
            frame = QImage();
        }
        applyStageParameters(stage, S);
    } else {
        applyStageParameters(stage, S);
    }
    stage->setCanvasSize(canvasSizeFor(w, h));

    bool render;
    if (slowFrame) {
        slowFrame = false;
        render = frame.isNull() && !paused;
    } else {
        render = !paused;
    }
    if (render) {
        const qint64 last = lastAdvanceNs.load();
        const double dt = last < 0 ? 1.0 / 60.0 : std::clamp((now - last) / 1e9, 0.0, 0.1);
        QElapsedTimer took;
        took.start();
        stage->advance(dt);
        stage->renderInto(frame);
        lastAdvanceNs = now;
        lastRenderMs = took.elapsed();
        slowFrame = lastRenderMs > 40;
        if (vududozev_effect::kProfiling && (lastRenderMs > 60 || profiledFrames % 120 == 0))
            qDebug().nospace().noquote() << "[aurora] render anim=\"" << S.animation << "\" ms=" << lastRenderMs
                                         << " count=" << S.count << " value=" << S.value
                                         << " canvas=" << frame.width() << "x" << frame.height();
    }
    if (frame.isNull())
        return false;
    const LampSampler sampler(frame.size(), w, h, d, layerOpacity, S.contrast, S.saturation, S.gamma);
    // The frame's own copy of the map position: the render task zeroes only
    // the transform copy, so mapPosition() would shift a placed layer twice.
    sampler.fill(frame, buffer, int(common.mapPosition.x()), int(common.mapPosition.y()),
                 int(common.mapPosition.z()), &stopSampling);
    return !stopSampling.load();
}

void VodovaVoziro::StopPause(int type)
{
    if (vududozev_effect::kProfiling)
        qDebug().nospace().noquote() << "[aurora] StopPause type=" << type << " anim=\"" << animationId << "\"";
    paused = true;
}

void VodovaVoziro::StartContinue(int type)
{
    if (vududozev_effect::kProfiling)
        qDebug().nospace().noquote() << "[aurora] StartContinue type=" << type << " anim=\"" << animationId << "\"";
    if (paused.exchange(false))
        lastAdvanceNs = -1;
    {
        SettingsLock lock = lockSettings();
        if (!spareFlag)
            stopSampling = false;
    }
}

bool VodovaVoziro::isActive()
{
    return !paused;
}

void VodovaVoziro::AnimateReset()
{
    if (vududozev_effect::kProfiling)
        qDebug().nospace().noquote() << "[aurora] AnimateReset anim=\"" << animationId << "\"";
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        if (stage)
            stage->resetTime();
        frame = QImage();
        lastStageBuildNs = -1;
    }
    requestBufferClear();
    lastAdvanceNs = -1;
}

void VodovaVoziro::setTmpShape(int*** buffer, int w, int h, int d)
{
    if (vududozev_effect::kProfiling)
        qDebug().nospace().noquote() << "[aurora] setTmpShape " << w << "x" << h << "x" << d << " anim=\""
                                     << animationId << "\"";
    IEffect::setTmpShape(buffer, w, h, d);
    requestBufferClear();
    coverDirty = true;
    lastAdvanceNs = -1;
    std::lock_guard<std::mutex> lock(renderMutex);
    frame = QImage();
}

void VodovaVoziro::setPosition(int x, int y, int z)
{
    IEffect::setPosition(x, y, z);
}

void VodovaVoziro::freeMyObject()
{
    // The host deletes the effect itself right after this call.
    stopSampling = true;
    SettingsLock lock = lockSettings();
    spareFlag = true;
}

QString VodovaVoziro::effectTitle()
{
    const bool zh = lumensdk::isChineseLanguage();
    QString title;
    const PresetTable& registry = presetRegistry();
    const int index = presetIndexOf(registry, animationId);
    if (index >= 0) {
        title = zh ? registry.at(index).nameZh : registry.at(index).nameEn;
    } else {
        QString nameZh, nameEn;
        if (gpuPresetTexts(animationId, &nameZh, &nameEn))
            title = zh ? nameZh : nameEn;
    }
    if (title.isEmpty())
        title = vududozev_effect::text(zh, "极光实验室", "Vududo Zev");
    titleText = title;
    return title;
}

QPixmap VodovaVoziro::coverPixmap()
{
    if (coverDirty || cover.isNull()) {
        cover = presetThumbnail(animationId, QSize(100, 67));
        if (cover.isNull())
            cover = renderFallbackCover(QSize(100, 67));
        coverDirty = false;
    }
    return cover;
}

void VodovaVoziro::setAnimationId(const QString& id)
{
    const QString wanted = id.trimmed();
    const QString resolved = playableId(wanted);
    if (!wanted.isEmpty() && presetIndexOf(wanted) < 0)
        vududozev_effect::noteSubstitutedId(wanted, resolved);
    if (vududozev_effect::kProfiling)
        qDebug().nospace().noquote() << "[aurora] setAnimationId \"" << resolved << "\"";
    animationId = resolved;
    // The saved id stays as it was read, so saving writes it back unchanged.
    updateSettings([&](AuroraSettings& s) { s.animation = wanted.isEmpty() ? resolved : wanted; });

    StageWidget* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        old = stage;
        stage = nullptr;
        frame = QImage();
        stageCountValue = qMakePair(-1, -1);
        lastStageBuildNs = -1;
    }
    delete old;
    requestBufferClear();
    lastAdvanceNs = -1;
    coverDirty = true;
    effectTitle();
    if (listEntry)
        return;

    const AuroraSettings S = settingsCopy();
    StageWidget* fresh = createStage(S);
    // Asked before the stage is handed over: from then on a frame step may
    // replace and delete it.
    const bool countApplies = fresh && fresh->supportsCount();
    const bool valueApplies = fresh && fresh->supportsValue();
    StageWidget* raced = nullptr;
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        raced = stage;
        stage = fresh;
        if (fresh) {
            stageCountValue = qMakePair(S.count, S.value);
            lastStageBuildNs = -1;
        }
    }
    delete raced;
    stageSupportsCount = countApplies;
    stageSupportsValue = valueApplies;
    if (settingsPanel)
        syncPanel();
}

IEffect* VodovaVoziro::cloneNewObj()
{
    auto* clone = new VodovaVoziro(animationId, 0);
    const AuroraSettings s = settingsCopy();
    clone->updateSettings([&](AuroraSettings& target) { target = s; });
    clone->setOpacity(Opacity());
    clone->setOutputBrightness(outputBrightness());
    const QVector3D p = mapPosition();
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    double beats = 0.0;
    {
        SettingsLock lock = lockSettings();
        beats = bpm;
    }
    beats = beats > 0 ? std::min(beats, kEffectMaxBpm) : 0.0;
    {
        SettingsLock lock = clone->lockSettings();
        clone->bpm = beats;
        clone->speed = std::max(0.0, std::min(clone->baseSpeed * beats / kEffectDefaultBpm,
                                              kEffectBpmCapMul * clone->baseSpeed));
    }
    copyCommonSettingsTo(clone);
    if (clone->settingsPanel)
        clone->syncPanel();
    return clone;
}

// ---------------------------------------------------------------------------
// Settings in the project file

QString* VodovaVoziro::WriteSettingOut(QXmlStreamWriter* w)
{
    if (!w)
        return nullptr;
    delete IEffect::WriteSettingOut(w);
    const AuroraSettings s = settingsCopy();
    auto fixed3 = [](double v) { return QString::number(v, 'f', 3); };
    w->writeTextElement(QStringLiteral("AuroraAnimation"), s.animation);
    w->writeTextElement(QStringLiteral("AuroraAccent"), s.accent.name());
    w->writeTextElement(QStringLiteral("AuroraBackground"), QString::number(s.background));
    w->writeTextElement(QStringLiteral("AuroraCount"), QString::number(s.count));
    w->writeTextElement(QStringLiteral("AuroraValue"), QString::number(s.value));
    w->writeTextElement(QStringLiteral("AuroraSpeed"), fixed3(s.speed));
    w->writeTextElement(QStringLiteral("AuroraQuality"), QStringLiteral("100"));
    w->writeTextElement(QStringLiteral("AuroraFpsCap"), QStringLiteral("0"));
    w->writeTextElement(QStringLiteral("AuroraContentAspect"), QStringLiteral("0"));
    w->writeTextElement(QStringLiteral("AuroraFit"), QStringLiteral("0"));
    w->writeTextElement(QStringLiteral("AuroraSmooth"), QStringLiteral("1"));
    w->writeTextElement(QStringLiteral("AuroraZMode"), QStringLiteral("1"));
    w->writeTextElement(QStringLiteral("AuroraAlphaMode"), QStringLiteral("1"));
    w->writeTextElement(QStringLiteral("AuroraThreshold"), QStringLiteral("24"));
    w->writeTextElement(QStringLiteral("AuroraBrightness"), QStringLiteral("1.000"));
    w->writeTextElement(QStringLiteral("AuroraContrast"), fixed3(s.contrast));
    w->writeTextElement(QStringLiteral("AuroraSaturation"), fixed3(s.saturation));
    w->writeTextElement(QStringLiteral("AuroraGamma"), fixed3(s.gamma));
    w->writeEndElement();
    return nullptr;
}

IEffect* VodovaVoziro::ReadSettingIn(QXmlStreamReader* r)
{
    if (!r || r->atEnd())
        return nullptr;
    if (!IEffect::ReadSettingIn(r))
        return nullptr;
    AuroraSettings S = settingsCopy();
    bool themeAccent = false;
    bool malformed = false;
    while (!r->atEnd()) {
        if (r->isStartElement()) {
            const QString name = r->name().toString();
            if (!name.startsWith(QLatin1String("Aurora"))) {
                // Unknown or nested: skipped whole, later elements still read.
                r->skipCurrentElement();
            } else {
                const QString t = r->readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                if (r->hasError()) {
                    malformed = true;
                    break;
                }
                if (name == QLatin1String("AuroraAnimation")) {
                    S.animation = t;
                } else if (name == QLatin1String("AuroraAccent")) {
                    if (t.compare(QLatin1String("theme"), Qt::CaseInsensitive) == 0) {
                        themeAccent = true;
                    } else {
                        const QColor c(t);
                        if (c.isValid()) {
                            S.accent = c;
                            themeAccent = false;
                        }
                    }
                } else if (name == QLatin1String("AuroraBackground")) {
                    S.background = std::clamp(vududozev_effect::readIntText(t), 0, 20);
                } else if (name == QLatin1String("AuroraCount")) {
                    S.count = std::clamp(vududozev_effect::readIntText(t), 25, 300);
                } else if (name == QLatin1String("AuroraValue")) {
                    S.value = std::clamp(vududozev_effect::readIntText(t), 0, 100);
                } else if (name == QLatin1String("AuroraSpeed")) {
                    S.speed = std::clamp(vududozev_effect::readDoubleText(t), 0.1, 4.0);
                } else if (name == QLatin1String("AuroraContrast")) {
                    S.contrast = std::clamp(vududozev_effect::readDoubleText(t), 0.5, 2.0);
                } else if (name == QLatin1String("AuroraSaturation")) {
                    S.saturation = std::clamp(vududozev_effect::readDoubleText(t), 0.0, 2.0);
                } else if (name == QLatin1String("AuroraGamma")) {
                    S.gamma = std::clamp(vududozev_effect::readDoubleText(t), 0.5, 2.5);
                }
            }
            if (r->hasError()) {
                malformed = true;
                break;
            }
        } else if (r->isEndElement() && r->name() == QLatin1String("RItem")) {
            break;
        }
        r->readNext();
    }
    if (r->hasError())
        malformed = true;
    if (themeAccent) {
        const QColor c(ThemeManager::accentColor());
        if (c.isValid())
            S.accent = c;
    }
    const AuroraSettings defaults;
    S.quality = defaults.quality;
    S.fpsCap = defaults.fpsCap;
    S.contentAspect = defaults.contentAspect;
    S.fit = defaults.fit;
    S.smooth = defaults.smooth;
    S.zMode = defaults.zMode;
    S.alphaMode = defaults.alphaMode;
    S.threshold = defaults.threshold;
    S.brightness = defaults.brightness;
    updateSettings([&](AuroraSettings& s) { s = S; });
    setAnimationId(S.animation.isEmpty() ? QStringLiteral("aurora") : S.animation);
    syncPanel();
    return malformed ? nullptr : this;
}

// ---------------------------------------------------------------------------
// Settings panel

int VodovaVoziro::categoryIndex() const
{
    const int n = presetRegistry().size();
    const int index = presetIndexOf(animationId);
    if (index < 0)
        return animationId.startsWith(QLatin1String("gpu-")) ? 8 : presetCategoryIndex(0, n);
    return presetCategoryIndex(index, n);
}

QWidget* VodovaVoziro::TabWidgetUI()
{
    if (listEntry)
        return nullptr;
    if (!settingsPanel) {
        designerUi();
        syncPanel();
    }
    return settingsPanel;
}

void VodovaVoziro::designerUi()
{
    IRender::designerUi();
    buildSettingsPanel();
}

void VodovaVoziro::clearPanelPointers()
{
    countSlider = nullptr;
    valueSlider = nullptr;
    swatchButtons.clear();
    customColorButton = nullptr;
    colorLabel = nullptr;
    speedSlider = nullptr;
    backgroundCombo = nullptr;
    contrastSlider = nullptr;
    saturationSlider = nullptr;
    gammaSlider = nullptr;
}

void VodovaVoziro::buildSettingsPanel()
{
    if (!settingsPanel || !panelLayout)
        return;
    clearPanelPointers();
    QWidget* panel = settingsPanel;
    connect(panel, &QObject::destroyed, this, [this] { clearPanelPointers(); });
    const bool zh = lumensdk::isChineseLanguage();
    const int k = categoryIndex();
    const AuroraSettings S = settingsCopy();

    auto slider = [&](double lo, double hi, double v) {
        auto* s = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        s->setMinVal(lo);
        s->setMaxVal(hi);
        s->setVal(v);
        panelLayout->addWidget(s);
        return s;
    };
    if (k >= 0 && k <= 6 && stageSupportsCount) {
        countSlider = slider(25, 300, S.count);
        countSlider->setTextLabel(vududozev_effect::text(zh, vududozev_effect::kCountLabels[k].zh,
                                                         vududozev_effect::kCountLabels[k].en),
                                  0);
        connect(countSlider, &CSliderSpinbox::CSliderSpinboxChanged, this, &VodovaVoziro::onCountSliderChanged);
    }
    if (k == 7 && stageSupportsValue) {
        valueSlider = slider(0, 100, S.value);
        valueSlider->setTextLabel(vududozev_effect::text(zh, "数值", "Value"), 0);
        connect(valueSlider, &CSliderSpinbox::CSliderSpinboxChanged, this, &VodovaVoziro::onValueSliderChanged);
    }

    auto* row = new QWidget(panel);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(3);
    colorLabel = new QLabel(row);
    rowLayout->addWidget(colorLabel);
    for (const QColor& c : auroraSwatchColors()) {
        auto* b = new QPushButton(row);
        b->setFixedSize(18, 16);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(vududozev_effect::colourHexUpper(c));
        b->setStyleSheet(swatchStyleSheet(c, false));
        swatchButtons.append(b);
        rowLayout->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, c] {
            updateSettings([&](AuroraSettings& s) { s.accent = c; });
            coverDirty = true;
            updateSwatches();
        });
    }
    rowLayout->addStretch();
    panelLayout->addWidget(row);

    customColorButton = new QPushButton(panel);
    panelLayout->addWidget(customColorButton);
    connect(customColorButton, &QPushButton::clicked, this, &VodovaVoziro::pickCustomColor);

    speedSlider = slider(10, 400, S.speed * 100);
    connect(speedSlider, &CSliderSpinbox::CSliderSpinboxChanged, this, &VodovaVoziro::onSpeedSliderChanged);

    backgroundCombo = new QComboBox(panel);
    backgroundCombo->setObjectName(QStringLiteral("auroraBackgroundBox"));
    backgroundCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int i = 0; i < auroraBackgroundCount(); ++i) {
        const AuroraBackground& bg = auroraBackground(i);
        backgroundCombo->addItem(vududozev_effect::text(zh, bg.nameZh, bg.nameEn), i);
    }
    backgroundCombo->setCurrentIndex(std::clamp(S.background, 0, 20));
    panelLayout->addWidget(backgroundCombo);
    connect(backgroundCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (syncingPanel || !backgroundCombo || index < 0)
            return;
        const int v = backgroundCombo->itemData(index).toInt();
        updateSettings([&](AuroraSettings& s) { s.background = v; });
        coverDirty = true;
    });

    contrastSlider = slider(50, 200, S.contrast * 100);
    connect(contrastSlider, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        if (!syncingPanel)
            updateSettings([&](AuroraSettings& s) { s.contrast = std::clamp(v / 100.0, 0.5, 2.0); });
    });
    saturationSlider = slider(0, 200, S.saturation * 100);
    connect(saturationSlider, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        if (!syncingPanel)
            updateSettings([&](AuroraSettings& s) { s.saturation = std::clamp(v / 100.0, 0.0, 2.0); });
    });
    gammaSlider = slider(50, 250, S.gamma * 100);
    connect(gammaSlider, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        if (!syncingPanel)
            updateSettings([&](AuroraSettings& s) { s.gamma = std::clamp(v / 100.0, 0.5, 2.5); });
    });

    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, this,
            &VodovaVoziro::refreshLabels);
    refreshLabels();
    updateSwatches();
}

void VodovaVoziro::syncPanel()
{
    if (!settingsPanel || syncingPanel)
        return;
    syncingPanel = true;
    const AuroraSettings S = settingsCopy();
    if (countSlider)
        countSlider->setVal(S.count);
    if (valueSlider)
        valueSlider->setVal(S.value);
    if (speedSlider)
        speedSlider->setVal(S.speed * 100);
    if (backgroundCombo)
        backgroundCombo->setCurrentIndex(std::clamp(S.background, 0, 20));
    if (contrastSlider)
        contrastSlider->setVal(S.contrast * 100);
    if (saturationSlider)
        saturationSlider->setVal(S.saturation * 100);
    if (gammaSlider)
        gammaSlider->setVal(S.gamma * 100);
    syncingPanel = false;
    refreshLabels();
    updateSwatches();
}

void VodovaVoziro::refreshLabels()
{
    if (!settingsPanel)
        return;
    const bool zh = lumensdk::isChineseLanguage();
    const int k = categoryIndex();
    using vududozev_effect::text;
    if (countSlider)
        countSlider->setTextLabel(k >= 0 && k <= 6 ? text(zh, vududozev_effect::kCountLabels[k].zh,
                                                          vududozev_effect::kCountLabels[k].en)
                                                   : QString(),
                                  0);
    if (valueSlider)
        valueSlider->setTextLabel(text(zh, "数值", "Value"), 0);
    if (customColorButton)
        customColorButton->setText(text(zh, "自定义颜色…", "Custom color…"));
    if (colorLabel)
        colorLabel->setText(text(zh, "颜色", "Color"));
    if (speedSlider)
        speedSlider->setTextLabel(text(zh, "速度", "Speed"), 0);
    if (contrastSlider)
        contrastSlider->setTextLabel(text(zh, "对比度", "Contrast"), 0);
    if (saturationSlider)
        saturationSlider->setTextLabel(text(zh, "饱和度", "Saturation"), 0);
    if (gammaSlider)
        gammaSlider->setTextLabel(QStringLiteral("Gamma"), 0);
    if (backgroundCombo) {
        for (int i = 0; i < backgroundCombo->count(); ++i) {
            const AuroraBackground& bg = auroraBackground(backgroundCombo->itemData(i).toInt());
            backgroundCombo->setItemText(i, text(zh, bg.nameZh, bg.nameEn));
        }
    }
}

void VodovaVoziro::updateSwatches()
{
    const AuroraSettings S = settingsCopy();
    const QList<QColor> colours = auroraSwatchColors();
    for (int i = 0; i < swatchButtons.size() && i < colours.size(); ++i)
        swatchButtons.at(i)->setStyleSheet(swatchStyleSheet(colours.at(i), colours.at(i) == S.accent));
    if (customColorButton)
        customColorButton->setToolTip(vududozev_effect::colourHexUpper(S.accent));
}

QString VodovaVoziro::swatchStyleSheet(const QColor& c, bool selected)
{
    return QStringLiteral("QPushButton{background:%1;border:%2;border-radius:3px;padding:0;}"
                          "QPushButton:hover{border:2px solid #ffffff;}")
        .arg(c.name(), selected ? QStringLiteral("2px solid #ffffff") : QStringLiteral("1px solid #555555"));
}

void VodovaVoziro::onCountSliderChanged(double v)
{
    if (!syncingPanel)
        updateSettings([&](AuroraSettings& s) { s.count = std::clamp(int(v), 25, 300); });
}

void VodovaVoziro::onValueSliderChanged(double v)
{
    if (!syncingPanel)
        updateSettings([&](AuroraSettings& s) { s.value = std::clamp(int(v), 0, 100); });
}

void VodovaVoziro::onSpeedSliderChanged(double v)
{
    if (!syncingPanel)
        updateSettings([&](AuroraSettings& s) { s.speed = std::clamp(v / 100.0, 0.1, 4.0); });
}

void VodovaVoziro::pickCustomColor()
{
    const AuroraSettings S = settingsCopy();
    const QString title = vududozev_effect::text(lumensdk::isChineseLanguage(), "特效颜色", "Effect color");
    QColor chosen;
    if (ColorDialog dialog = vududozev_effect::g_colorDialog.load())
        chosen = dialog(S.accent, settingsPanel, title);
    else
        chosen = QColorDialog::getColor(S.accent, settingsPanel, title);
    if (!chosen.isValid())
        return;
    updateSettings([&](AuroraSettings& s) { s.accent = chosen; });
    coverDirty = true;
    updateSwatches();
}
