#include "MagicEllipsoid.h"

#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace {
const QString kRadius = QStringLiteral("Radius");
const QString kArea = QStringLiteral("Area");
const QString kMidPos = QStringLiteral("MidPos");
const QString kAnimate = QStringLiteral("AnimateProp");
const QString kCover = QStringLiteral(":/Effects/imgs/melipes_1.png");

const QEasingCurve::Type kMotionTypes[7] = {
    QEasingCurve::OutBounce, QEasingCurve::OutBack,     QEasingCurve::OutElastic, QEasingCurve::InOutElastic,
    QEasingCurve::OutInBack, QEasingCurve::CosineCurve, QEasingCurve::SineCurve,
};
const char* const kAreaNames[MagicEllipsoid::AreaCount] = {"Ar-D1", "Ar-D4", "Ar-D2", "Ar-U1",
                                                           "Ar-D3", "Ar-U4", "Ar-U3", "Ar-U2"};
// Octant of each switch: whether x, y, z take the mirrored coordinate.
const bool kMirror[MagicEllipsoid::AreaCount][3] = {
    {false, false, false}, // D1
    {false, false, true},  // D4
    {true, false, false},  // D2
    {false, true, false},  // U1
    {true, false, true},   // D3
    {false, true, true},   // U4
    {true, true, true},    // U3
    {true, true, false},   // U2
};

int roundHalfUp(double d)
{
    if (d >= 0.0)
        return int(d + 0.5);
    return int(d - 1) + int(d - int(d - 1) + 0.5);
}

QString trText(const char* text)
{
    return QCoreApplication::translate("Revudazede", text);
}

QString number6(double v)
{
    return QString::number(v, 'g', 6);
}

QStringList parts(const QXmlStreamAttributes& a, const QString& name)
{
    return a.value(name).toString().split(QLatin1Char(','));
}
} // namespace

MagicEllipsoid::MagicEllipsoid()
{
    std::fill(std::begin(m_areas), std::end(m_areas), true);
    RType = 5;
    effectTitle();
    m_shells[0].r[0] = m_shells[0].r[1] = m_shells[0].r[2] = 10.0f;
    m_shells[1].r[0] = m_shells[1].r[1] = m_shells[1].r[2] = 5.0f;
    updateTerms(m_shells[0]);
    updateTerms(m_shells[1]);
    {
        SettingsLock lock = lockSettings();
        speed = 0.2;
        baseSpeed = 0.2;
    }
    designerUi();
    m_curve.setType(QEasingCurve::OutBounce);
    m_curve.setAmplitude(2.5);
}

MagicEllipsoid::~MagicEllipsoid()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    QObject::disconnect(languageConnection);
}

// --- parameters ------------------------------------------------------------------

void MagicEllipsoid::updateTerms(Shell& s)
{
    const double a = double(s.r[0]) * s.scale;
    const double b = double(s.r[1]) * s.scale;
    const double c = double(s.r[2]) * s.scale;
    s.a2 = a * a;
    s.b2 = b * b;
    s.c2 = c * c;
    s.a2b2 = s.a2 * s.b2;
    s.b2c2 = s.b2 * s.c2;
}

void MagicEllipsoid::updateDoubled(Shell& s)
{
    s.doubled[0] = int(s.centre[0] + s.centre[0]);
    s.doubled[1] = int(s.centre[2] + s.centre[2]);
    s.doubled[2] = int(s.centre[1] + s.centre[1]);
}

void MagicEllipsoid::requestClear()
{
    requestBufferClear();
}

void MagicEllipsoid::setRadii(int shell, float rx, float ry, float rz)
{
    if (shell < 0 || shell > 1)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Shell& s = m_shells[shell];
        s.r[0] = rx;
        s.r[1] = ry;
        s.r[2] = rz;
        updateTerms(s);
    }
    requestClear();
}

void MagicEllipsoid::setScale(int shell, double scale)
{
    if (shell < 0 || shell > 1)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_shells[shell].scale = scale;
        updateTerms(m_shells[shell]);
    }
    requestClear();
}

void MagicEllipsoid::setCentre(float cx, float cy, float cz)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (Shell& s : m_shells) {
            s.centre[0] = cx;
            s.centre[1] = cy;
            s.centre[2] = cz;
            updateDoubled(s);
        }
    }
    requestClear();
}

void MagicEllipsoid::setArea(int index, bool on)
{
    if (index < 0 || index >= AreaCount)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_areas[index] = on;
    }
    requestClear();
}

bool MagicEllipsoid::area(int index) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return index >= 0 && index < AreaCount && m_areas[index];
}

void MagicEllipsoid::setAnimated(bool on)
{
    m_animated = on;
    if (m_pointRow)
        m_pointRow->setVisible(!on);
}

void MagicEllipsoid::setMotionType(int index)
{
    if (index < 0 || index > 6)
        return;
    m_motionType = index;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_curve.setType(kMotionTypes[index]);
}

