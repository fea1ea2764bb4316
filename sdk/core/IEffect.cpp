#include "IEffect.h"

#include "IEffectSliders.h"
#include "PluginInterfaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#if __has_include("CommonPostProcess.h")
#include "CommonPostProcess.h"
#else
namespace lumensdk {
LUMENKIT_EXPORT bool hasCommonFx(const CommonFxSettings& s);
LUMENKIT_EXPORT void applyCommonPostProcess(int*** buffer, int x, int y, int z,
                                            const CommonFxSettings& s, qint64 epochMs);
} // namespace lumensdk
#endif

#include <algorithm>

namespace {

std::atomic<bool> g_effectsAppClosing{false};
std::atomic<IEffect::EpochClock> g_epochClock{nullptr};
std::atomic<IEffect::MapDialogOpener> g_mapDialogOpener{nullptr};
std::atomic<IEffect::MapFormStyleSheet> g_mapFormStyleSheet{nullptr};

void setTriple(double* dst, const double* src)
{
    std::copy(src, src + 3, dst);
}

} // namespace

std::atomic<bool>& effectsAppClosing()
{
    return g_effectsAppClosing;
}

// ---------------------------------------------------------------------------
// Construction and destruction

IEffect::IEffect()
    : RType(0)
    , sizeX(0)
    , sizeY(0)
    , sizeZ(0)
    , MapSize{100.0, 100.0, 100.0}
    , MapRotation{0.0, 0.0, 0.0}
    , MapTileCount(1)
    , MapTilePos{0.0, 0.0, 0.0}
    , MapTileSize{100.0, 100.0, 100.0}
    , MapTileOffset{0.0, 0.0, 0.0}
    , MapTileMode(0)
    , MapMirrorMode(0)
    , MapUnitMode(0)
    , MapRotationMode{0, 0, 0}
    , MapRotationAA(0)
    , layerBuffer(nullptr)
    , spareFlag(false)
    , clearPending(false)
    , spareInt(0)
    , opacity(255)
    , outBrightness(255)
    , settingsPanel(nullptr)
    , mapButton(nullptr)
    , panelLayout(nullptr)
    , opacityControl(nullptr)
    , mapDialog(nullptr)
    , mapPosSlider{nullptr, nullptr, nullptr}
    , CommonBlur(0)
    , CommonBrightnessMap(0)
    , CommonColorCorrection(0)
    , CommonKaleidoscope(0)
    , CommonQuantize(0)
    , CommonStyle(0)
    , CommonMirror(0)
    , CommonExchange(0)
    , LayerBlendMode(0)
    , previewHostInterface(nullptr)
    , m_lifetime(new QObject)
{
}

