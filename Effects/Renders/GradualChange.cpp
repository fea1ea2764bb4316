#include "GradualChange.h"
#include "ThemeFollower.h"

#include "CColorWidget.h"
#include "ColorList.h"
#include "WindowOwner.h"
#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"
#include "LayerReadLimits.h"
#include "ThemeManager.h"

#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
const QString kSpeed = QStringLiteral("Speed");
const QString kBpm = QStringLiteral("Bpm");
const QString kBandWidth = QStringLiteral("BandWidth");
const QString kColorGap = QStringLiteral("ColorGap");
const QString kGradient = QStringLiteral("Gradient");
const QString kGradientEnabled = QStringLiteral("GradientEnabled");
const QString kCrossfade = QStringLiteral("Crossfade");
const QString kShift = QStringLiteral("Shift");
const QString kDirection = QStringLiteral("Direction");
const QString kDirectionIndex = QStringLiteral("DirectionIndex");
const QString kCrossMode = QStringLiteral("CrossMode");
const QString kColors = QStringLiteral("Colors");

struct Dir
{
    double dx, dy;
};
const Dir kDirections[9] = {{-0.707, 0.707}, {0, 1}, {0.707, 0.707}, {-1, 0},     {1, 0},
                            {1, 0},          {-0.707, -0.707}, {0, -1}, {0.707, -0.707}};
const char* const kButtonTexts[9] = {"NW", "N", "NE", "W", "X", "E", "SW", "S", "SE"};

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

double smooth(double s)
{
    if (s <= 0.0)
        return 0.0;
    if (s > 1.0)
        return 1.0;
    return s * s * (3.0 - 2.0 * s);
}

int directionClass(int index)
{
    switch (index) {
    case 3:
    case 5:
        return 1;
    case 1:
    case 7:
        return 2;
    default:
        return 3;
    }
}
} // namespace

GradualChange::Palette GradualChange::defaultPalette()
{
    return {0xFF0040FFu, 0xFF00B4FFu, 0xFF00FF78u, 0xFFFFF500u, 0xFFFF9600u, 0xFFFF0000u, 0xFFFF00DCu};
}

GradualChange::GradualChange()
{
    RType = 1;
    titleText = QStringLiteral("Color Scroll");
    coverPix = QPixmap(QStringLiteral(":/Effects/imgs/test.jpg"));
    designerUi();
    Palette defaults = defaultPalette();
    if (m_table) {
        m_table->setDefaultColorList(&defaults);
        if (m_table->cvector && !m_table->cvector->isEmpty())
            takePalette(m_table->cvector);
    } else {
        takePalette(&defaults);
    }
    setDirection(5);
    refreshSwatches();
}

GradualChange::~GradualChange()
{
    QObject::disconnect(languageConnection);
    if (!effectsAppClosing())
        delete m_table;
}

// --- parameters --------------------------------------------------------------------

void GradualChange::takePalette(const QVector<unsigned int>* colors)
{
    auto copy = QSharedPointer<const Palette>::create(colors->cbegin(), colors->cend());
    SettingsLock lock = lockSettings();
    m_palette = copy;
}

GradualChange::Palette GradualChange::palette() const
{
    SettingsLock lock = lockSettings();
    return m_palette ? Palette(m_palette->cbegin(), m_palette->cend()) : Palette();
}

void GradualChange::setVectorColor(QVector<unsigned int>* colors)
{
    if (!colors || colors->isEmpty())
        return;
    takePalette(colors);
    refreshSwatches();
}

void GradualChange::setBpm(double v)
{
    v = std::clamp(v, 0.0, IRender::kEffectMaxBpm);
    m_speed = v;
    SettingsLock lock = lockSettings();
    bpm = v;
}

void GradualChange::setSpeed(double value)
{
    if (value < 0.0)
        return;
    if (value <= 1.0)
        value = 600.0 * value;
    setBpm(value);
    if (m_speedControl) {
        QSignalBlocker block(m_speedControl);
        m_speedControl->setVal(m_speed.load());
    }
}

double GradualChange::cSpeed()
{
    return m_speed.load();
}

void GradualChange::setStepWidth(double v)
{
    m_stepWidth = std::max(v, 0.01);
}

void GradualChange::setColourWidth(double v)
{
    m_colourWidth = std::clamp(v, 1.0, 100.0);
}