QEasingCurve::Type MagicEllipsoid::easingType() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_curve.type();
}

void MagicEllipsoid::setMotionPoints(const QVector3D& p1, const QVector3D& p2)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_p1 = p1;
    m_p2 = p2;
}

QVector3D MagicEllipsoid::p1() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_p1;
}

QVector3D MagicEllipsoid::p2() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_p2;
}

void MagicEllipsoid::setColour(unsigned argb)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_colour = argb;
}

unsigned MagicEllipsoid::colour() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_colour;
}

MagicEllipsoid::Shell MagicEllipsoid::shell(int index) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_shells[std::clamp(index, 0, 1)];
}

int MagicEllipsoid::editedShell() const
{
    return m_innerRadio && m_innerRadio->isChecked() ? 1 : 0;
}

void MagicEllipsoid::applyBpm(double beats)
{
    m_bpm = fxcolour::applyBpm(this, beats, &m_step).bpm;
}

void MagicEllipsoid::setSpeed(double value)
{
    setBpm(fxcolour::speedAsBpm(this, value));
}

void MagicEllipsoid::setBpm(double beats)
{
    applyBpm(beats);
    const double stored = m_bpm.load();
    if (m_bpmBox && !qFuzzyCompare(m_bpmBox->value() + 1.0, stored + 1.0)) {
        // The box shows whole beats; its rounding must not change the BPM.
        QSignalBlocker block(m_bpmBox);
        m_bpmBox->setValue(stored);
    }
}

double MagicEllipsoid::cSpeed()
{
    return m_bpm.load();
}

void MagicEllipsoid::SetRPlayTime(int time)
{
    SettingsLock lock = lockSettings();
    m_playTime = time;
}

int MagicEllipsoid::RPlayTime()
{
    SettingsLock lock = lockSettings();
    return m_playTime;
}

void MagicEllipsoid::AnimateReset()
{
    if (!m_animated.load())
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_progress = 0.0;
}

// --- binding ---------------------------------------------------------------------

void MagicEllipsoid::applyPositionOffset(int axis, int offset)
{
    int size[3];
    {
        SettingsLock lock = lockSettings();
        size[0] = sizeX;
        size[1] = sizeY;
        size[2] = sizeZ;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_offsets[axis] = offset;
        for (Shell& s : m_shells) {
            s.centre[axis] = float(offset + size[axis] / 2);
            updateDoubled(s);
        }
    }
    requestClear();
}

void MagicEllipsoid::placeForSize(int x, int y, int z)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_offsets[0] = m_offsets[1] = m_offsets[2] = 0;
        for (Shell& s : m_shells) {
            s.centre[0] = float(x / 2);
            s.centre[1] = float(y / 2);
            s.centre[2] = float(z / 2);
            updateDoubled(s);
        }
        m_p1 = QVector3D(0, 0, z / 2);
        m_p2 = QVector3D(x, y, z / 2);
    }
    for (int a = 0; a < 3; ++a) {
        if (m_position[a]) {
            QSignalBlocker block(m_position[a]);
            m_position[a]->setVal(0);
        }
    }
}

void MagicEllipsoid::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
    const int size[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        if (m_radius[a])
            m_radius[a]->setMaxVal(2 * size[a]);
        if (m_position[a]) {
            m_position[a]->setMinVal(-size[a]);
            m_position[a]->setMaxVal(size[a]);
        }
    }
    for (int b = 0; b < 6; ++b) {
        if (m_pointBoxes[b])
            m_pointBoxes[b]->setRange(-2 * size[b % 3], 2 * size[b % 3]);
    }
    // A binding of the same size (a restart, a re-added layer) keeps the
    // centre and motion points; a new size, or an effect never placed,
    // starts from the middle of the layer.
    bool reset = !m_placed;
    if (m_placed && (m_placedFor[0] || m_placedFor[1] || m_placedFor[2]))
        reset = m_placedFor[0] != x || m_placedFor[1] != y || m_placedFor[2] != z;
    if (reset) {
        placeForSize(x, y, z);
    } else if (!(m_placedFor[0] || m_placedFor[1] || m_placedFor[2])) {
        // Offsets read from a file are relative to the layer centre, which is
        // known only now; the inner centre read from the file is absolute.
        std::lock_guard<std::mutex> guard(m_mutex);
        for (int a = 0; a < 3; ++a)
            m_shells[0].centre[a] = float(m_offsets[a] + size[a] / 2);
        updateDoubled(m_shells[0]);
    }
    for (int a = 0; a < 3; ++a) {
        if (m_position[a]) {
            QSignalBlocker block(m_position[a]);
            int offset = 0;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                offset = m_offsets[a];
            }
            m_position[a]->setVal(offset);
        }
    }
    const QVector3D a = p1();
    const QVector3D b = p2();
    const float values[6] = {a.x(), a.y(), a.z(), b.x(), b.y(), b.z()};
    for (int i = 0; i < 6; ++i) {
        if (m_pointBoxes[i]) {
            QSignalBlocker block(m_pointBoxes[i]);
            m_pointBoxes[i]->setValue(int(values[i]));
        }
    }
    const Shell edited = shell(editedShell());
    for (int i = 0; i < 3; ++i) {
        if (m_radius[i]) {
            QSignalBlocker block(m_radius[i]);
            m_radius[i]->setVal(int(edited.r[i]));
        }
    }
    m_placed = true;
    m_placedFor[0] = x;
    m_placedFor[1] = y;
    m_placedFor[2] = z;
    requestClear();
}

