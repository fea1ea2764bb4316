#include "MapForm.h"

#include "CSliderSpinbox.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "MapPreviewWidget.h"
#include "PluginInterfaces.h"
#include "ThemeManager.h"
#include "WindowChrome.h"
#include "WindowOwner.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Revudazede", text);
}

// The untranslated text a widget of the dialog shows, kept so a language
// switch translates it again while the dialog is open.
const char kSourceText[] = "mapFormSourceText";
const char kSourceTip[] = "mapFormSourceTip";
constexpr int kSourceItemRole = Qt::UserRole + 41;

QString trKept(QObject* o, const char* text)
{
    o->setProperty(kSourceText, QByteArray(text));
    return tr(text);
}

void setTipKept(QWidget* w, const char* text)
{
    w->setProperty(kSourceTip, QByteArray(text));
    w->setToolTip(tr(text));
}

void addItemKept(QComboBox* box, const char* text, const QVariant& data = QVariant())
{
    box->addItem(tr(text), data);
    box->setItemData(box->count() - 1, QByteArray(text), kSourceItemRole);
}

// Object names of the unit-dependent sliders and the unit buttons; the unit
// step finds them by these names.
const char* const kPosNames[3] = {"mapOffsetXSlider", "mapOffsetYSlider", "mapOffsetZSlider"};
const char* const kSizeNames[3] = {"mapSizeXSlider", "mapSizeYSlider", "mapSizeZSlider"};
const char* const kTilePosNames[3] = {"mapTilePosXSlider", "mapTilePosYSlider", "mapTilePosZSlider"};
const char* const kTileSizeNames[3] = {"mapTileSizeXSlider", "mapTileSizeYSlider", "mapTileSizeZSlider"};
const char* const kTileOffsetNames[3] = {"mapTileOffsetXSlider", "mapTileOffsetYSlider",
                                         "mapTileOffsetZSlider"};
const char kTileCountName[] = "mapTileCountSlider";
const char kPercentButtonName[] = "mapPercentUnitButton";
const char kPixelButtonName[] = "mapPixelUnitButton";
const char kAxisLetters[3] = {'X', 'Y', 'Z'};

double limit(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

// Half-way cases go towards plus infinity, as the drag arithmetic wants.
double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// A slider value as a whole number, toward zero, kept inside int.
long long truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<long long>(std::trunc(limit(v, -2.0e9, 2.0e9)));
}

// How far a picture of size p percent may leave the centre, in map sizes.
double reach(double percent)
{
    const double share = percent / 100.0;
    return share > 0.01 ? 1.5 - 0.5 * share : 1.495;
}

class MapForm;
void showMapSettingsDialog(MapForm* form);
void applyMapUnitMode(IEffect* effect);

// The dialog with the widgets its handlers work on. Handlers run only while
// the effect lives and still holds this dialog: a dialog that was detached
// (and waits for its deletion) edits nothing.
class MapForm : public QDialog
{
public:
    explicit MapForm(IEffect* owner)
        : effect(owner)
        , guard(owner->lifetimeGuard())
    {
    }

    bool live() const { return guard && effect->mapDialog == this; }

    IEffect* const effect;
    const QPointer<QObject> guard;
    MapPreviewWidget* preview = nullptr;
    MapPreviewRefreshRelay* relay = nullptr;
    CSliderSpinbox* pos[3] = {};
    CSliderSpinbox* size[3] = {};
    CSliderSpinbox* rotation[3] = {};
    CSliderSpinbox* tileCount = nullptr;
    CSliderSpinbox* tilePos[3] = {};
    CSliderSpinbox* tileSize[3] = {};
    CSliderSpinbox* tileOffset[3] = {};
    QComboBox* placement = nullptr;
    QComboBox* mirror = nullptr;
    QComboBox* rotationMode[3] = {};
    QComboBox* antiAliasing = nullptr;
    QComboBox* region = nullptr;
    QComboBox* tileMode = nullptr;

    // The dialog's sheet leaves the slider rows' spin boxes to the style,
    // which would draw them white whatever the theme (a style sheet stops
    // palettes from reaching children); they get their own small sheet in
    // the theme's input colours.
    void applyInputStyle()
    {
        const QString sheet =
            QStringLiteral("QAbstractSpinBox{background-color:%1; color:%2; border:1px solid %3; "
                           "border-radius:4px; padding:1px 3px; selection-background-color:%4; "
                           "selection-color:%5;}")
                .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                     ThemeManager::inputBorderColor(), ThemeManager::accentColor(),
                     ThemeManager::accentForegroundColor());
        for (QAbstractSpinBox* spin : findChildren<QAbstractSpinBox*>()) {
            if (spin->styleSheet() != sheet)
                spin->setStyleSheet(sheet);
        }
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange && !restyling) {
            restyling = true;
            // A theme switch re-styles every top-level window; this one
            // carries a sheet of its own built from the theme colours.
            if (ThemeManager::isApplyingTheme()) {
                const QString sheet = lumensdk::mapFormStyleSheet();
                if (sheet != styleSheet())
                    setStyleSheet(sheet);
            }
            applyInputStyle();
            restyling = false;
        }
        return QDialog::event(e);
    }

private:
    bool restyling = false;
};

MapForm* formOf(IEffect* effect)
{
    return effect ? dynamic_cast<MapForm*>(effect->mapDialog) : nullptr;
}

void refreshPreview(MapForm* form)
{
    lumensdk::refreshMapPreview(form->effect, form->preview);
}

// Layer-buffer size of an axis as stored, and at least 1 for conversions.
int storedSize(IEffect* effect, int axis)
{
    const QVector3D m = effect->layoutMatrix();
    return int(axis == 0 ? m.x() : axis == 1 ? m.y() : m.z());
}

int cells(IEffect* effect, int axis)
{
    return std::max(storedSize(effect, axis), 1);
}