void GradualChange::setCrossWidthPercent(double v)
{
    m_crossWidth = std::clamp(v / 100.0, 0.0, 1.0);
}

void GradualChange::setShiftPercent(double v)
{
    m_shift = v / 100.0;
}

void GradualChange::setGradient(bool on)
{
    m_gradient = on;
    if (m_gradientButton) {
        QSignalBlocker block(m_gradientButton);
        m_gradientButton->setChecked(on);
    }
    applyStyles();
}

void GradualChange::setCrossMode(bool on)
{
    m_crossMode = on;
    refreshDirectionButtons();
}

void GradualChange::setDirection(int d)
{
    int index = 5;
    if (d >= 0 && d <= 8)
        index = d == 4 ? 5 : d;
    else if ((d & 3) == 3)
        index = 2;
    else if ((d & 3) == 2)
        index = 1;
    m_directionIndex = index;
    {
        SettingsLock lock = lockSettings();
        direction = directionClass(index);
    }
    refreshDirectionButtons();
}

void GradualChange::AnimateReset()
{
    m_phase = 0.0;
    requestBufferClear();
}

void GradualChange::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

// --- frame -------------------------------------------------------------------------

bool GradualChange::RenderFrame()
{
    const bool bound = IRender::RenderFrame();
    QSharedPointer<const Palette> pal;
    {
        SettingsLock lock = lockSettings();
        pal = m_palette;
    }
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!bound || !pal || pal->isEmpty() || !v.buffer) {
        qDebug() << "shape or palette has not been initialized";
        return false;
    }
    const int idx = m_directionIndex.load();
    const Dir dir = idx >= 0 && idx <= 8 ? kDirections[idx] : Dir{1, 0};
    const int n = pal->size();
    const int X = v.x, Y = v.y, Z = v.z;
    const double mean = std::max(1.0, double(std::max(X, 1) + std::max(Y, 1)) / 2.0);
    const double band = std::max(1.0, mean * m_colourWidth.load() / 100.0);
    const double speedNow = m_speed.load();
    const double step = std::max(0.01, mean * m_stepWidth.load() / 100.0) * (speedNow > 0.0 ? speedNow / 600.0 : 0.0);
    const double span = std::max(1.0, std::max(Y - 1, 1) * std::fabs(dir.dy) + std::max(X - 1, 1) * std::fabs(dir.dx));
    const double cross = m_crossWidth.load();
    const double halfCross = 0.5 * (cross > 1.0 ? band : cross > 0.0 ? cross * band : 0.0);
    double soft = m_edgeSoftness.load();
    if (band > 1.0)
        soft /= band;
    soft = std::max(soft, 0.0001);
    const double phase = std::fmod(m_phase.load() + step, std::max(1.0, n * band));
    m_phase = phase;
    const bool crossMode = m_crossMode.load();
    const bool grad = m_gradient.load();
    const double shiftBand = m_shift.load() * band;
    const unsigned alpha = unsigned(v.opacity) << 24;

    // What the cell loop needs of a column or a row, computed once: the
    // target column, dx × u and u × dy (same operations, same order as per
    // cell, so the picture does not change by a bit).
    const unsigned int* const palData = pal->constData();
    std::vector<int> targetX(static_cast<size_t>(X));
    std::vector<double> colAlong(static_cast<size_t>(X));
    std::vector<double> colAcross(static_cast<size_t>(X));
    for (int x = 0; x < X; ++x) {
        const int xx = int(float(x) + v.px);
        targetX[size_t(x)] = xx < 0 || xx >= X ? -1 : xx;
        const double u = x - double(X - 1) / 2.0;
        colAlong[size_t(x)] = dir.dx * u;
        colAcross[size_t(x)] = u * dir.dy;
    }
    const double halfSpan = span / 2.0;
    const double oneMinusSoft = 1.0 - soft;

    for (int z = 0; z < Z; ++z) {
        const int zz = int(float(z) + v.pz);
        const double zf = Z == 1 ? 0.5 : double(z) / (Z - 1);
        const double zOffset = (zf - 0.5) * 0.01 * band;
        for (int y = 0; y < Y; ++y) {
            // The released flag is checked per row: a release still takes
            // effect within the frame, without a lock per cell.
            if (fxcolour::isReleased(this)) {
                requestBufferClear();
                return true;
            }
            const int yy = int(float(y) + v.py);
            if (zz < 0 || zz >= Z || yy < 0 || yy >= Y)
                continue;
            int* row = v.buffer[zz][yy];
            const double vv = double(Y - 1) / 2.0 - y;
            const double rowAlong = dir.dy * vv;
            const double rowAcross = vv * dir.dx;
            // Neighbouring cells mostly share their band: its palette entries
            // are kept from the last cell.
            long long lastK = 0;
            int i = 0;
            int j = 1 % n;
            bool haveBand = false;
            for (int x = 0; x < X; ++x) {
                const int xx = targetX[size_t(x)];
                if (xx < 0 || row[X + xx] == 0)
                    continue;
                const double p = colAlong[size_t(x)] + rowAlong + halfSpan + shiftBand + zOffset;
                double t;
                if (!crossMode)
                    t = p - phase;
                else if (rowAcross - colAcross[size_t(x)] >= 0.0)
                    t = halfCross + (p - phase);
                else
                    t = -halfCross + (phase + p);
                t /= band;
                double f;
                if (std::fabs(t) < 4.0e15) {
                    // floor without the library call (exact in this range).
                    const long long kk = static_cast<long long>(t) - (double(static_cast<long long>(t)) > t ? 1 : 0);
                    f = t - double(kk);
                    if (f < 0.0)
                        f += 1.0;
                    if (!haveBand || kk != lastK) {
                        lastK = kk;
                        haveBand = true;
                        i = int(((kk % n) + n) % n);
                        j = (i + 1) % n;
                    }
                } else {
                    // Far out (a setting out of all range): the entry by an
                    // exact remainder, as no integer holds the band number;
                    // a coordinate that is not a number shows the first entry.
                    f = 0.0;
                    i = 0;
                    if (std::isfinite(t)) {
                        const double k = std::floor(t);
                        f = t - k;
                        if (f < 0.0)
                            f += 1.0;
                        double r = std::fmod(k, double(n));
                        if (r < 0.0)
                            r += n;
                        i = int(r);
                    }
                    j = (i + 1) % n;
                    haveBand = false;
                }
                double w = grad ? smooth(f) : (f > oneMinusSoft ? smooth((f - oneMinusSoft) / soft) : 0.0);
                // Limited to [0, 1]; a weight that is not a number counts as 0.
                w = w > 0.0 ? std::min(w, 1.0) : 0.0;
                const unsigned ci = palData[i];
                if (w == 0.0) {
                    // Each channel is c_i exactly.
                    row[xx] = int(alpha | (ci & 0xFFFFFFu));
                    continue;
                }
                const unsigned cj = palData[j];
                // c_i + (c_j - c_i) w lies in [0, 255]: half away from zero
                // is the integer part plus one from a fraction of a half.
                auto mix = [w](int a, int b) {
                    const double m = a + (b - a) * w;
                    const int whole = int(m);
                    return whole + (m - whole >= 0.5 ? 1 : 0);
                };
                const int r = mix(int((ci >> 16) & 0xFF), int((cj >> 16) & 0xFF));
                const int g = mix(int((ci >> 8) & 0xFF), int((cj >> 8) & 0xFF));
                const int b = mix(int(ci & 0xFF), int(cj & 0xFF));
                row[xx] = int(alpha | unsigned(r) << 16 | unsigned(g) << 8 | unsigned(b));
            }
        }
    }
    requestBufferClear();
    return true;
}