// --- frame -----------------------------------------------------------------------

void MagicEllipsoid::renderShell(int index)
{
    if (index < 0 || index > 1)
        return;
    Shell s;
    unsigned colourNow = 0;
    bool areas[AreaCount];
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        s = m_shells[index];
        colourNow = m_colour;
        std::copy(std::begin(m_areas), std::end(m_areas), areas);
    }
    if (!IRender::RenderFrame())
        return;
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!v.buffer)
        return;
    const int word = index == 0 ? int((unsigned(v.opacity) << 24) | (colourNow & 0xFFFFFFu)) : 0;
    const float bExtent = std::fabs(s.r[1] * float(s.scale));
    const int size[3] = {v.x, v.y, v.z};
    const float offset[3] = {v.px, v.py, v.pz};
    // Raw coordinate → written cell, or −1.
    auto resolve = [&](int c, int axis) {
        if (c < 0 || c >= size[axis])
            return -1;
        const int shifted = int(float(c) + offset[axis]);
        return shifted >= 0 && shifted < size[axis] ? shifted : -1;
    };
    if (s.b2 <= 0.0)
        return;
    for (int i = 0; float(i) <= bExtent; ++i) {
        const int yA = int(float(i) + s.centre[1]);
        const int yCell[2] = {resolve(yA, 1), resolve(s.doubled[2] - yA, 1)};
        const double sq = (s.a2b2 - s.a2 * double(i) * i) / s.b2;
        const double t = (s.b2c2 - s.c2 * double(i) * i) / s.b2;
        const int n = sq > 0.0 ? roundHalfUp(std::sqrt(sq)) : 0;
        for (int j = 0; j < n; ++j) {
            const int xA = int(float(j) + s.centre[0]);
            const int xCell[2] = {resolve(xA, 0), resolve(s.doubled[0] - xA, 0)};
            const float f = float(sq * t - double(j) * j * t);
            if (!(sq > 0.0 && f > 0.0f))
                continue;
            const int m = roundHalfUp(std::sqrt(double(f) / sq));
            if (m <= 0)
                continue;
            for (int k = 0; k < m; ++k) {
                if (fxcolour::isReleased(this))
                    return;
                const int zA = int(float(k) + s.centre[2]);
                const int zCell[2] = {resolve(zA, 2), resolve(s.doubled[1] - zA, 2)};
                for (int a = 0; a < AreaCount; ++a) {
                    if (!areas[a])
                        continue;
                    const int cx = xCell[kMirror[a][0]];
                    const int cy = yCell[kMirror[a][1]];
                    const int cz = zCell[kMirror[a][2]];
                    if (cx < 0 || cy < 0 || cz < 0)
                        continue;
                    int* row = v.buffer[cz][cy];
                    if (row[v.x + cx] != 0)
                        row[cx] = word;
                }
            }
        }
    }
}

bool MagicEllipsoid::RenderFrame()
{
    renderShell(0);
    renderShell(1);
    if (!m_animated.load())
        return false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_progress += m_step.load();
        m_spanX = double(std::fabs(m_p2.x() - m_p1.x()));
        m_spanY = double(std::fabs(m_p2.y() - m_p1.y()));
        if (m_progress > m_spanX) {
            m_progress = 0.0;
            const unsigned b = QRandomGenerator::global()->bounded(255u);
            const unsigned g = QRandomGenerator::global()->bounded(255u);
            const unsigned r = QRandomGenerator::global()->bounded(255u);
            m_colour = 0xFF000000u | r << 16 | g << 8 | b;
        }
        const double e = m_curve.valueForProgress(m_spanX > 0.0 ? m_progress / m_spanX : 0.0);
        const float cx = float(double(m_p1.x()) + m_progress);
        const float cy = float(e * m_spanY);
        for (Shell& s : m_shells) {
            s.centre[0] = cx;
            s.centre[1] = cy;
        }
        m_shells[1].centre[2] = m_shells[0].centre[2];
        updateDoubled(m_shells[0]);
        updateDoubled(m_shells[1]);
    }
    requestClear();
    return false;
}

// --- files and copies ------------------------------------------------------------