bool pixelMode(IEffect* effect)
{
    IEffect::SettingsLock lock = effect->lockSettings();
    return effect->MapUnitMode == 1;
}

int boxValue(const QComboBox* box)
{
    const QVariant data = box->currentData();
    return data.isValid() ? data.toInt() : box->currentIndex();
}

// The item carrying value as data, else the value as an index, limited to
// the box.
int indexForValue(const QComboBox* box, int value)
{
    const int found = box->findData(value);
    if (found >= 0)
        return found;
    return std::max(0, std::min(value, box->count() - 1));
}

int limitedIndex(const QComboBox* box, int value)
{
    return std::max(0, std::min(value, box->count() - 1));
}

// Range and value of a slider without running its handler.
void setSliderQuietly(CSliderSpinbox* slider, double minimum, double maximum, double value)
{
    const bool wasBlocked = slider->blockSignals(true);
    slider->setMinVal(minimum);
    slider->setMaxVal(maximum);
    const double v = limit(value, minimum, maximum);
    // The control skips a value equal to the one it holds and would leave
    // its handle where the old range put it.
    slider->setVal(v + 1.0);
    slider->setVal(v);
    slider->blockSignals(wasBlocked);
}

// ---------------------------------------------------------------------------
// Unit mode

void applyMapUnitMode(IEffect* effect)
{
    QDialog* dialog = effect ? effect->mapDialog : nullptr;
    if (!dialog)
        return;
    auto find = [dialog](const char* name) {
        return dialog->findChild<CSliderSpinbox*>(QLatin1String(name));
    };
    CSliderSpinbox* pos[3];
    CSliderSpinbox* size[3];
    CSliderSpinbox* tilePos[3];
    CSliderSpinbox* tileSize[3];
    CSliderSpinbox* tileOffset[3];
    for (int a = 0; a < 3; ++a) {
        pos[a] = find(kPosNames[a]);
        size[a] = find(kSizeNames[a]);
        tilePos[a] = find(kTilePosNames[a]);
        tileSize[a] = find(kTileSizeNames[a]);
        tileOffset[a] = find(kTileOffsetNames[a]);
        if (!pos[a] || !size[a] || !tilePos[a] || !tileSize[a] || !tileOffset[a])
            return;
    }

    double mapSize[3];
    double tileSizes[3];
    double tilePositions[3];
    double tileOffsets[3];
    bool pixels = false;
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        pixels = effect->MapUnitMode == 1;
        std::copy(effect->MapSize, effect->MapSize + 3, mapSize);
        std::copy(effect->MapTileSize, effect->MapTileSize + 3, tileSizes);
        std::copy(effect->MapTilePos, effect->MapTilePos + 3, tilePositions);
        std::copy(effect->MapTileOffset, effect->MapTileOffset + 3, tileOffsets);
    }
    // Read through the virtual accessor: an effect may keep its own position.
    const QVector3D position = effect->mapPosition();

    if (auto* percent = dialog->findChild<QPushButton*>(QLatin1String(kPercentButtonName)))
        percent->setChecked(!pixels);
    if (auto* pixel = dialog->findChild<QPushButton*>(QLatin1String(kPixelButtonName)))
        pixel->setChecked(pixels);

    const bool chinese = lumensdk::isChineseLanguage();
    const QString unit = pixels ? (chinese ? QStringLiteral("(像素):") : QStringLiteral("(px):"))
                                : QStringLiteral("(%):");
    const QString posPattern = chinese ? QStringLiteral("位置 %1%2") : QStringLiteral("Pos %1%2");
    const QString sizePattern = chinese ? QStringLiteral("大小 %1%2") : QStringLiteral("Size %1%2");
    const QString offsetPattern = chinese ? QStringLiteral("偏移 %1%2") : QStringLiteral("Offset %1%2");

    for (int a = 0; a < 3; ++a) {
        const QChar letter = QLatin1Char(kAxisLetters[a]);
        pos[a]->setTextLabel(posPattern.arg(letter).arg(unit), 0);
        size[a]->setTextLabel(sizePattern.arg(letter).arg(unit), 0);
        tilePos[a]->setTextLabel(posPattern.arg(letter).arg(unit), 0);
        tileSize[a]->setTextLabel(sizePattern.arg(letter).arg(unit), 0);
        tileOffset[a]->setTextLabel(offsetPattern.arg(letter).arg(unit), 0);

        const int stored = storedSize(effect, a);
        const double s = std::max(stored, 1);
        const double p = a == 0 ? position.x() : a == 1 ? position.y() : position.z();
        const double posReach = reach(mapSize[a]);
        const double tileReach = reach(tileSizes[a]);
        if (pixels) {
            setSliderQuietly(pos[a], -posReach * s, posReach * s, p);
            setSliderQuietly(size[a], 1, stored, std::max(1.0, mapSize[a] * s / 100.0));
            setSliderQuietly(tilePos[a], -tileReach * s, tileReach * s, tilePositions[a]);
            setSliderQuietly(tileSize[a], 1, stored, std::max(1.0, tileSizes[a] * s / 100.0));
            setSliderQuietly(tileOffset[a], -stored, stored, tileOffsets[a]);
        } else {
            setSliderQuietly(pos[a], -posReach * 100.0, posReach * 100.0, p * 100.0 / s);
            setSliderQuietly(size[a], 1, 100, mapSize[a]);
            setSliderQuietly(tilePos[a], -tileReach * 100.0, tileReach * 100.0, tilePositions[a] * 100.0 / s);
            setSliderQuietly(tileSize[a], 1, 100, tileSizes[a]);
            setSliderQuietly(tileOffset[a], -100, 100, tileOffsets[a] * 100.0 / s);
        }
    }
}

// ---------------------------------------------------------------------------
// Handlers