// --- files and copies ------------------------------------------------------------

IEffect* GradualChange::cloneNewObj()
{
    auto* clone = new GradualChange;
    if (m_speedControl && clone->m_speedControl) {
        clone->m_speedControl->setVal(m_speedControl->val());
        clone->m_stepControl->setVal(m_stepControl->val());
        clone->m_colourControl->setVal(m_colourControl->val());
        clone->m_softControl->setVal(m_softControl->val());
        clone->m_crossControl->setVal(m_crossControl->val());
        clone->m_shiftControl->setVal(m_shiftControl->val());
    }
    // The values themselves, so that a clone matches even where a control
    // rounds (the speed control shows whole beats).
    clone->setBpm(m_speed.load());
    clone->m_stepWidth = m_stepWidth.load();
    clone->m_colourWidth = m_colourWidth.load();
    clone->m_crossWidth = m_crossWidth.load();
    clone->m_shift = m_shift.load();
    Palette pal = palette();
    if (clone->m_table) {
        clone->m_table->setDefaultColorList(&pal);
        clone->setVectorColor(clone->m_table->cvector);
    } else {
        clone->setVectorColor(&pal);
    }
    clone->setDirection(directionIndex());
    clone->m_crossMode = crossMode();
    clone->setGradient(gradient());
    clone->refreshDirectionButtons();
    const QVector3D p = mapPosition();
    copyCommonSettingsTo(clone);
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    return clone;
}