IEffect::~IEffect()
{
    // Everything that could call back into this effect ends here: handlers
    // bound to the lifetime guard (panel, map button, map dialog) and the
    // stored connections whose receivers may outlive the effect.
    delete m_lifetime;
    m_lifetime = nullptr;
    QObject::disconnect(languageConnection);
    QObject::disconnect(stackChangeConnection);
    QObject::disconnect(tabChangeConnection);
    QObject::disconnect(m_mapDialogDestroyed);
    // A dialog that edits this effect is of no use without it (IVRender and
    // derived effects leave it alive); at application exit everything is
    // torn down anyway.
    if (mapDialog && !effectsAppClosing()) {
        QDialog* dialog = mapDialog;
        mapDialog = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

QObject* IEffect::lifetimeGuard() const
{
    return m_lifetime;
}

// ---------------------------------------------------------------------------
// Settings protocol

IEffect::SettingsLock IEffect::lockSettings() const
{
    return SettingsLock(m_settingsMutex);
}

lumensdk::CommonFxSettings IEffect::commonFxSettingsLocked() const
{
    lumensdk::CommonFxSettings s;
    s.CommonBlur = CommonBlur;
    s.CommonBrightnessMap = CommonBrightnessMap;
    s.CommonColorCorrection = CommonColorCorrection;
    // Unshared, so a render task owns its texts outright.
    s.CommonColorSwap = unsharedCopy(CommonColorSwap);
    s.CommonColorMask = unsharedCopy(CommonColorMask);
    s.CommonKaleidoscope = CommonKaleidoscope;
    s.CommonQuantize = CommonQuantize;
    s.CommonStyle = CommonStyle;
    s.CommonMirror = CommonMirror;
    s.CommonExchange = CommonExchange;
    s.mapPosition = mapPosTransform;
    setTriple(s.MapSize, MapSize);
    setTriple(s.MapRotation, MapRotation);
    s.MapTileCount = MapTileCount;
    setTriple(s.MapTilePos, MapTilePos);
    setTriple(s.MapTileSize, MapTileSize);
    setTriple(s.MapTileOffset, MapTileOffset);
    s.MapTileMode = MapTileMode;
    s.MapMirrorMode = MapMirrorMode;
    s.MapUnitMode = MapUnitMode;
    std::copy(MapRotationMode, MapRotationMode + 3, s.MapRotationMode);
    s.MapRotationAA = MapRotationAA;
    return s;
}

lumensdk::CommonFxSettings IEffect::commonFxSettings() const
{
    SettingsLock lock = lockSettings();
    return commonFxSettingsLocked();
}

void IEffect::setCommonFxSettings(const lumensdk::CommonFxSettings& s)
{
    SettingsLock lock = lockSettings();
    CommonBlur = s.CommonBlur;
    CommonBrightnessMap = s.CommonBrightnessMap;
    CommonColorCorrection = s.CommonColorCorrection;
    CommonColorSwap = s.CommonColorSwap;
    CommonColorMask = s.CommonColorMask;
    CommonKaleidoscope = s.CommonKaleidoscope;
    CommonQuantize = s.CommonQuantize;
    CommonStyle = s.CommonStyle;
    CommonMirror = s.CommonMirror;
    CommonExchange = s.CommonExchange;
    mapPosTransform = s.mapPosition;
    mapPos = s.mapPosition;
    setTriple(MapSize, s.MapSize);
    setTriple(MapRotation, s.MapRotation);
    MapTileCount = s.MapTileCount;
    setTriple(MapTilePos, s.MapTilePos);
    setTriple(MapTileSize, s.MapTileSize);
    setTriple(MapTileOffset, s.MapTileOffset);
    MapTileMode = s.MapTileMode;
    MapMirrorMode = s.MapMirrorMode;
    MapUnitMode = s.MapUnitMode;
    std::copy(s.MapRotationMode, s.MapRotationMode + 3, MapRotationMode);
    MapRotationAA = s.MapRotationAA;
}

QString IEffect::unsharedCopy(const QString& text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

void IEffect::requestBufferClear()
{
    SettingsLock lock = lockSettings();
    clearPending = true;
}

void IEffect::setEpochClock(EpochClock clock)
{
    g_epochClock.store(clock);
}

qint64 IEffect::epochMs()
{
    if (EpochClock clock = g_epochClock.load())
        return clock();
    return QDateTime::currentMSecsSinceEpoch();
}

// ---------------------------------------------------------------------------
// Virtual operations

QString IEffect::effectId()
{
    SettingsLock lock = lockSettings();
    return QStringLiteral("legacy.") + QString::number(RType);
}

QString IEffect::title()
{
    return effectTitle();
}

bool IEffect::RenderFrame()
{
    SettingsLock lock = lockSettings();
    if (!layerBuffer)
        return false;
    if (clearPending) {
        for (int z = 0; z < sizeZ; ++z) {
            for (int y = 0; y < sizeY; ++y) {
                int* row = layerBuffer[z][y];
                for (int x = 0; x < sizeX; ++x) {
                    if (row[sizeX + x] != 0)
                        row[x] = 0;
                }
            }
        }
        clearPending = false;
    }
    return true;
}

void IEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    SettingsLock lock = lockSettings();
    layerBuffer = buffer;
    sizeX = x;
    sizeY = y;
    sizeZ = z;
}

int IEffect::getRType()
{
    SettingsLock lock = lockSettings();
    return RType;
}

void IEffect::setRType(int type)
{
    SettingsLock lock = lockSettings();
    RType = type;
}

void IEffect::setPosition(int x, int y, int z)
{
    const int coords[3] = {x, y, z};
    bool pixels = false;
    int sizes[3] = {1, 1, 1};
    {
        SettingsLock lock = lockSettings();
        mapPos = QVector3D(float(x), float(y), float(z));
        mapPosTransform = mapPos;
        pixels = MapUnitMode == 1;
        sizes[0] = std::max(sizeX, 1);
        sizes[1] = std::max(sizeY, 1);
        sizes[2] = std::max(sizeZ, 1);
    }
    // Widgets are touched outside the lock: their handlers may write settings.
    for (int axis = 0; axis < 3; ++axis) {
        if (!mapPosSlider[axis])
            continue;
        const double value = pixels ? double(coords[axis])
                                    : double(coords[axis]) * 100.0 / double(sizes[axis]);
        lumensdk_effect::setSliderValue(mapPosSlider[axis], value, true);
    }
}

QVector3D IEffect::mapPosition()
{
    SettingsLock lock = lockSettings();
    return mapPos;
}

QWidget* IEffect::TabWidgetUI()
{
    return settingsPanel;
}

int IEffect::Opacity()
{
    SettingsLock lock = lockSettings();
    return opacity;
}

void IEffect::setOpacity(int value)
{
    {
        SettingsLock lock = lockSettings();
        opacity = value;
    }
    if (opacityControl)
        lumensdk_effect::setSliderValue(opacityControl, value, false);
}

int IEffect::outputBrightness() const
{
    SettingsLock lock = lockSettings();
    return outBrightness;
}

void IEffect::setOutputBrightness(int value)
{
    SettingsLock lock = lockSettings();
    outBrightness = std::clamp(value, 0, 255);
}

QVector3D IEffect::layoutMatrix()
{
    SettingsLock lock = lockSettings();
    return QVector3D(float(sizeX), float(sizeY), float(sizeZ));
}

void IEffect::AnimateReset()
{
}

QPushButton* IEffect::MapButton()
{
    return mapButton;
}

void IEffect::applyCommonPostProcess()
{
    int*** buffer = nullptr;
    int x = 0;
    int y = 0;
    int z = 0;
    lumensdk::CommonFxSettings s;
    {
        SettingsLock lock = lockSettings();
        buffer = layerBuffer;
        x = sizeX;
        y = sizeY;
        z = sizeZ;
        s = commonFxSettingsLocked();
    }
    if (!buffer || x <= 0 || y <= 0 || z <= 0 || !lumensdk::hasCommonFx(s))
        return;
    lumensdk::applyCommonPostProcess(buffer, x, y, z, s, epochMs());
}

// ---------------------------------------------------------------------------
// Common effects

bool IEffect::hasCommonFx() const
{
    return lumensdk::hasCommonFx(commonFxSettings());
}

void IEffect::resetCommonFx()
{
    SettingsLock lock = lockSettings();
    CommonBlur = 0;
    CommonBrightnessMap = 0;
    CommonColorCorrection = 0;
    CommonKaleidoscope = 0;
    CommonQuantize = 0;
    CommonStyle = 0;
    CommonMirror = 0;
    CommonExchange = 0;
    CommonColorSwap.clear();
    CommonColorMask.clear();
}

void IEffect::copyCommonSettingsTo(IEffect* target) const
{
    if (!target)
        return;
    const bool trace = qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS");
    const void* self = this;
    if (trace)
        qDebug() << "IEffect::copyCommonSettingsTo begin" << self << static_cast<void*>(target);

    // Copy out under the source's lock, write under the target's: never both
    // at once, so two copies in opposite directions cannot deadlock.
    lumensdk::CommonFxSettings s;
    int blend = 0;
    int alpha = 0;
    {
        SettingsLock lock = lockSettings();
        s = commonFxSettingsLocked();
        s.mapPosition = mapPos;
        blend = LayerBlendMode;
        alpha = opacity;
    }
    {
        SettingsLock lock = target->lockSettings();
        target->CommonBlur = s.CommonBlur;
        target->CommonBrightnessMap = s.CommonBrightnessMap;
        target->CommonColorCorrection = s.CommonColorCorrection;
        target->CommonColorSwap = s.CommonColorSwap;
        target->CommonColorMask = s.CommonColorMask;
        target->CommonKaleidoscope = s.CommonKaleidoscope;
        target->CommonQuantize = s.CommonQuantize;
        target->CommonStyle = s.CommonStyle;
        target->CommonMirror = s.CommonMirror;
        target->CommonExchange = s.CommonExchange;
        target->LayerBlendMode = blend;
    }

    if (trace)
        qDebug() << "IEffect::copyCommonSettingsTo before opacity" << self;
    target->setOpacity(alpha);
    target->setOutputBrightness(outputBrightness());

    if (trace)
        qDebug() << "IEffect::copyCommonSettingsTo before map fields";
    {
        SettingsLock lock = target->lockSettings();
        target->mapPos = s.mapPosition;
        target->mapPosTransform = s.mapPosition;
        setTriple(target->MapSize, s.MapSize);
        setTriple(target->MapRotation, s.MapRotation);
        target->MapTileCount = s.MapTileCount;
        setTriple(target->MapTilePos, s.MapTilePos);
        setTriple(target->MapTileSize, s.MapTileSize);
        setTriple(target->MapTileOffset, s.MapTileOffset);
        target->MapTileMode = s.MapTileMode;
        target->MapMirrorMode = s.MapMirrorMode;
        target->MapUnitMode = s.MapUnitMode;
        std::copy(s.MapRotationMode, s.MapRotationMode + 3, target->MapRotationMode);
        target->MapRotationAA = s.MapRotationAA;
    }
    if (trace)
        qDebug() << "IEffect::copyCommonSettingsTo end" << self;
}

QString IEffect::commonFxSummary(bool chinese) const
{
    const lumensdk::CommonFxSettings s = commonFxSettings();
    const QString none = chinese ? QStringLiteral("无效果") : QStringLiteral("None");
    if (!lumensdk::hasCommonFx(s))
        return none;

    struct Label
    {
        bool on;
        const char* zh;
        const char* en;
    };
    const Label labels[] = {
        {s.CommonBlur != 0, "模糊/锐化", "Blur/Sharpen"},
        {s.CommonBrightnessMap != 0, "亮度图", "Brightness Map"},
        {s.CommonColorCorrection != 0, "色彩校正", "Color Correction"},
        {!s.CommonColorSwap.isEmpty(), "颜色对换", "Color Swap"},
        {!s.CommonColorMask.isEmpty(), "综合色罩", "Color Mask"},
        {s.CommonKaleidoscope > 0, "万花筒", "Kaleidoscope"},
        {s.CommonQuantize > 0, "量化", "Quantize"},
        {s.CommonStyle != 0, "风格", "Style"},
        {s.CommonMirror != 0 || s.CommonExchange != 0, "变形", "Transform"},
    };
    QStringList active;
    for (const Label& label : labels) {
        if (label.on)
            active << QString::fromUtf8(chinese ? label.zh : label.en);
    }
    return active.isEmpty() ? none : active.join(QStringLiteral(" / "));
}

// ---------------------------------------------------------------------------
// Map dialog and preview host

void IEffect::setMapDialogOpener(MapDialogOpener opener)
{
    g_mapDialogOpener.store(opener);
}

IEffect::MapDialogOpener IEffect::mapDialogOpener()
{
    return g_mapDialogOpener.load();
}

void IEffect::setMapFormStyleSheetProvider(MapFormStyleSheet provider)
{
    g_mapFormStyleSheet.store(provider);
}

void IEffect::setMapPreviewRender(QObject* host)
{
    previewHost = host;
    previewHostInterface = dynamic_cast<IMapPreviewHost*>(host);
}

void IEffect::detachMapPreviewUi()
{
    QObject::disconnect(stackChangeConnection);
    QObject::disconnect(tabChangeConnection);
    stackChangeConnection = QMetaObject::Connection();
    tabChangeConnection = QMetaObject::Connection();
    previewHost = nullptr;
    previewHostInterface = nullptr;
    mapPosSlider[0] = mapPosSlider[1] = mapPosSlider[2] = nullptr;
    if (mapDialog) {
        // The old dialog dies on a later event-loop pass; its clean-up must
        // not clear a dialog built in the meantime.
        QObject::disconnect(m_mapDialogDestroyed);
        m_mapDialogDestroyed = QMetaObject::Connection();
        QDialog* dialog = mapDialog;
        mapDialog = nullptr;
        dialog->deleteLater();
    }
}

void IEffect::ApplyMapFormThemeStyles()
{
    if (mapDialog) {
        if (MapFormStyleSheet provider = g_mapFormStyleSheet.load())
            mapDialog->setStyleSheet(provider());
    }
    // Panels that style their own controls from the theme's colours follow
    // it through this notice (see followThemeChanges).
    if (settingsPanel) {
        QEvent notice(QEvent::ThemeChange);
        QCoreApplication::sendEvent(settingsPanel, &notice);
    }
}

void IEffect::adoptMapDialog(QDialog* dialog)
{
    QObject::disconnect(m_mapDialogDestroyed);
    m_mapDialogDestroyed = QMetaObject::Connection();
    mapDialog = dialog;
    if (!dialog)
        return;
    m_mapDialogDestroyed = QObject::connect(
        dialog, &QObject::destroyed, m_lifetime,
        [this](QObject* gone) { onMapDialogDestroyed(gone); }, Qt::DirectConnection);
}

void IEffect::onMapDialogDestroyed(QObject* dialog)
{
    if (dialog != mapDialog)
        return;
    m_mapDialogDestroyed = QMetaObject::Connection();
    mapDialog = nullptr;
    mapPosSlider[0] = mapPosSlider[1] = mapPosSlider[2] = nullptr;
    QObject::disconnect(stackChangeConnection);
    QObject::disconnect(tabChangeConnection);
    stackChangeConnection = QMetaObject::Connection();
    tabChangeConnection = QMetaObject::Connection();
    previewHost = nullptr;
    previewHostInterface = nullptr;
}