void storeMapPos(MapForm* f, int axis, double v)
{
    IEffect* e = f->effect;
    long long n = truncated(v);
    const int s = cells(e, axis);
    {
        IEffect::SettingsLock lock = e->lockSettings();
        if (e->MapUnitMode != 1)
            n = n * s / 100;
        e->mapPos[axis] = float(n);
        e->mapPosTransform[axis] = float(n);
        e->clearPending = true;
    }
    refreshPreview(f);
}

// Size sliders of the Mapping and Flat groups: percent of the layer buffer.
void storeSize(MapForm* f, double* triple, int axis, double v)
{
    IEffect* e = f->effect;
    const int s = cells(e, axis);
    {
        IEffect::SettingsLock lock = e->lockSettings();
        double percent = e->MapUnitMode == 1 ? v * 100.0 / s : v;
        triple[axis] = limit(percent, 0.01, 100.0);
        e->clearPending = true;
    }
    applyMapUnitMode(e);
    if (axis < 2)
        refreshPreview(f);
}

// Tile position and offset: cells, converted from percent without truncation.
void storeCells(MapForm* f, double* triple, int axis, double v)
{
    IEffect* e = f->effect;
    const int s = cells(e, axis);
    {
        IEffect::SettingsLock lock = e->lockSettings();
        triple[axis] = e->MapUnitMode == 1 ? v : v * s / 100.0;
        e->clearPending = true;
    }
    if (axis < 2)
        refreshPreview(f);
}

void storeTileCount(MapForm* f, double v)
{
    IEffect* e = f->effect;
    const long long n = truncated(v);
    bool startTiling = false;
    {
        IEffect::SettingsLock lock = e->lockSettings();
        if (n < 2) {
            e->MapTileCount = 1;
        } else {
            e->MapTileCount = int(std::min<long long>(n, 1000000));
            if (e->MapTileMode == 0) {
                e->MapTileMode = 1;
                startTiling = true;
            }
        }
        e->clearPending = true;
    }
    if (startTiling) {
        int index = f->tileMode->findData(1);
        if (index < 0)
            index = f->tileMode->count() > 1 ? 1 : 0;
        f->tileMode->setCurrentIndex(index);
    }
    refreshPreview(f);
}

void applyPlacementPreset(MapForm* f, int index)
{
    IEffect* e = f->effect;
    {
        IEffect::SettingsLock lock = e->lockSettings();
        const double x = e->sizeX;
        const double y = e->sizeY;
        QVector3D p = e->mapPos;
        double* s = e->MapSize;
        switch (index) {
        case 1: p = QVector3D(float(-x * 0.5), 0.f, p.z()); s[0] = 50; s[1] = 100; break;
        case 2: p = QVector3D(float(x * 0.5), 0.f, p.z()); s[0] = 50; s[1] = 100; break;
        case 3: p = QVector3D(0.f, float(-y * 0.5), p.z()); s[0] = 100; s[1] = 50; break;
        case 4: p = QVector3D(0.f, float(y * 0.5), p.z()); s[0] = 100; s[1] = 50; break;
        case 5: p = QVector3D(0.f, 0.f, p.z()); s[0] = 50; s[1] = 50; break;
        default: p = QVector3D(0.f, 0.f, 0.f); s[0] = s[1] = s[2] = 100; break;
        }
        e->mapPos = p;
        e->mapPosTransform = p;
        e->clearPending = true;
    }
    applyMapUnitMode(e);
    refreshPreview(f);
}

void applyRegionPreset(MapForm* f, int index)
{
    IEffect* e = f->effect;
    {
        IEffect::SettingsLock lock = e->lockSettings();
        const double x = e->sizeX;
        const double y = e->sizeY;
        double* pos = e->MapTilePos;
        double* size = e->MapTileSize;
        std::fill(pos, pos + 3, 0.0);
        std::fill(size, size + 3, 100.0);
        switch (index) {
        case 1: size[0] = 50; pos[0] = -x * 0.5; break;
        case 2: size[0] = 50; pos[0] = x * 0.5; break;
        case 3: size[1] = 50; pos[1] = -y * 0.5; break;
        case 4: size[1] = 50; pos[1] = y * 0.5; break;
        case 5: size[0] = size[1] = 50; break;
        default: break;
        }
        e->clearPending = true;
    }
    applyMapUnitMode(e);
    refreshPreview(f);
}

void setUnitMode(MapForm* f, int mode)
{
    {
        IEffect::SettingsLock lock = f->effect->lockSettings();
        f->effect->MapUnitMode = mode;
    }
    applyMapUnitMode(f->effect);
    refreshPreview(f);
}

// 100 % or the whole buffer, as the current unit writes it.
double fullSize(MapForm* f, int axis)
{
    return pixelMode(f->effect) ? double(cells(f->effect, axis)) : 100.0;
}

void fullSizeTool(MapForm* f)
{
    f->pos[0]->setVal(0);
    f->pos[1]->setVal(0);
    for (int axis : {2, 0, 1})
        f->size[axis]->setVal(fullSize(f, axis));
}

void restoreDefaults(MapForm* f)
{
    for (CSliderSpinbox* s : f->pos)
        s->setVal(0);
    for (int a = 0; a < 3; ++a)
        f->size[a]->setVal(fullSize(f, a));
    for (CSliderSpinbox* s : f->rotation)
        s->setVal(0);
    f->tileCount->setVal(1);
    for (CSliderSpinbox* s : f->tilePos)
        s->setVal(0);
    for (int a = 0; a < 3; ++a)
        f->tileSize[a]->setVal(fullSize(f, a));
    for (CSliderSpinbox* s : f->tileOffset)
        s->setVal(0);
    // The preset boxes answer the user's pick (activated); a change by code
    // runs their preset here.
    f->placement->setCurrentIndex(0);
    applyPlacementPreset(f, 0);
    f->mirror->setCurrentIndex(indexForValue(f->mirror, 0));
    for (QComboBox* box : f->rotationMode)
        box->setCurrentIndex(0);
    f->antiAliasing->setCurrentIndex(0);
    f->region->setCurrentIndex(0);
    applyRegionPreset(f, 0);
    f->tileMode->setCurrentIndex(indexForValue(f->tileMode, 0));
    setUnitMode(f, 0);
}