IEffect* GradualChange::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd()) {
        refreshSwatches();
        refreshDirectionButtons();
        return this;
    }
    if (!IEffect::ReadSettingIn(reader))
        return nullptr;
    const QVector3D pos = mapPosition();
    setPosition(int(pos.x()), int(pos.y()), int(pos.z()));
    bool haveSpeed = false;
    double speedValue = 0.0;
    bool bpmUnit = false;
    bool haveBpm = false;
    double bpmValue = 0.0;
    auto toControl = [](CSliderSpinbox* control, double v, auto&& fallback) {
        if (control)
            control->setVal(v);
        else
            fallback(v);
    };
    while (!reader->atEnd()) {
        if (reader->isEndElement() && reader->name() == fxcolour::kItemElement)
            break;
        if (reader->isStartElement()) {
            const QString name = reader->name().toString();
            if (name == kSpeed) {
                speedValue = fxcolour::readElementText(reader).toDouble();
                haveSpeed = true;
            } else if (name == kBpm) {
                bpmValue = fxcolour::readElementText(reader).toDouble();
                haveBpm = true;
            } else if (name == kBandWidth) {
                toControl(m_stepControl, fxcolour::readElementText(reader).toDouble(), [this](double v) { setStepWidth(v); });
            } else if (name == kColorGap) {
                toControl(m_colourControl, fxcolour::readElementText(reader).toDouble(),
                          [this](double v) { setColourWidth(v); });
            } else if (name == kGradient) {
                const double v = fxcolour::readElementText(reader).toDouble();
                if (m_softControl)
                    m_softControl->setVal(v);
            } else if (name == kGradientEnabled) {
                setGradient(fxcolour::readElementText(reader).toInt() != 0);
            } else if (name == kCrossfade) {
                toControl(m_crossControl, fxcolour::readElementText(reader).toDouble(),
                          [this](double v) { setCrossWidthPercent(v); });
            } else if (name == kShift) {
                toControl(m_shiftControl, fxcolour::readElementText(reader).toDouble(),
                          [this](double v) { setShiftPercent(v); });
            } else if (name == kDirection) {
                setDirection(fxcolour::readElementText(reader).toInt());
            } else if (name == kDirectionIndex) {
                const int index = fxcolour::readElementText(reader).toInt();
                if (index == 4) {
                    m_crossMode = true;
                    setDirection(5);
                } else {
                    setDirection(index);
                }
            } else if (name == kCrossMode) {
                setCrossMode(fxcolour::readElementText(reader).toInt() != 0);
            } else if (name == kColors) {
                Palette list;
                int total = 0;
                for (const QString& part : lumensdk::cappedPaletteWords(fxcolour::readElementText(reader), &total))
                    list.append(part.trimmed().toUInt());
                if (total > lumensdk::kMaxPaletteColours)
                    lumensdk::noteLayerRead(lumensdk::paletteCutNotice(total));
                if (!list.isEmpty()) {
                    if (m_table) {
                        m_table->setDefaultColorList(&list);
                        takePalette(m_table->cvector);
                    } else {
                        takePalette(&list);
                    }
                }
            } else if (name == fxcolour::kSpeedUnitElement) {
                bpmUnit = fxcolour::readElementText(reader) == fxcolour::kSpeedUnitBpm;
            }
        }
        reader->readNext();
    }
    if (haveSpeed) {
        if (bpmUnit)
            setBpm(speedValue);
        else
            setSpeed(speedValue);
    }
    if (haveBpm) {
        // "Bpm" is the value as written; it overrides the old reading of "Speed".
        setBpm(bpmValue);
        if (m_speedControl) {
            QSignalBlocker block(m_speedControl);
            m_speedControl->setVal(m_speed.load());
        }
    }
    refreshSwatches();
    refreshDirectionButtons();
    return this;
}