IEffect* MagicEllipsoid::cloneNewObj()
{
    auto* clone = new MagicEllipsoid;
    clone->setOpacity(Opacity());
    const Shell outer = shell(0);
    const Shell inner = shell(1);
    clone->setRadii(0, outer.r[0], outer.r[1], outer.r[2]);
    clone->setScale(0, outer.scale);
    clone->setRadii(1, inner.r[0], inner.r[1], inner.r[2]);
    clone->setScale(1, inner.scale);
    for (int a = 0; a < AreaCount; ++a) {
        const bool on = area(a);
        clone->setArea(a, on);
        if (clone->m_areaBoxes[a])
            clone->m_areaBoxes[a]->setChecked(on);
    }
    {
        std::lock_guard<std::mutex> mine(m_mutex);
        std::lock_guard<std::mutex> theirs(clone->m_mutex);
        std::copy(std::begin(m_offsets), std::end(m_offsets), clone->m_offsets);
        clone->m_shells[0].centre[0] = m_shells[0].centre[0];
        clone->m_shells[0].centre[1] = m_shells[0].centre[1];
        clone->m_shells[0].centre[2] = m_shells[0].centre[2];
        std::copy(std::begin(m_shells[1].centre), std::end(m_shells[1].centre), clone->m_shells[1].centre);
        updateDoubled(clone->m_shells[0]);
        updateDoubled(clone->m_shells[1]);
        clone->m_p1 = m_p1;
        clone->m_p2 = m_p2;
        std::copy(std::begin(m_placedFor), std::end(m_placedFor), clone->m_placedFor);
        clone->m_placed = m_placed;
    }
    for (int b = 0; b < 6; ++b) {
        if (clone->m_pointBoxes[b] && m_pointBoxes[b]) {
            QSignalBlocker block(clone->m_pointBoxes[b]);
            clone->m_pointBoxes[b]->setValue(m_pointBoxes[b]->value());
        }
    }
    if (clone->m_animatedBox)
        clone->m_animatedBox->setChecked(animated());
    clone->setAnimated(animated());
    clone->setBpm(cSpeed());
    if (clone->m_typeBox)
        clone->m_typeBox->setCurrentIndex(motionType());
    clone->setMotionType(motionType());
    // Common settings, then the position truncated to whole cells.
    fxcolour::copyCommonAndPosition(this, clone);
    return clone;
}

IEffect* MagicEllipsoid::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd())
        return this;
    if (!IEffect::ReadSettingIn(reader))
        return nullptr;
    const QVector3D pos = mapPosition();
    setPosition(int(pos.x()), int(pos.y()), int(pos.z()));
    fxcolour::SpeedReading speedRead;
    while (!reader->atEnd()) {
        if (reader->isEndElement() && reader->name() == fxcolour::kItemElement)
            break;
        if (reader->isStartElement()) {
            const QStringRef name = reader->name();
            const QXmlStreamAttributes at = reader->attributes();
            if (name == kRadius) {
                const QStringList od = parts(at, QStringLiteral("OD"));
                if (od.size() == 3)
                    setRadii(0, int(od[0].toDouble()), int(od[1].toDouble()), int(od[2].toDouble()));
                const QStringList id = parts(at, QStringLiteral("ID"));
                if (id.size() == 3)
                    setRadii(1, id[0].toFloat(), id[1].toFloat(), id[2].toFloat());
                if (at.hasAttribute(QStringLiteral("ScaleOD")))
                    setScale(0, at.value(QStringLiteral("ScaleOD")).toDouble());
                if (at.hasAttribute(QStringLiteral("ScaleID")))
                    setScale(1, at.value(QStringLiteral("ScaleID")).toDouble());
                const Shell edited = shell(editedShell());
                for (int a = 0; a < 3; ++a) {
                    if (m_radius[a]) {
                        QSignalBlocker block(m_radius[a]);
                        m_radius[a]->setVal(int(edited.r[a]));
                    }
                }
                if (m_scale) {
                    QSignalBlocker block(m_scale);
                    m_scale->setVal(edited.scale * 100.0);
                }
            } else if (name == kArea) {
                const QStringList au = parts(at, QStringLiteral("AU"));
                const QStringList ad = parts(at, QStringLiteral("AD"));
                const int up[4] = {ArU1, ArU2, ArU3, ArU4};
                const int down[4] = {ArD1, ArD2, ArD3, ArD4};
                for (int i = 0; i < 4; ++i) {
                    if (au.size() == 4) {
                        setArea(up[i], au[i].toInt() != 0);
                        if (m_areaBoxes[up[i]])
                            m_areaBoxes[up[i]]->setChecked(au[i].toInt() != 0);
                    }
                    if (ad.size() == 4) {
                        setArea(down[i], ad[i].toInt() != 0);
                        if (m_areaBoxes[down[i]])
                            m_areaBoxes[down[i]]->setChecked(ad[i].toInt() != 0);
                    }
                }
            } else if (name == kMidPos) {
                const QStringList om = parts(at, QStringLiteral("OMid"));
                if (om.size() == 3) {
                    for (int a = 0; a < 3; ++a) {
                        if (m_position[a]) {
                            QSignalBlocker block(m_position[a]);
                            m_position[a]->setVal(int(om[a].toDouble()));
                        }
                        applyPositionOffset(a, int(om[a].toDouble()));
                    }
                }
                const QStringList im = parts(at, QStringLiteral("IMid"));
                if (im.size() == 3) {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    for (int a = 0; a < 3; ++a)
                        m_shells[1].centre[a] = im[a].toFloat();
                    updateDoubled(m_shells[1]);
                }
                // Offsets and the inner centre came from the file: the first
                // binding keeps them.
                m_placed = true;
                m_placedFor[0] = m_placedFor[1] = m_placedFor[2] = 0;
            } else if (name == kAnimate) {
                QVector3D a = p1();
                QVector3D b = p2();
                const QStringList l1 = parts(at, QStringLiteral("P1"));
                if (l1.size() == 3)
                    a = QVector3D(l1[0].toInt(), l1[1].toInt(), l1[2].toInt());
                const QStringList l2 = parts(at, QStringLiteral("P2"));
                if (l2.size() == 3)
                    b = QVector3D(l2[0].toInt(), l2[1].toInt(), l2[2].toInt());
                setMotionPoints(a, b);
                if (l1.size() == 3 || l2.size() == 3) {
                    m_placed = true;
                    m_placedFor[0] = m_placedFor[1] = m_placedFor[2] = 0;
                }
                const float values[6] = {a.x(), a.y(), a.z(), b.x(), b.y(), b.z()};
                for (int i = 0; i < 6; ++i) {
                    if (m_pointBoxes[i]) {
                        QSignalBlocker block(m_pointBoxes[i]);
                        m_pointBoxes[i]->setValue(int(values[i]));
                    }
                }
                const bool on = at.value(QStringLiteral("Enable")).toInt() != 0;
                if (m_animatedBox)
                    m_animatedBox->setChecked(on);
                setAnimated(on);
                speedRead.value = at.value(QStringLiteral("Speed")).toDouble();
                speedRead.have = true;
                const int type = at.value(QStringLiteral("Type")).toInt();
                if (m_typeBox)
                    m_typeBox->setCurrentIndex(type);
                setMotionType(type);
            } else if (name == fxcolour::kSpeedUnitElement) {
                speedRead.bpmUnit = fxcolour::readElementText(reader) == fxcolour::kSpeedUnitBpm;
            }
        }
        reader->readNext();
    }
    speedRead.apply(this);
    return this;
}