// The user drags a layer's rectangle in the preview.
void onMapPreviewDragged(MapForm* f, IEffect* layer, double left, double top, double width, double height)
{
    IEffect* e = f->effect;
    IEffect* target = e;
    if (layer && layer != e) {
        QObject* hostObject = e->previewHost.data();
        if (!hostObject)
            hostObject = lumensdk::findPreviewHost(e->TabWidgetUI());
        auto* host = hostObject ? dynamic_cast<IMapPreviewHost*>(hostObject) : nullptr;
        bool inStack = false;
        if (host) {
            for (int i = 0; i < host->layerCount() && !inStack; ++i)
                inStack = host->layerAt(i) == layer;
        }
        if (!inStack) {
            refreshPreview(f);
            return;
        }
        target = layer;
    }

    const int sx = cells(e, 0);
    const int sy = cells(e, 1);
    double targetSize[2];
    {
        IEffect::SettingsLock lock = target->lockSettings();
        targetSize[0] = target->MapSize[0];
        targetSize[1] = target->MapSize[1];
    }
    const double lx = roundHalfUp(sx * reach(targetSize[0]));
    const double ly = roundHalfUp(sy * reach(targetSize[1]));
    const double x = limit(roundHalfUp((width * 0.5 + left - 0.5) * sx), -lx, lx);
    const double y = limit(roundHalfUp((height * 0.5 + top - 0.5) * sy), -ly, ly);

    if (target == e) {
        const bool pixels = pixelMode(e);
        f->pos[0]->setVal(pixels ? x : x * 100.0 / sx);
        f->pos[1]->setVal(pixels ? y : y * 100.0 / sy);
        return;
    }

    const int z = int(target->mapPosition().z());
    target->setPosition(int(x), int(y), z);
    target->requestBufferClear();
    // The interface pointer is only as good as the host object behind it.
    if (e->previewHost && e->previewHostInterface)
        e->previewHostInterface->RendFrame();
    refreshPreview(f);
}

// ---------------------------------------------------------------------------
// Building

CSliderSpinbox* addMapSlider(MapForm* f, QGroupBox* group, const char* label, int minimum, int maximum,
                             int value)
{
    auto* slider = new CSliderSpinbox(CSliderSpinbox::IntSpin, group);
    slider->setTextLabel(trKept(slider, label), 0);
    slider->setMinVal(minimum);
    slider->setMaxVal(maximum);
    slider->setVal(value);
    slider->setFont(f->effect->panelFont);

    auto* reset = new QPushButton(slider);
    reset->setText(trKept(reset, "Reset"));
    reset->setFixedWidth(42);
    reset->setMinimumHeight(18);
    // Set on the button itself: a style sheet keeps fonts from reaching
    // styled children, and the dialog's button padding would leave no room
    // for the text.
    reset->setFont(f->effect->panelFont);
    reset->setStyleSheet(QStringLiteral("padding:0px 1px;"));
    if (auto* row = slider->findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout")))
        row->addWidget(reset);
    QObject::connect(reset, &QPushButton::clicked, slider, [slider] { slider->setVal(0); });

    group->layout()->addWidget(slider);
    return slider;
}

QGroupBox* addGroup(MapForm* f, const char* title, QLayout* into)
{
    auto* group = new QGroupBox(f);
    group->setTitle(trKept(group, title));
    group->setFont(f->effect->panelFont);
    new QVBoxLayout(group);
    into->addWidget(group);
    return group;
}

QComboBox* addBox(QGroupBox* group)
{
    auto* box = new QComboBox(group);
    group->layout()->addWidget(box);
    return box;
}

void fillPresetBox(QComboBox* box)
{
    for (const char* text : {"Full Size", "Left", "Right", "Top", "Bottom", "Center"})
        addItemKept(box, text);
}

QWidget* makeSidebar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("MapSidebar"));
    bar->setMinimumWidth(280);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    return bar;
}

// Runs a handler for a control of the form while the form is the effect's.
template <typename Signal, typename Handler>
void wire(MapForm* f, const typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal,
          Handler handler)
{
    QObject::connect(sender, signal, f->effect->lifetimeGuard(), [f, handler](auto... args) {
        if (f->live())
            handler(args...);
    });
}

void connectControls(MapForm* f)
{
    IEffect* e = f->effect;
    const auto changed = &CSliderSpinbox::CSliderSpinboxChanged;
    const auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto activated = QOverload<int>::of(&QComboBox::activated);

    for (int a = 0; a < 3; ++a) {
        wire(f, f->pos[a], changed, [f, a](double v) { storeMapPos(f, a, v); });
        wire(f, f->size[a], changed, [f, e, a](double v) { storeSize(f, e->MapSize, a, v); });
        wire(f, f->rotation[a], changed, [f, e, a](double v) {
            {
                IEffect::SettingsLock lock = e->lockSettings();
                e->MapRotation[a] = v;
                e->clearPending = true;
            }
            refreshPreview(f);
        });
        wire(f, f->rotationMode[a], indexChanged, [e, a](int index) {
            IEffect::SettingsLock lock = e->lockSettings();
            e->MapRotationMode[a] = index;
            e->clearPending = true;
        });
        wire(f, f->tilePos[a], changed, [f, e, a](double v) { storeCells(f, e->MapTilePos, a, v); });
        wire(f, f->tileSize[a], changed, [f, e, a](double v) { storeSize(f, e->MapTileSize, a, v); });
        wire(f, f->tileOffset[a], changed, [f, e, a](double v) { storeCells(f, e->MapTileOffset, a, v); });
    }
    wire(f, f->mirror, indexChanged, [f, e](int) {
        {
            IEffect::SettingsLock lock = e->lockSettings();
            e->MapMirrorMode = boxValue(f->mirror);
            e->clearPending = true;
        }
        refreshPreview(f);
    });
    wire(f, f->antiAliasing, indexChanged, [e](int index) {
        IEffect::SettingsLock lock = e->lockSettings();
        e->MapRotationAA = index;
        e->clearPending = true;
    });
    wire(f, f->tileCount, changed, [f](double v) { storeTileCount(f, v); });
    wire(f, f->tileMode, indexChanged, [f, e](int) {
        {
            IEffect::SettingsLock lock = e->lockSettings();
            e->MapTileMode = boxValue(f->tileMode);
            e->clearPending = true;
        }
        refreshPreview(f);
    });
    // Presets apply on every pick, also of the item already shown.
    wire(f, f->placement, activated, [f](int index) { applyPlacementPreset(f, index); });
    wire(f, f->region, activated, [f](int index) { applyRegionPreset(f, index); });

    auto* percent = f->findChild<QPushButton*>(QLatin1String(kPercentButtonName));
    auto* pixel = f->findChild<QPushButton*>(QLatin1String(kPixelButtonName));
    wire(f, percent, &QPushButton::clicked, [f](bool) { setUnitMode(f, 0); });
    wire(f, pixel, &QPushButton::clicked, [f](bool) { setUnitMode(f, 1); });
}