QString* GradualChange::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer); // the base hands over a marker string we do not use
    writer->writeTextElement(kSpeed, g6(cSpeed()));
    writer->writeTextElement(kBpm, g6(m_speed.load()));
    writer->writeTextElement(kBandWidth, g6(m_stepWidth.load()));
    writer->writeTextElement(kColorGap, g6(m_colourWidth.load()));
    writer->writeTextElement(kGradient, g6(m_softControl ? m_softControl->val() : m_edgeSoftness.load()));
    writer->writeTextElement(kGradientEnabled, gradient() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeTextElement(kCrossfade, g6(m_crossWidth.load() * 100.0));
    writer->writeTextElement(kShift, g6(m_shift.load() * 100.0));
    writer->writeTextElement(kDirection, QString::number(directionClass(directionIndex())));
    writer->writeTextElement(kDirectionIndex, QString::number(directionIndex()));
    writer->writeTextElement(kCrossMode, crossMode() ? QStringLiteral("1") : QStringLiteral("0"));
    QStringList parts;
    for (unsigned int c : palette())
        parts << QString::number(c);
    writer->writeTextElement(kColors, parts.join(QLatin1Char(',')));
    writer->writeTextElement(fxcolour::kSpeedUnitElement, fxcolour::kSpeedUnitBpm);
    writer->writeEndElement();
    return nullptr;
}

QPixmap GradualChange::coverPixmap()
{
    QPixmap pix(100, 67);
    pix.fill(Qt::black);
    Palette pal = palette();
    if (pal.isEmpty())
        pal = defaultPalette();
    {
        QPainter painter(&pix);
        const int n = pal.size();
        for (int i = 0; i < n; ++i) {
            const int x0 = qRound(100.0 * i / n);
            const int w = std::max(1, qRound(100.0 * (i + 1) / n) - x0);
            painter.fillRect(QRect(x0, 8, w, 51), QColor::fromRgb(pal[i]));
        }
        painter.setPen(QColor(255, 255, 255, 70));
        painter.drawRect(QRect(QPoint(0, 0), QPoint(98, 65)));
    }
    coverPix = pix;
    return pix;
}

QString GradualChange::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("颜色滚动") : QStringLiteral("Color Scroll");
    return titleText;
}

void GradualChange::freeMyObject()
{
    fxcolour::markReleased(this);
    deleteLater();
}

// --- panel -------------------------------------------------------------------------

void GradualChange::refreshSwatches()
{
    const Palette pal = palette();
    if (pal.isEmpty())
        return;
    for (int i = 0; i < m_swatches.size(); ++i) {
        CColorWidget* swatch = m_swatches[i];
        if (i < pal.size()) {
            QSignalBlocker block(swatch);
            swatch->setCColr(QColor::fromRgb(pal[i]));
            swatch->setToolTip(QString::number(i + 1));
            swatch->setVisible(true);
        } else {
            swatch->setVisible(false);
        }
    }
}

void GradualChange::refreshDirectionButtons()
{
    const int index = directionIndex();
    for (int i = 0; i < m_directionButtons.size(); ++i) {
        QPushButton* b = m_directionButtons[i];
        QSignalBlocker block(b);
        b->setChecked(i == 4 ? crossMode() : i == index);
    }
    if (m_crossControl) {
        m_crossControl->setVisible(crossMode());
        m_crossControl->setEnabled(crossMode());
    }
    applyStyles();
}