QString* MagicEllipsoid::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer); // the base hands over a marker string we do not use
    const Shell outer = shell(0);
    const Shell inner = shell(1);
    auto triple = [](const float* v) {
        return QStringLiteral("%1,%2,%3").arg(number6(v[0]), number6(v[1]), number6(v[2]));
    };
    writer->writeStartElement(kRadius);
    writer->writeAttribute(QStringLiteral("OD"), triple(outer.r));
    writer->writeAttribute(QStringLiteral("ID"), triple(inner.r));
    writer->writeAttribute(QStringLiteral("ScaleOD"), number6(outer.scale));
    writer->writeAttribute(QStringLiteral("ScaleID"), number6(inner.scale));
    writer->writeEndElement();
    auto flag = [this](int a) { return area(a) ? QStringLiteral("1") : QStringLiteral("0"); };
    writer->writeStartElement(kArea);
    writer->writeAttribute(QStringLiteral("AU"), QStringList{flag(ArU1), flag(ArU2), flag(ArU3), flag(ArU4)}.join(','));
    writer->writeAttribute(QStringLiteral("AD"), QStringList{flag(ArD1), flag(ArD2), flag(ArD3), flag(ArD4)}.join(','));
    writer->writeEndElement();
    int offsets[3];
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::copy(std::begin(m_offsets), std::end(m_offsets), offsets);
    }
    writer->writeStartElement(kMidPos);
    writer->writeAttribute(QStringLiteral("OMid"), QStringLiteral("%1,%2,%3").arg(offsets[0]).arg(offsets[1]).arg(offsets[2]));
    writer->writeAttribute(QStringLiteral("IMid"), triple(inner.centre));
    writer->writeEndElement();
    const QVector3D a = p1();
    const QVector3D b = p2();
    auto point = [](const QVector3D& p) {
        return QStringLiteral("%1,%2,%3").arg(number6(p.x()), number6(p.y()), number6(p.z()));
    };
    writer->writeStartElement(kAnimate);
    writer->writeAttribute(QStringLiteral("Enable"), animated() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeAttribute(QStringLiteral("Speed"), number6(cSpeed()));
    writer->writeAttribute(QStringLiteral("Type"), QString::number(motionType()));
    writer->writeAttribute(QStringLiteral("P1"), point(a));
    writer->writeAttribute(QStringLiteral("P2"), point(b));
    writer->writeEndElement();
    writer->writeTextElement(fxcolour::kSpeedUnitElement, fxcolour::kSpeedUnitBpm);
    writer->writeEndElement();
    return nullptr;
}