void showMapSettingsDialog(MapForm* f)
{
    IEffect* e = f->effect;
    f->preview->setMapSize(cells(e, 0), cells(e, 1));
    f->preview->update();

    QObject* host = e->previewHost.data();
    if (!host) {
        if (QObject* found = lumensdk::findPreviewHost(e->TabWidgetUI())) {
            QObject::disconnect(e->stackChangeConnection);
            QObject::disconnect(e->tabChangeConnection);
            e->stackChangeConnection = QMetaObject::Connection();
            e->tabChangeConnection = QMetaObject::Connection();
            e->previewHost = found;
            e->previewHostInterface = dynamic_cast<IMapPreviewHost*>(found);
            host = found;
        }
    }
    if (host && !e->stackChangeConnection && !e->tabChangeConnection) {
        if (!f->relay) {
            f->relay = new MapPreviewRefreshRelay(f);
            f->relay->setCallback([f] {
                if (f->live() && f->isVisible())
                    refreshPreview(f);
            });
        }
        // By name: the host is any widget that carries these signals. One
        // without them gets no relay connection (and no warning each time).
        const QMetaObject* meta = host->metaObject();
        if (meta->indexOfSignal("layerStackChanged()") >= 0)
            e->stackChangeConnection = QObject::connect(host, SIGNAL(layerStackChanged()), f->relay, SLOT(refresh()));
        if (meta->indexOfSignal("currentChanged(int)") >= 0)
            e->tabChangeConnection = QObject::connect(host, SIGNAL(currentChanged(int)), f->relay, SLOT(refreshInt(int)));
    }

    lumensdk::CommonFxSettings s = e->commonFxSettings();
    {
        QVector<QObject*> quiet;
        for (int a = 0; a < 3; ++a)
            quiet << f->rotation[a] << f->tilePos[a] << f->tileSize[a] << f->tileOffset[a] << f->rotationMode[a];
        quiet << f->tileCount << f->mirror << f->antiAliasing << f->tileMode;
        QVector<bool> wasBlocked;
        for (QObject* o : quiet)
            wasBlocked << o->blockSignals(true);
        for (int a = 0; a < 3; ++a) {
            f->rotation[a]->setVal(s.MapRotation[a]);
            f->tilePos[a]->setVal(s.MapTilePos[a]);
            f->tileSize[a]->setVal(s.MapTileSize[a]);
            f->tileOffset[a]->setVal(s.MapTileOffset[a]);
        }
        f->tileCount->setVal(s.MapTileCount);
        for (int i = 0; i < quiet.size(); ++i)
            quiet[i]->blockSignals(wasBlocked[i]);
    }

    f->mirror->setCurrentIndex(indexForValue(f->mirror, s.MapMirrorMode));
    for (int a = 0; a < 3; ++a)
        f->rotationMode[a]->setCurrentIndex(limitedIndex(f->rotationMode[a], s.MapRotationMode[a]));
    f->antiAliasing->setCurrentIndex(limitedIndex(f->antiAliasing, s.MapRotationAA));
    f->tileMode->setCurrentIndex(indexForValue(f->tileMode, s.MapTileMode));

    applyMapUnitMode(e);
    refreshPreview(f);
    WindowChrome::activateForeground(f);
    f->setFocus(Qt::OtherFocusReason);
}

// Every text of the dialog that was kept with its source, in the language
// now set.
void retranslateKeptTexts(QWidget* form)
{
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QByteArray text = w->property(kSourceText).toByteArray();
        if (!text.isEmpty()) {
            if (auto* slider = qobject_cast<CSliderSpinbox*>(w))
                slider->setTextLabel(tr(text.constData()), 0);
            else if (auto* button = qobject_cast<QPushButton*>(w))
                button->setText(tr(text.constData()));
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                group->setTitle(tr(text.constData()));
        }
        const QByteArray tip = w->property(kSourceTip).toByteArray();
        if (!tip.isEmpty())
            w->setToolTip(tr(tip.constData()));
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < box->count(); ++i) {
                const QByteArray item = box->itemData(i, kSourceItemRole).toByteArray();
                if (!item.isEmpty())
                    box->setItemText(i, tr(item.constData()));
            }
        }
    }
}