void GradualChange::applyStyles()
{
    const QString tmpl = QStringLiteral(
        "QPushButton{background-color:%1; color:%2; border:1px solid %3; border-radius:4px; font-weight:bold;}"
        "QPushButton:hover{background-color:%4; border-color:%5;}");
    auto style = [&](QPushButton* b) {
        if (!b)
            return;
        const bool on = b->isChecked();
        b->setStyleSheet(tmpl.arg(on ? ThemeManager::accentColor() : ThemeManager::elevatedPanelColor(),
                                  on ? ThemeManager::accentForegroundColor() : ThemeManager::textColor(),
                                  on ? ThemeManager::accentColor() : ThemeManager::borderColor(),
                                  on ? ThemeManager::accentColor() : ThemeManager::hoverColor(),
                                  ThemeManager::accentColor()));
    };
    style(m_gradientButton);
    for (QPushButton* b : m_directionButtons)
        style(b);
    if (m_titleLabel) {
        QString title = QStringLiteral("QLabel{background-color:%1; color:@ACCENT_FG@; padding:2px 8px; "
                                       "font-weight:bold; border-radius:4px;}")
                            .arg(ThemeManager::accentColor());
        title.replace(QStringLiteral("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
        m_titleLabel->setStyleSheet(title);
    }
}

void GradualChange::retranslate()
{
    const bool zh = lumensdk::isChineseLanguage();
    if (m_titleLabel)
        m_titleLabel->setText(effectTitle());
    if (m_paletteLabel)
        m_paletteLabel->setText(zh ? QStringLiteral("颜色条:") : QStringLiteral("Palette:"));
    if (m_editButton)
        m_editButton->setText(zh ? QStringLiteral("编辑颜色  >>") : QStringLiteral("Edit Colors  >>"));
    if (m_gradientButton)
        m_gradientButton->setText(zh ? QStringLiteral("渐变") : QStringLiteral("Gradient"));
    if (m_directionLabel)
        m_directionLabel->setText(zh ? QStringLiteral("方向:") : QStringLiteral("Direction:"));
    if (m_speedControl)
        m_speedControl->setTextLabel(zh ? QStringLiteral("速度") : QStringLiteral("BPM"), 0);
    if (m_stepControl)
        m_stepControl->setTextLabel(zh ? QStringLiteral("步进宽度:") : QStringLiteral("Step Width:"), 0);
    if (m_colourControl)
        m_colourControl->setTextLabel(zh ? QStringLiteral("颜色宽度:") : QStringLiteral("Color Width:"), 0);
    if (m_crossControl)
        m_crossControl->setTextLabel(zh ? QStringLiteral("交叉宽度:") : QStringLiteral("Cross Width:"), 0);
    if (m_shiftControl)
        m_shiftControl->setTextLabel(zh ? QStringLiteral("移位:") : QStringLiteral("Shift:"), 0);
    applyStyles();
}

void GradualChange::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    QObject* guard = lifetimeGuard();
    lumensdk::followThemeChanges(panel, guard, [this] { applyStyles(); });

    m_table = new ColorList(nullptr);
    m_table->hide();
    // A window of its own, yet this layer's: it keeps the layer while open.
    lumensdk::setWindowOwner(m_table, guard);
    QObject::connect(m_table, &ColorList::colorListChanged, guard, [this](QVector<QRgb>* list) {
        setVectorColor(list);
        refreshSwatches();
    });

    m_header = new QWidget(panel);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = new QLabel(QStringLiteral("Color Scroll"), m_header);
    headerLayout->addWidget(m_titleLabel);
    headerLayout->addStretch();

    auto* paletteBlock = new QWidget(panel);
    auto* paletteLayout = new QVBoxLayout(paletteBlock);
    paletteLayout->setContentsMargins(0, 0, 0, 0);
    auto* paletteRow = new QHBoxLayout;
    m_paletteLabel = new QLabel(paletteBlock);
    m_paletteLabel->setMinimumWidth(60);
    QFont buttonFont = panelFont;
    buttonFont.setKerning(true);
    m_editButton = new QPushButton(paletteBlock);
    m_editButton->setFont(buttonFont);
    m_gradientButton = new QPushButton(paletteBlock);
    m_gradientButton->setCheckable(true);
    m_gradientButton->setFont(buttonFont);
    paletteRow->addWidget(m_paletteLabel);
    paletteRow->addWidget(m_editButton);
    paletteRow->addWidget(m_gradientButton);
    paletteRow->addStretch();
    paletteLayout->addLayout(paletteRow);
    auto* swatchRow = new QWidget(paletteBlock);
    auto* swatchLayout = new QHBoxLayout(swatchRow);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    swatchLayout->setSpacing(2);
    for (int i = 0; i < 8; ++i) {
        auto* swatch = new CColorWidget(swatchRow);
        swatch->setMinimumSize(20, 26);
        swatch->setMaximumHeight(26);
        swatch->setToolTip(QString::number(i + 1));
        swatchLayout->addWidget(swatch);
        m_swatches.append(swatch);
        QObject::connect(swatch, &CColorWidget::ccorChanged, guard, [this, i](const QColor& c) {
            Palette pal = palette();
            if (i >= pal.size())
                return;
            pal[i] = 0xFF000000u | (c.rgb() & 0xFFFFFFu);
            m_table->setDefaultColorList(&pal);
            setVectorColor(m_table->cvector);
            refreshSwatches();
        });
    }
    paletteLayout->addWidget(swatchRow);
    QObject::connect(m_editButton, &QPushButton::clicked, guard, [this]() {
        m_table->move(QCursor::pos());
        m_table->show();
        m_table->activateWindow();
        m_table->setFocus(Qt::OtherFocusReason);
    });
    QObject::connect(m_gradientButton, &QPushButton::toggled, guard, [this](bool on) { setGradient(on); });

    m_speedControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
    m_speedControl->setMinVal(0);
    m_speedControl->setMaxVal(IRender::kEffectMaxBpm);
    m_softControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
    m_softControl->hide();
    m_stepControl = new CSliderSpinbox(CSliderSpinbox::DoubleSpin, panel);
    m_stepControl->setMinVal(0.01);
    m_stepControl->setMaxVal(100);
    m_colourControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
    m_colourControl->setMinVal(1);
    m_colourControl->setMaxVal(100);
    m_crossControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
    m_crossControl->setMinVal(0);
    m_crossControl->setMaxVal(100);
    m_shiftControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
    m_shiftControl->setMinVal(0);
    m_shiftControl->setMaxVal(100);
    QObject::connect(m_speedControl, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this](double v) { setBpm(v); });
    QObject::connect(m_stepControl, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this](double v) { setStepWidth(v); });
    QObject::connect(m_colourControl, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [this](double v) { setColourWidth(v); });
    QObject::connect(m_crossControl, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [this](double v) { setCrossWidthPercent(v); });
    QObject::connect(m_shiftControl, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [this](double v) { setShiftPercent(v); });
    m_speedControl->setVal(600);
    m_stepControl->setVal(2.0);
    m_colourControl->setVal(29);
    m_crossControl->setVal(50);
    m_shiftControl->setVal(0);
    m_softControl->setVal(0);
    m_edgeSoftness = 0.0;

    auto* directionBlock = new QWidget(panel);
    auto* directionGrid = new QGridLayout(directionBlock);
    directionGrid->setSpacing(3);
    directionGrid->setContentsMargins(0, 0, 0, 0);
    m_directionLabel = new QLabel(directionBlock);
    m_directionLabel->setMinimumWidth(60);
    directionGrid->addWidget(m_directionLabel, 0, 0, Qt::AlignTop);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    for (int i = 0; i < 9; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(kButtonTexts[i]), directionBlock);
        b->setCheckable(true);
        b->setMinimumSize(30, 22);
        buttons->addWidget(b, i / 3, i % 3);
        m_directionButtons.append(b);
        if (i == 4) {
            m_centreButton = b;
            QObject::connect(b, &QPushButton::clicked, guard, [this]() { setCrossMode(!crossMode()); });
        } else {
            QObject::connect(b, &QPushButton::clicked, guard, [this, i]() { setDirection(i); });
        }
    }
    directionGrid->addLayout(buttons, 0, 1);

    if (panelLayout) {
        panelLayout->addWidget(m_header);
        panelLayout->addWidget(paletteBlock);
        panelLayout->addWidget(m_speedControl);
        panelLayout->addWidget(m_stepControl);
        panelLayout->addWidget(m_colourControl);
        panelLayout->addWidget(m_crossControl);
        panelLayout->addWidget(m_shiftControl);
        panelLayout->addWidget(directionBlock);
        panelLayout->addItem(new QSpacerItem(20, 180, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    retranslate();
    refreshDirectionButtons();
    languageConnection = QObject::connect(lumensdk::LanguageNotifier::instance(),
                                          &lumensdk::LanguageNotifier::languageChanged, guard, [this](int) {
                                              retranslate();
                                              if (m_stepControl) {
                                                  m_stepControl->setMinVal(0.01);
                                              }
                                          });
}