QPixmap MagicEllipsoid::coverPixmap()
{
    QPixmap pix(kCover);
    if (pix.isNull()) {
        pix = QPixmap(100, 67);
        pix.fill(Qt::black);
        QPainter painter(&pix);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 255, 255), 6));
        painter.drawEllipse(QRectF(20, 10, 60, 47));
    }
    coverPix = pix;
    return pix;
}

QString MagicEllipsoid::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("魔法椭球") : QStringLiteral("Magic Ellipsoid");
    return titleText;
}

void MagicEllipsoid::freeMyObject()
{
    fxcolour::markReleased(this);
    deleteLater();
}

// --- panel -----------------------------------------------------------------------

void MagicEllipsoid::retranslate()
{
    const bool zh = lumensdk::isChineseLanguage();
    const char* titlesEn[4] = {"Set Radius", "Set Area", "Set Position", "Set Animate"};
    const char* titlesZh[4] = {"设置半径", "设置区域", "设置位置", "动画设置"};
    for (int g = 0; g < 4; ++g) {
        const QString text = zh ? QString::fromUtf8(titlesZh[g]) : QString::fromLatin1(titlesEn[g]);
        if (m_groups[g])
            m_groups[g]->setTitle(text);
        if (m_toggles[g])
            m_toggles[g]->setToolTip(text);
    }
    if (m_outerRadio)
        m_outerRadio->setText(zh ? QStringLiteral("外径") : QStringLiteral("OutRadius"));
    if (m_innerRadio)
        m_innerRadio->setText(zh ? QStringLiteral("内径") : QStringLiteral("InRadius"));
    if (m_scaleLabel)
        m_scaleLabel->setText(zh ? QStringLiteral("缩放比") : QStringLiteral("Scale"));
    if (settingsPanel) {
        for (QPushButton* b : settingsPanel->findChildren<QPushButton*>(QStringLiteral("magicHollow")))
            b->setText(zh ? QStringLiteral("空心") : QStringLiteral("hollow"));
        for (QPushButton* b : settingsPanel->findChildren<QPushButton*>(QStringLiteral("magicMid")))
            b->setText(zh ? QStringLiteral("居中") : QStringLiteral("Mid"));
    }
    if (m_animatedBox)
        m_animatedBox->setText(zh ? QStringLiteral("动画") : QStringLiteral("Animated"));
    if (m_bpmLabel)
        m_bpmLabel->setText(zh ? QStringLiteral("速度") : QStringLiteral("BPM"));
    if (m_typeLabel)
        m_typeLabel->setText(zh ? QStringLiteral("运动类型") : QStringLiteral("Type"));
    if (m_typeBox) {
        const char* typesEn[7] = {"Bounce", "Pulley", "Elastic", "IElastic", "InBack", "CosineCurve", "SineCurve"};
        const char* typesZh[7] = {"弹跳", "滑轮", "弹性", "反向弹性", "回拉", "余弦曲线", "正弦曲线"};
        for (int i = 0; i < std::min(7, m_typeBox->count()); ++i)
            m_typeBox->setItemText(i, zh ? QString::fromUtf8(typesZh[i]) : QString::fromLatin1(typesEn[i]));
    }
    if (m_p1Label)
        m_p1Label->setToolTip(zh ? QStringLiteral("运动起点坐标") : QStringLiteral("Starting point coordinates of motion"));
    if (m_p2Label)
        m_p2Label->setToolTip(zh ? QStringLiteral("运动终点坐标") : QStringLiteral("Terminal coordinates of motion"));
}