void buildMapSettingsDialog(IEffect* effect)
{
    if (!effect || effect->mapDialog)
        return;

    auto* f = new MapForm(effect);
    effect->adoptMapDialog(f);
    // Without a parent so that it floats on its own, yet the layer's: it
    // keeps the layer while open, whichever item the inspector shows.
    lumensdk::setWindowOwner(f, effect->lifetimeGuard());

    f->setWindowTitle(tr("Map Settings"));
    WindowChrome::activateForeground(f);
    f->setMinimumSize(980, 520);
    f->setObjectName(QStringLiteral("MapForm"));
    f->setStyleSheet(lumensdk::mapFormStyleSheet());

    auto* outer = new QVBoxLayout(f);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    WindowChrome::Options chrome;
    chrome.useIcon = false;
    chrome.showMinimize = false;
    chrome.showMaximize = false;
    chrome.showClose = true;
    chrome.resizable = true;
    chrome.nativeResize = true;
    chrome.titleBarHeight = 32;
    WindowChrome::install(f, chrome);

    auto* content = new QWidget(f);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(8);
    contentLayout->setContentsMargins(10, 10, 10, 10);
    outer->addWidget(content);
    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(8);
    contentLayout->addLayout(mainRow);

    QWidget* left = makeSidebar(content);
    mainRow->addWidget(left, 0);

    auto* centre = new QWidget(content);
    auto* centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(8);
    mainRow->addWidget(centre, 1);

    auto* tools = new QWidget(centre);
    tools->setObjectName(QStringLiteral("MapSidebar"));
    tools->setFixedWidth(34);
    auto* toolColumn = new QVBoxLayout(tools);
    toolColumn->setContentsMargins(4, 6, 4, 6);
    toolColumn->setSpacing(6);
    auto* fullButton = new QPushButton(QStringLiteral("[]"), tools);
    setTipKept(fullButton, "Full Size");
    fullButton->setFixedSize(24, 24);
    auto* centreButton = new QPushButton(QStringLiteral("C"), tools);
    setTipKept(centreButton, "Center");
    centreButton->setFixedSize(24, 24);
    for (QPushButton* tool : {fullButton, centreButton})
        tool->setStyleSheet(QStringLiteral("padding:0px;"));
    toolColumn->addWidget(fullButton);
    toolColumn->addWidget(centreButton);
    toolColumn->addStretch(1);
    centreLayout->addWidget(tools);

    auto* previewColumn = new QWidget(centre);
    auto* previewLayout = new QVBoxLayout(previewColumn);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(6);
    auto* frame = new QFrame(previewColumn);
    frame->setObjectName(QStringLiteral("MapPreviewFrame"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    f->preview = new MapPreviewWidget(frame);
    f->preview->setMinimumSize(360, 360);
    f->preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    f->preview->setMapSize(cells(effect, 0), cells(effect, 1));
    frameLayout->addWidget(f->preview);
    previewLayout->addWidget(frame, 1);

    auto* unitRow = new QHBoxLayout;
    unitRow->addStretch();
    auto* percentButton = new QPushButton(QStringLiteral("%"), previewColumn);
    percentButton->setObjectName(QLatin1String(kPercentButtonName));
    percentButton->setCheckable(true);
    percentButton->setChecked(true);
    percentButton->setFixedWidth(70);
    auto* pixelButton = new QPushButton(previewColumn);
    pixelButton->setText(trKept(pixelButton, "Pixel"));
    pixelButton->setObjectName(QLatin1String(kPixelButtonName));
    pixelButton->setCheckable(true);
    pixelButton->setFixedWidth(90);
    unitRow->addWidget(percentButton);
    unitRow->addWidget(pixelButton);
    unitRow->addStretch();
    previewLayout->addLayout(unitRow);
    centreLayout->addWidget(previewColumn, 1);

    QWidget* right = makeSidebar(content);
    mainRow->addWidget(right, 0);

    // Mapping
    QGroupBox* mapping = addGroup(f, "Mapping", left->layout());
    f->placement = addBox(mapping);
    fillPresetBox(f->placement);
    const char* const posLabels[3] = {"Pos X:", "Pos Y:", "Pos Z:"};
    const char* const sizeLabels[3] = {"Size X:", "Size Y:", "Size Z:"};
    const char* const offsetLabels[3] = {"Offset X:", "Offset Y:", "Offset Z:"};
    for (int a = 0; a < 3; ++a) {
        f->pos[a] = addMapSlider(f, mapping, posLabels[a], -255, 255, 0);
        f->pos[a]->setObjectName(QLatin1String(kPosNames[a]));
    }
    for (int a = 0; a < 3; ++a) {
        f->size[a] = addMapSlider(f, mapping, sizeLabels[a], 0, 100, 100);
        f->size[a]->setObjectName(QLatin1String(kSizeNames[a]));
    }
    f->mirror = addBox(mapping);
    addItemKept(f->mirror, "Mirror Mode: None", 0);
    const char* const mirrors[7] = {"Mirror H", "Mirror V", "Mirror HV", "Mirror D",
                                    "Mirror HD", "Mirror VD", "Mirror HVD"};
    for (int i = 0; i < 7; ++i)
        f->mirror->addItem(QLatin1String(mirrors[i]), i + 1);

    // Rotation
    QGroupBox* rotation = addGroup(f, "Rotation", left->layout());
    const char* const axisLabels[3] = {"X Axis:", "Y Axis:", "Z Axis:"};
    for (int a = 0; a < 3; ++a)
        f->rotation[a] = addMapSlider(f, rotation, axisLabels[a], -180, 180, 0);
    for (int a = 0; a < 3; ++a) {
        f->rotationMode[a] = addBox(rotation);
        const QString prefix = QLatin1Char(kAxisLetters[a]) + QStringLiteral(": ");
        f->rotationMode[a]->addItems({prefix + tr("Fixed"), prefix + tr("Loop")});
    }
    f->antiAliasing = addBox(rotation);
    addItemKept(f->antiAliasing, "Anti-Aliasing: None");
    f->antiAliasing->addItems({QStringLiteral("2x"), QStringLiteral("4x")});
    static_cast<QVBoxLayout*>(left->layout())->addStretch(1);

    // Flat
    QGroupBox* flat = addGroup(f, "Flat", right->layout());
    f->region = addBox(flat);
    fillPresetBox(f->region);
    f->tileCount = addMapSlider(f, flat, "Tile Count:", 0, 100, 1);
    f->tileCount->setObjectName(QLatin1String(kTileCountName));
    for (int a = 0; a < 3; ++a) {
        f->tilePos[a] = addMapSlider(f, flat, posLabels[a], -255, 255, 0);
        f->tilePos[a]->setObjectName(QLatin1String(kTilePosNames[a]));
    }
    for (int a = 0; a < 3; ++a) {
        f->tileSize[a] = addMapSlider(f, flat, sizeLabels[a], 0, 100, 100);
        f->tileSize[a]->setObjectName(QLatin1String(kTileSizeNames[a]));
    }
    for (int a = 0; a < 3; ++a) {
        f->tileOffset[a] = addMapSlider(f, flat, offsetLabels[a], -255, 255, 0);
        f->tileOffset[a]->setObjectName(QLatin1String(kTileOffsetNames[a]));
    }
    f->tileMode = addBox(flat);
    addItemKept(f->tileMode, "None", 0);
    const char* const tileModes[8] = {"Repeat", "Mirror H", "Mirror V", "Mirror HV",
                                      "Mirror D", "Mirror HD", "Mirror VD", "Mirror HVD"};
    for (int i = 0; i < 8; ++i)
        f->tileMode->addItem(QLatin1String(tileModes[i]), i + 1);
    static_cast<QVBoxLayout*>(right->layout())->addStretch(1);

    auto* buttonRow = new QHBoxLayout;
    auto* defaults = new QPushButton(f);
    defaults->setText(trKept(defaults, "Defaults"));
    defaults->setMinimumWidth(74);
    auto* close = new QPushButton(f);
    close->setText(trKept(close, "Close"));
    close->setMinimumWidth(74);
    buttonRow->addWidget(defaults);
    buttonRow->addStretch(1);
    buttonRow->addWidget(close);
    contentLayout->addLayout(buttonRow);

    f->applyInputStyle();
    for (int a = 0; a < 3; ++a)
        effect->mapPosSlider[a] = f->pos[a];
    // The size its rows ask for, within the screen it opens on (less room
    // for a panel); the window was shown empty above, at its minimum.
    QScreen* shownOn = QGuiApplication::screenAt(f->geometry().center());
    if (!shownOn)
        shownOn = QGuiApplication::primaryScreen();
    if (shownOn) {
        const QRect room = shownOn->availableGeometry().adjusted(0, 0, 0, -40);
        if (f->layout())
            f->layout()->activate();
        // The title bar stands above the content.
        const QSize want = f->sizeHint().expandedTo(content->sizeHint() + QSize(0, chrome.titleBarHeight));
        f->resize(want.boundedTo(room.size()).expandedTo(f->minimumSize()));
        // Grown where it stood, it may reach past the screen: then it moves in.
        QRect placed = f->frameGeometry();
        if (!room.contains(placed)) {
            placed.moveRight(std::min(placed.right(), room.right()));
            placed.moveBottom(std::min(placed.bottom(), room.bottom()));
            placed.moveLeft(std::max(placed.left(), room.left()));
            placed.moveTop(std::max(placed.top(), room.top()));
            f->move(placed.topLeft());
        }
    }

    connectControls(f);
    wire(f, fullButton, &QPushButton::clicked, [f](bool) { fullSizeTool(f); });
    wire(f, centreButton, &QPushButton::clicked, [f](bool) {
        for (CSliderSpinbox* s : f->pos)
            s->setVal(0);
    });
    wire(f, defaults, &QPushButton::clicked, [f](bool) { restoreDefaults(f); });
    QObject::connect(close, &QPushButton::clicked, f, &QDialog::close);

    f->preview->setDragCallback([f](IEffect* layer, double l, double t, double w, double h) {
        if (f->live())
            onMapPreviewDragged(f, layer, l, t, w, h);
    });

    QPushButton* button = effect->MapButton();
    if (button) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        QPointer<QPushButton> guardedButton(button);
        QObject::connect(button, &QWidget::customContextMenuRequested, f, [f, guardedButton](const QPoint& at) {
            if (!f->live() || !guardedButton)
                return;
            auto* menu = new QMenu;
            menu->setAttribute(Qt::WA_DeleteOnClose);
            lumensdk::setWindowOwner(menu, f);
            QAction* edit = menu->addAction(tr("Edit..."));
            QObject::connect(edit, &QAction::triggered, guardedButton, [guardedButton] { guardedButton->click(); });
            menu->popup(guardedButton->mapToGlobal(at));
        });
    }

    // One language handler per effect, however often the dialog is rebuilt.
    QObject::disconnect(effect->languageConnection);
    QObject* languageContext = effect->TabWidgetUI() ? static_cast<QObject*>(effect->TabWidgetUI())
                                                     : effect->lifetimeGuard();
    QPointer<QObject> guard(effect->lifetimeGuard());
    effect->languageConnection = QObject::connect(
        lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, languageContext,
        [effect, guard](int) {
            if (!guard)
                return;
            const bool chinese = lumensdk::isChineseLanguage();
            if (QPushButton* mapButton = effect->MapButton())
                mapButton->setText(chinese ? QStringLiteral("地图") : QStringLiteral("Map"));
            if (QDialog* dialog = effect->mapDialog)
                dialog->setWindowTitle(chinese ? QStringLiteral("地图设置") : QStringLiteral("Map Settings"));
            if (MapForm* form = formOf(effect)) {
                retranslateKeptTexts(form);
                // The unit rows' labels carry their unit, in the new language.
                applyMapUnitMode(effect);
                for (int a = 0; a < 3; ++a) {
                    QComboBox* box = form->rotationMode[a];
                    const QString prefix = QLatin1Char(kAxisLetters[a]) + QStringLiteral(": ");
                    if (box && box->count() >= 2) {
                        box->setItemText(0, prefix + tr("Fixed"));
                        box->setItemText(1, prefix + tr("Loop"));
                    }
                }
            }
        });

    // The show step belongs to this dialog: the connection ends with it.
    if (button) {
        QObject::connect(button, &QPushButton::clicked, f, [f] {
            if (f->live())
                showMapSettingsDialog(f);
        });
        button->click();
    } else {
        showMapSettingsDialog(f);
    }
}

const char kStyleTemplate[] =
    "QDialog#MapForm{background-color:@PANEL_BG@; color:@TEXT@;}"
    "QDialog#MapForm QWidget#childTitleBar,QDialog#MapForm QWidget#childTitleDragSpace,"
    "QDialog#MapForm QLabel#childTitleIconLabel{background-color:@PANEL_BG@; color:@TEXT@; border:none; "
    "border-radius:0;}"
    "QDialog#MapForm QLabel#childTitleTextLabel{background-color:@PANEL_BG@; color:@TEXT@; border:none; "
    "font-weight:600;}"
    "QDialog#MapForm QWidget#childTitleBarBottomLine{background-color:@BORDER@; border:none; min-height:1px; "
    "max-height:1px;}"
    "QDialog#MapForm QToolButton#childTitleButtonMinimize,QDialog#MapForm "
    "QToolButton#childTitleButtonMaximize,QDialog#MapForm QToolButton#childTitleButtonClose{background:"
    "transparent; color:@TEXT@; border:none; border-radius:4px; padding:0;}"
    "QDialog#MapForm QToolButton#childTitleButtonMinimize:hover,QDialog#MapForm "
    "QToolButton#childTitleButtonMaximize:hover{background-color:@HOVER_BG@;}"
    "QDialog#MapForm QToolButton#childTitleButtonClose:hover{background-color:#d9534f; color:#ffffff;}"
    "QWidget#MapSidebar{background-color:@ELEVATED_BG@; border:1px solid @BORDER@; border-radius:8px;}"
    "QFrame#MapPreviewFrame{background-color:@PREVIEW_BG@; border:1px solid @BORDER@; border-radius:8px;}"
    "QGroupBox{border:1px solid @BORDER@; margin-top:12px; font-weight:bold; background-color:@ELEVATED_BG@; "
    "color:@TEXT@; border-radius:8px;}"
    "QGroupBox::title{subcontrol-origin: margin; left:10px; padding:0 4px; color:@MUTED_TEXT@;}"
    "QLabel{color:@TEXT@; background-color:transparent;}"
    "QComboBox,QPushButton{background-color:@INPUT_BG@; color:@TEXT@; border:1px solid @BORDER@; "
    "border-radius:6px; min-height:22px; padding:2px 8px;}"
    "QComboBox:hover,QPushButton:hover{background-color:@HOVER_BG@; border-color:@ACCENT@;}"
    "QPushButton:checked{background-color:@ACCENT@; color:@ACCENT_FG@; border-color:@ACCENT@; "
    "font-weight:bold;}"
    "QComboBox QAbstractItemView{background-color:@INPUT_BG@; color:@TEXT@; border:1px solid @BORDER@; "
    "selection-background-color:@ACCENT@; selection-color:@ACCENT_FG@; outline:none;}"
    "QScrollArea,QAbstractScrollArea{background-color:@PANEL_BG@; border:none;}"
    "QScrollBar:vertical{background:@HOVER_BG@; width:12px; margin:0;}"
    "QScrollBar:horizontal{background:@HOVER_BG@; height:12px; margin:0;}"
    "QScrollBar::handle:vertical,QScrollBar::handle:horizontal{background:@MUTED_TEXT@; border-radius:5px; "
    "min-height:36px; min-width:36px;}"
    "QScrollBar::handle:vertical:hover,QScrollBar::handle:horizontal:hover{background:@ACCENT@;}"
    "QScrollBar::add-line,QScrollBar::sub-line{background:transparent; border:none; width:0; height:0;}"
    "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}";

// Every effect gets the dialog as soon as Lumenkit is loaded.
struct OpenerInstaller
{
    OpenerInstaller() { lumensdk::installMapSettingsDialog(); }
} g_openerInstaller;

} // namespace