void MagicEllipsoid::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    QObject* guard = lifetimeGuard();
    auto addGroup = [&](int index, const char* title, bool shown) {
        auto* toggle = new QPushButton(shown ? QStringLiteral("-") : QStringLiteral("+"), panel);
        toggle->setFixedHeight(10);
        toggle->setToolTip(trText(title));
        toggle->setFont(panelFont);
        auto* group = new QGroupBox(trText(title), panel);
        group->setFont(panelFont);
        group->setVisible(shown);
        QObject::connect(toggle, &QPushButton::clicked, guard, [toggle, group]() {
            group->setVisible(!group->isVisible());
            toggle->setText(group->isVisible() ? QStringLiteral("-") : QStringLiteral("+"));
        });
        if (panelLayout) {
            panelLayout->addWidget(toggle);
            panelLayout->addWidget(group);
        }
        m_groups[index] = group;
        m_toggles[index] = toggle;
        return group;
    };

    // Radius group.
    QGroupBox* radiusGroup = addGroup(0, "Set Radius", false);
    auto* radiusLayout = new QGridLayout(radiusGroup);
    m_outerRadio = new QRadioButton(trText("OutRadius"), radiusGroup);
    m_innerRadio = new QRadioButton(trText("InRadius"), radiusGroup);
    m_outerRadio->setChecked(true);
    radiusLayout->addWidget(m_outerRadio, 0, 0);
    radiusLayout->addWidget(m_innerRadio, 0, 1);
    const char* axisLabels[3] = {"X-R:", "Y-R:", "Z-R:"};
    for (int a = 0; a < 3; ++a) {
        m_radius[a] = new CSliderSpinbox(CSliderSpinbox::IntSpin, radiusGroup);
        m_radius[a]->setMinVal(0);
        m_radius[a]->setMaxVal(100);
        m_radius[a]->setTextLabel(QString::fromLatin1(axisLabels[a]), 0);
        m_radius[a]->setVal(int(m_shells[0].r[a]));
        // As wide as its text needs (a fixed 30 px showed "o" of "hollow").
        m_hollow[a] = new QPushButton(QStringLiteral("hollow"), radiusGroup);
        m_hollow[a]->setObjectName(QStringLiteral("magicHollow"));
        radiusLayout->addWidget(m_radius[a], a + 1, 0);
        radiusLayout->addWidget(m_hollow[a], a + 1, 1);
        QObject::connect(m_radius[a], &CSliderSpinbox::CSliderSpinboxChanged, guard, [this, a](double v) {
            const int target = editedShell();
            Shell s = shell(target);
            s.r[a] = float(int(v));
            setRadii(target, s.r[0], s.r[1], s.r[2]);
        });
        QObject::connect(m_hollow[a], &QPushButton::clicked, guard, [this, a]() {
            Shell outer = shell(0);
            Shell inner = shell(1);
            if (editedShell() == 0) {
                inner.r[a] = outer.r[a] - 1;
                setRadii(1, inner.r[0], inner.r[1], inner.r[2]);
            } else {
                outer.r[a] = inner.r[a] + 1;
                setRadii(0, outer.r[0], outer.r[1], outer.r[2]);
            }
        });
    }
    m_scale = new CSliderSpinbox(CSliderSpinbox::IntSpin, radiusGroup);
    m_scale->setMinVal(1);
    m_scale->setMaxVal(200);
    m_scale->setVal(100);
    m_scaleLabel = new QLabel(trText("Scale"), radiusGroup);
    m_hollow[3] = new QPushButton(QStringLiteral("hollow"), radiusGroup);
    m_hollow[3]->setObjectName(QStringLiteral("magicHollow"));
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(m_scaleLabel);
    scaleRow->addWidget(m_scale);
    scaleRow->addWidget(new QLabel(QStringLiteral("%"), radiusGroup));
    scaleRow->addWidget(m_hollow[3]);
    radiusLayout->addLayout(scaleRow, 4, 0, 1, 2);
    QObject::connect(m_scale, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [this](double v) { setScale(editedShell(), v / 100.0); });
    QObject::connect(m_hollow[3], &QPushButton::clicked, guard, [this]() {
        Shell outer = shell(0);
        Shell inner = shell(1);
        if (editedShell() == 0) {
            setScale(1, outer.scale);
            setRadii(1, outer.r[0] - 1, outer.r[1] - 1, outer.r[2] - 1);
        } else {
            setScale(0, inner.scale);
            setRadii(0, inner.r[0] + 1, inner.r[1] + 1, inner.r[2] + 1);
        }
    });
    auto showShell = [this](bool on) {
        if (!on)
            return;
        const Shell s = shell(editedShell());
        for (int a = 0; a < 3; ++a)
            m_radius[a]->setVal(int(s.r[a]));
        m_scale->setVal(s.scale * 100.0);
    };
    QObject::connect(m_outerRadio, &QRadioButton::toggled, guard, showShell);
    QObject::connect(m_innerRadio, &QRadioButton::toggled, guard, showShell);

    // Area group.
    QGroupBox* areaGroup = addGroup(1, "Set Area", false);
    auto* areaLayout = new QGridLayout(areaGroup);
    const int left[4] = {ArU1, ArU2, ArU3, ArU4};
    const int right[4] = {ArD1, ArD2, ArD3, ArD4};
    for (int i = 0; i < 4; ++i) {
        for (int column = 0; column < 2; ++column) {
            const int a = column == 0 ? left[i] : right[i];
            auto* box = new QCheckBox(QString::fromLatin1(kAreaNames[a]), areaGroup);
            box->setChecked(true);
            areaLayout->addWidget(box, i, column);
            m_areaBoxes[a] = box;
            QObject::connect(box, &QCheckBox::stateChanged, guard,
                             [this, a](int state) { setArea(a, state != Qt::Unchecked); });
        }
    }

    // Position group.
    QGroupBox* positionGroup = addGroup(2, "Set Position", false);
    auto* positionLayout = new QGridLayout(positionGroup);
    const char* posLabels[3] = {"X-Pos:", "Y-Pos:", "Z-Pos:"};
    for (int a = 0; a < 3; ++a) {
        m_position[a] = new CSliderSpinbox(CSliderSpinbox::IntSpin, positionGroup);
        m_position[a]->setMinVal(0);
        m_position[a]->setMaxVal(100);
        m_position[a]->setTextLabel(QString::fromLatin1(posLabels[a]), 0);
        m_position[a]->setVal(0);
        auto* mid = new QPushButton(QStringLiteral("Mid"), positionGroup);
        mid->setObjectName(QStringLiteral("magicMid"));
        positionLayout->addWidget(m_position[a], a, 0);
        positionLayout->addWidget(mid, a, 1);
        CSliderSpinbox* slider = m_position[a];
        QObject::connect(slider, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                         [this, a](double v) { applyPositionOffset(a, int(v)); });
        QObject::connect(mid, &QPushButton::clicked, guard, [slider]() { slider->setVal(0); });
    }

    // Motion group.
    QGroupBox* motionGroup = addGroup(3, "Set Animate", true);
    motionGroup->setStyleSheet(QStringLiteral("QSpinBox::up-button,QSpinBox::down-button {width:0px; }"));
    auto* motionLayout = new QVBoxLayout(motionGroup);
    auto* firstRow = new QHBoxLayout;
    m_animatedBox = new QCheckBox(trText("Animated"), motionGroup);
    m_bpmLabel = new QLabel(trText("BPM"), motionGroup);
    m_bpmBox = new QDoubleSpinBox(motionGroup);
    m_bpmBox->setRange(0, IRender::kEffectMaxBpm);
    m_bpmBox->setDecimals(0);
    m_bpmBox->setSingleStep(1);
    m_bpmBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_typeLabel = new QLabel(trText("Type"), motionGroup);
    m_typeBox = new QComboBox(motionGroup);
    m_typeBox->setEditable(false);
    m_typeBox->addItems({QStringLiteral("Bounce"), QStringLiteral("Pulley"), QStringLiteral("Elastic"),
                         QStringLiteral("IElastic"), QStringLiteral("InBack"), QStringLiteral("CosineCurve"),
                         QStringLiteral("SineCurve")});
    firstRow->addWidget(m_animatedBox);
    firstRow->addWidget(m_bpmLabel);
    firstRow->addWidget(m_bpmBox);
    firstRow->addWidget(m_typeLabel);
    firstRow->addWidget(m_typeBox);
    motionLayout->addLayout(firstRow);
    m_pointRow = new QWidget(motionGroup);
    auto* pointLayout = new QHBoxLayout(m_pointRow);
    pointLayout->setContentsMargins(0, 0, 0, 0);
    for (int p = 0; p < 2; ++p) {
        QLabel* label = new QLabel(p == 0 ? QStringLiteral("P1") : QStringLiteral(" P2"), m_pointRow);
        label->setToolTip(trText(p == 0 ? "Starting point coordinates of motion" : "Terminal coordinates of motion"));
        (p == 0 ? m_p1Label : m_p2Label) = label;
        pointLayout->addWidget(label);
        for (int a = 0; a < 3; ++a) {
            auto* box = new QSpinBox(m_pointRow);
            box->setRange(0, 99);
            box->setVisible(a != 2);
            pointLayout->addWidget(box);
            m_pointBoxes[p * 3 + a] = box;
            QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), guard, [this, p, a](int v) {
                QVector3D first = p1();
                QVector3D second = p2();
                QVector3D& target = p == 0 ? first : second;
                target[a] = float(v);
                setMotionPoints(first, second);
            });
        }
        auto* get = new QPushButton(QStringLiteral("Get"), m_pointRow);
        pointLayout->addWidget(get);
        QObject::connect(get, &QPushButton::clicked, guard, [this, p]() {
            const Shell outer = shell(0);
            const QVector3D centre(outer.centre[0], outer.centre[1], outer.centre[2]);
            setMotionPoints(p == 0 ? centre : p1(), p == 1 ? centre : p2());
            for (int a = 0; a < 3; ++a) {
                QSignalBlocker block(m_pointBoxes[p * 3 + a]);
                m_pointBoxes[p * 3 + a]->setValue(int(outer.centre[a]));
            }
        });
    }
    motionLayout->addWidget(m_pointRow);
    QObject::connect(m_animatedBox, &QCheckBox::toggled, guard, [this](bool on) { setAnimated(on); });
    QObject::connect(m_bpmBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), guard,
                     [this](double v) { applyBpm(v); });
    QObject::connect(m_typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), guard,
                     [this](int index) { setMotionType(index); });
    m_bpmBox->setValue(IRender::kEffectDefaultBpm);
    applyBpm(IRender::kEffectDefaultBpm);
    m_animatedBox->setChecked(true);
    setAnimated(true);
    if (panelLayout)
        panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
    for (QWidget* w : panel ? panel->findChildren<QWidget*>() : QList<QWidget*>())
        w->setFont(panelFont);
    // Built in the language of now, not only changed with it later.
    retranslate();
    languageConnection = QObject::connect(lumensdk::LanguageNotifier::instance(),
                                          &lumensdk::LanguageNotifier::languageChanged, guard,
                                          [this](int) { retranslate(); });
}