namespace lumensdk {

void installMapSettingsDialog()
{
    IEffect::setMapDialogOpener(&buildMapSettingsDialog);
    IEffect::setMapFormStyleSheetProvider(&mapFormStyleSheet);
}

void openMapSettingsDialog(IEffect* effect)
{
    if (!effect)
        return;
    if (QPushButton* button = effect->MapButton()) {
        button->click();
        return;
    }
    if (MapForm* f = formOf(effect))
        showMapSettingsDialog(f);
    else
        buildMapSettingsDialog(effect);
}

QString mapFormStyleSheet()
{
    QString sheet = QString::fromLatin1(kStyleTemplate);
    const QString elevated = ThemeManager::elevatedPanelColor();
    const std::pair<const char*, QString> tokens[] = {
        {"@PANEL_BG@", ThemeManager::panelBackgroundColor()},
        {"@ELEVATED_BG@", elevated},
        {"@INPUT_BG@", elevated},
        {"@PREVIEW_BG@", QStringLiteral("#080808")},
        {"@BORDER@", ThemeManager::borderColor()},
        {"@TEXT@", ThemeManager::textColor()},
        {"@MUTED_TEXT@", ThemeManager::mutedTextColor()},
        {"@HOVER_BG@", ThemeManager::hoverColor()},
        {"@ACCENT_FG@", ThemeManager::accentForegroundColor()},
        {"@ACCENT@", ThemeManager::accentColor()},
    };
    for (const auto& token : tokens)
        sheet.replace(QLatin1String(token.first), token.second, Qt::CaseSensitive);
    return sheet;
}

} // namespace lumensdk
