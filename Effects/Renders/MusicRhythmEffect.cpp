#include "MusicRhythmEffect.h"
#include "FileFilters.h"

#include "AudioEngine.h"
#include "AudioFeatureStore.h"
#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"
#include "LayerReadLimits.h"

#include <QComboBox>
#include <QDebug>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace music_rhythm_detail {

const char* const kModeNames[12][2] = {
    {"频谱柱状", "Spectrum Bars"}, {"镜像频谱", "Mirror Bars"}, {"频谱瀑布", "Waterfall"},
    {"波形示波器", "Oscilloscope"}, {"心电图", "Pulse Line"},   {"VU音量表", "VU Meter"},
    {"环形辐射", "Radial Rings"},  {"低音脉冲", "Bass Pulse"},  {"节拍频闪", "Beat Strobe"},
    {"粒子爆发", "Particle Burst"}, {"律动色流", "Hue Flow"},    {"隧道景深", "Tunnel"},
};
const char* const kSourceNames[4][2] = {
    {"无", "None"}, {"麦克风", "Microphone"}, {"系统声音", "System Loopback"}, {"音乐列表", "Playlist"}};
const char* const kColourNames[3][2] = {{"彩虹", "Rainbow"}, {"单色", "Single"}, {"红蓝", "Red-Blue"}};
const char* const kDirectionNames[2][2] = {{"横向", "Horizontal"}, {"纵向", "Vertical"}};
const char* const kRowNames[9][2] = {
    {"音源:", "Source:"},       {"列表:", "List:"},         {"播放:", "Play:"},
    {"音量:", "Volume:"},       {"模式:", "Mode:"},         {"灵敏度:", "Sensitivity:"},
    {"衰减:", "Falloff:"},      {"配色:", "Color:"},        {"方向:", "Direction:"},
};
// Object names of the panel's buttons, their Chinese and English texts.
const char* const kButtons[9][3] = {
    {"musicAdd", "添加", "Add"},     {"musicDel", "移除", "Del"},      {"musicUp", "上移", "Up"},
    {"musicDn", "下移", "Dn"},       {"musicPrev", "|<", "|<"},        {"musicPlay", "\u25B6", "\u25B6"},
    {"musicStop", "\u25A0", "\u25A0"}, {"musicNext", ">|", ">|"},      {"musicLoop", "循环", "Loop"},
};

const QString kItem = QStringLiteral("RItem");
const QString kSource = QStringLiteral("Source");
const QString kMode = QStringLiteral("Mode");
const QString kSensitivity = QStringLiteral("Sensitivity");
const QString kFalloff = QStringLiteral("Falloff");
const QString kColorMode = QStringLiteral("ColorMode");
const QString kDirection = QStringLiteral("Direction");
const QString kVolume = QStringLiteral("Volume");
const QString kLoop = QStringLiteral("Loop");
const QString kFile = QStringLiteral("File");

QString pick(bool chinese, const char* const names[2])
{
    return QString::fromUtf8(names[chinese ? 0 : 1]);
}

// QColor::fromHsvF(h, s, v, 1).rgb() without building a QColor: the same
// 16-bit steps and the same sector arithmetic, so the colours are equal.
quint32 hsv(float h, float s, float v)
{
    const int hue = qRound(qBound(0.0, double(h), 1.0) * 36000.0);
    const int sat = qRound(qBound(0.0, double(s), 1.0) * 65535.0);
    const int val = qRound(qBound(0.0, double(v), 1.0) * 65535.0);
    auto to8 = [](int c16) { return (c16 + 128 - ((c16 + 128) >> 8)) >> 8; }; // rounded / 257
    if (sat == 0) {
        const int g = to8(val);
        return qRgb(g, g, g);
    }
    const double hh = hue == 36000 ? 0.0 : hue / 6000.0;
    const double ss = sat / 65535.0;
    const double vv = val / 65535.0;
    const int i = int(hh);
    const double f = hh - i;
    const double p = vv * (1.0 - ss);
    double r, g, b;
    if (i & 1) {
        const double q = vv * (1.0 - ss * f);
        switch (i) {
        case 1: r = q; g = vv; b = p; break;
        case 3: r = p; g = q; b = vv; break;
        default: r = vv; g = p; b = q; break;
        }
    } else {
        const double t = vv * (1.0 - ss * (1.0 - f));
        switch (i) {
        case 0: r = vv; g = t; b = p; break;
        case 2: r = p; g = vv; b = t; break;
        default: r = t; g = p; b = vv; break;
        }
    }
    return qRgb(to8(qRound(r * 65535.0)), to8(qRound(g * 65535.0)), to8(qRound(b * 65535.0)));
}

quint32 randomBelow(quint32 n)
{
    const quint64 u = QRandomGenerator64::global()->generate() & 0xFFFFFFFFull;
    return quint32((u * n) >> 32);
}

} // namespace music_rhythm_detail

// ---------------------------------------------------------------------------
// Construction

MusicRhythmEffect::MusicRhythmEffect()
{
    RType = 37;
    designerUi();
    m_frameTimer.start();
}

MusicRhythmEffect::~MusicRhythmEffect()
{
    QObject::disconnect(m_engineConnection);
    QObject::disconnect(m_languageConnection);
}

QString MusicRhythmEffect::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("音乐律动") : QStringLiteral("Music Rhythm");
    return titleText;
}

void MusicRhythmEffect::freeMyObject()
{
    fxcolour::markReleased(this);
}

QPixmap MusicRhythmEffect::coverPixmap()
{
    QPixmap pix(100, 67);
    pix.fill(QColor(6, 12, 26));
    {
        QPainter painter(&pix);
        const int w = pix.width() / 9;
        for (int i = 0; i < 9; ++i) {
            const int h = 12 + (37 * i) % 43;
            painter.fillRect(QRect(2 + i * w, pix.height() - 4 - h, w - 4, h), QColor::fromHsvF(i / 9.0, 1.0, 0.9, 1.0));
        }
    }
    coverPix = pix;
    return pix;
}

// ---------------------------------------------------------------------------
// Settings

void MusicRhythmEffect::setMode(int m)
{
    m = qBound(0, m, 11);
    m_mode = m;
    if (m_modeBox)
        m_modeBox->setCurrentIndex(m);
}

void MusicRhythmEffect::applyPlaylistToEngine()
{
    AudioEngine* engine = AudioEngine::instance();
    engine->setPlaylistFiles(m_files);
    engine->setOutputVolume(m_volume);
    engine->setPlaylistLoop(m_loop);
}

void MusicRhythmEffect::refreshNowPlaying()
{
    if (!m_nowPlaying)
        return;
    const QString name = AudioEngine::instance()->currentTrackName();
    m_nowPlaying->setText(!name.isEmpty()                    ? name
                          : lumensdk::isChineseLanguage() ? QStringLiteral("未选择音乐")
                                                          : QStringLiteral("No track"));
}

void MusicRhythmEffect::applyStoredSource(int value)
{
    m_source = value;
    // A value no source has changes nothing (the box would go blank and
    // its handler would stop the engine's source).
    if (value < 0 || value > 3)
        return;
    AudioEngine* engine = AudioEngine::instance();
    const bool capture = value == AudioEngine::SourceMicrophone || value == AudioEngine::SourceLoopback;
    if (capture && !engine->captureChosenInThisRun()) {
        // No capture device opens because a file asks for it: the user starts it.
        if (m_sourceBox && value >= 0 && value < m_sourceBox->count()) {
            const QSignalBlocker block(m_sourceBox);
            m_sourceBox->setCurrentIndex(value);
        }
        m_offeredSource = value;
        if (m_captureOffer)
            m_captureOffer->show();
        retranslate(lumensdk::appLanguage());
        return;
    }
    // A box that already shows the value may show an offer never taken up:
    // then no index change runs the handler, so the source is set here.
    const bool offerPending = m_captureOffer && !m_captureOffer->isHidden();
    if (m_captureOffer)
        m_captureOffer->hide();
    if (m_sourceBox && offerPending && m_sourceBox->currentIndex() == value)
        engine->setSource(value);
    else if (m_sourceBox)
        m_sourceBox->setCurrentIndex(value);
}

QPushButton* MusicRhythmEffect::button(const char* name) const
{
    for (QPushButton* b : m_buttons)
        if (b->objectName() == QLatin1String(name))
            return b;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Frame step

bool MusicRhythmEffect::RenderFrame()
{
    const bool base = IRender::RenderFrame();
    if (!base)
        return false;
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!v.buffer || v.x < 1 || v.x > 512 || v.y < 1 || v.y > 512 || v.z < 1 || v.z > 64)
        return base;

    float bands[kBands];
    float bass = 0, level = 0, beat = 0;
    float wave[kPoints];
    qint64 age = 0;
    const bool published = audioFeatureStore()->readSnapshot(bands, kBands, &bass, &level, &beat, wave, kPoints,
                                                             nullptr, nullptr, nullptr, &age);
    const bool fresh = published && age <= 599;

    qint64 dt = m_forcedInterval >= 0 ? m_forcedInterval : m_frameTimer.restart();
    if (m_forcedInterval >= 0)
        m_frameTimer.restart();
    m_forcedInterval = -1;
    dt = qBound<qint64>(1, dt, 50);
    m_elapsedMs += dt;

    const float d = std::pow(float(falloff()), float(dt) / 16.6f);
    const float sens = float(sensitivity());
    for (int i = 0; i < kBands; ++i) {
        const float s = fresh ? std::min(1.0f, sens * bands[i]) : 0.0f;
        m_bands[i] = s >= m_bands[i] ? s : std::max(m_bands[i] * d, s);
    }
    auto hold = [&](float& held, float input) {
        if (fresh) {
            const float s = std::min(1.0f, sens * input);
            held = s >= held ? s : std::max(held * d, s);
        } else {
            held = held > 0.0f ? held * d : 0.0f;
            if (!(held > 0.0f))
                held = 0.0f;
        }
    };
    hold(m_bass, bass);
    hold(m_level, level);
    m_beat = fresh ? beat : m_beat * d;
    for (int i = 0; i < kPoints; ++i)
        m_waveform[i] = fresh ? wave[i] : m_waveform[i] * d;

    Frame f{v.buffer, v.x, v.y, v.z, int(v.px), int(v.py), int(v.pz), quint32(v.opacity) << 24};
    draw(f);
    requestBufferClear();
    return base;
}

void MusicRhythmEffect::drawWith(const float* bands, float bass, float level, float beat, const float* waveform,
                                 qint64 elapsed)
{
    std::copy(bands, bands + kBands, m_bands);
    m_bass = bass;
    m_level = level;
    m_beat = beat;
    std::copy(waveform, waveform + kPoints, m_waveform);
    m_elapsedMs = elapsed;
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!v.buffer)
        return;
    Frame f{v.buffer, v.x, v.y, v.z, int(v.px), int(v.py), int(v.pz), quint32(v.opacity) << 24};
    draw(f);
}

void MusicRhythmEffect::draw(const Frame& f)
{
    switch (mode()) {
    case MirrorBars: drawMirrorBars(f); break;
    case Waterfall: drawWaterfall(f); break;
    case Oscilloscope: drawOscilloscope(f); break;
    case PulseLine: drawPulseLine(f); break;
    case VuMeter: drawVuMeter(f); break;
    case RadialRings: drawRadialRings(f); break;
    case BassPulse: drawBassPulse(f); break;
    case BeatStrobe: drawBeatStrobe(f); break;
    case ParticleBurst: drawParticleBurst(f); break;
    case HueFlow: drawHueFlow(f); break;
    case Tunnel: drawTunnel(f); break;
    default: drawSpectrumBars(f); break;
    }
}

quint32 musicRhythmHsv(float h, float s, float v)
{
    return music_rhythm_detail::hsv(h, s, v);
}

quint32 MusicRhythmEffect::bandColor(float value, float position) const
{
    const float v = qBound(0.0f, value, 1.0f);
    switch (colorMode()) {
    case Rainbow: return music_rhythm_detail::hsv(qBound(0.0f, position, 1.0f), 1.0f, v);
    case Single: return music_rhythm_detail::hsv(0.5f, 0.75f, v);
    default: return music_rhythm_detail::hsv(position < 0.5f ? 0.62f : 0.0f, 1.0f, v);
    }
}

void MusicRhythmEffect::plot(const Frame& f, int x, int y, quint32 rgb) const
{
    x += f.px;
    y += f.py;
    if (x < 0 || x >= f.x || y < 0 || y >= f.y)
        return;
    const int word = int(f.alpha | (rgb & 0x00FFFFFFu));
    for (int z = 0; z < f.z; ++z) {
        const int plane = z + f.pz;
        if (plane < 0 || plane >= f.z)
            continue;
        int* row = f.buffer[plane][y];
        if (row[f.x + x] != 0)
            row[x] = word;
    }
}

// ---------------------------------------------------------------------------
// The twelve modes

void MusicRhythmEffect::drawSpectrumBars(const Frame& f)
{
    const bool vertical = musicDirection() == Vertical;
    const int span = vertical ? f.y : f.x;
    const int height = vertical ? f.x : f.y;
    int a = 0;
    for (int i = 0; i < kBands; ++i) {
        const int first = a / kBands;
        a += span;
        int end = a / kBands;
        if (first >= end)
            end = first + 1;
        const int length = std::min(int(m_bands[i] * float(height)), height);
        const quint32 colour = bandColor(m_bands[i], float(i) / kBands);
        for (int c = first; c < end; ++c) {
            for (int k = 0; k < length; ++k) {
                if (vertical)
                    plot(f, k, c, colour);
                else
                    plot(f, c, f.y - 1 - k, colour);
            }
        }
    }
}

void MusicRhythmEffect::drawMirrorBars(const Frame& f)
{
    const int w = f.x >= 104 ? f.x / 52 : 1;
    const int c = f.x / 2;
    for (int i = 0; i < kBands; ++i) {
        const int length = std::min(int(m_bands[i] * float(f.y)), f.y);
        const quint32 colour = bandColor(m_bands[i], float(i) / kBands);
        // The left block, then its mirror on the right.
        for (int first : {c - (i + 1) * w, c + i * w})
            for (int col = std::max(first, 0); col < std::min(first + w, f.x); ++col)
                for (int y = f.y - length; y < f.y; ++y)
                    plot(f, col, y, colour);
    }
}

void MusicRhythmEffect::drawWaterfall(const Frame& f)
{
    if (f.x < 1 || f.y < 1)
        return;
    if (m_waterfallX != f.x || m_waterfallY != f.y || m_waterfall.size() != f.x * f.y) {
        m_waterfall.fill(0, f.x * f.y);
        m_waterfallX = f.x;
        m_waterfallY = f.y;
    }
    for (int r = 0; r < f.y; ++r) {
        quint32* row = m_waterfall.data() + r * f.x;
        for (int k = 0; k < f.x - 1; ++k)
            row[k] = row[k + 1];
        const int b = qBound(0, ((f.y - 1 - r) * kBands) / f.y, kBands - 1);
        row[f.x - 1] = bandColor(m_bands[b], float(b) / kBands);
    }
    for (int y = 0; y < f.y; ++y)
        for (int x = 0; x < f.x; ++x) {
            const quint32 w = m_waterfall[y * f.x + x];
            if (w >> 24)
                plot(f, x, y, w);
        }
}

QPoint MusicRhythmEffect::tracePoint(const Frame& f, int i) const
{
    const int h = f.y / 2;
    return QPoint((i * (f.x - 1)) / (kPoints - 1), qBound(0, h + int(m_waveform[i] * float(h - 1)), f.y - 1));
}

void MusicRhythmEffect::drawOscilloscope(const Frame& f)
{
    for (int i = 0; i < kPoints; ++i) {
        const QPoint at = tracePoint(f, i);
        const int x = at.x();
        const int y = at.y();
        const quint32 colour = bandColor(std::fabs(m_waveform[i]), 0.5f);
        plot(f, x, y, colour);
        if (y + 1 < f.y)
            plot(f, x, y + 1, colour);
    }
}

void MusicRhythmEffect::drawPulseLine(const Frame& f)
{
    for (int i = 0; i < kPoints; ++i) {
        const QPoint at = tracePoint(f, i);
        const float value = std::min(1.0f, 2.0f * std::fabs(m_waveform[i]) + 0.5f * m_beat);
        plot(f, at.x(), at.y(), music_rhythm_detail::hsv(0.35f, 1.0f, value));
    }
    const int cursor = int((m_elapsedMs / 15) % f.x);
    for (int y = 0; y < f.y; ++y)
        plot(f, cursor, y, qRgb(40, 220, 140));
}

void MusicRhythmEffect::drawVuMeter(const Frame& f)
{
    const int filled = int(m_level * float(f.y));
    for (int y = 0; y < f.y; ++y) {
        const quint32 colour = (f.y - 1 - y < filled) ? bandColor(1.0f, float(y) / float(f.y)) : 0u;
        for (int x = 0; x < f.x; ++x)
            plot(f, x, y, colour);
    }
}

namespace music_rhythm_detail {
struct Radial
{
    float cx, cy, r;
    explicit Radial(int x, int y)
        : cx(float(x - 1) * 0.5f)
        , cy(float(y - 1) * 0.5f)
        , r(std::max(float(std::sqrt(double(cx * cx + cy * cy))), 1.0f))
    {
    }
    float n(int x, int y) const
    {
        const float dx = float(x) - cx, dy = float(y) - cy;
        return float(std::sqrt(double(dx * dx + dy * dy))) / r;
    }
};
} // namespace music_rhythm_detail

void MusicRhythmEffect::drawRadialRings(const Frame& f)
{
    const music_rhythm_detail::Radial radial(f.x, f.y);
    for (int y = 0; y < f.y; ++y)
        for (int x = 0; x < f.x; ++x) {
            const float n = radial.n(x, y);
            const int b = qBound(0, int(n * kBands), kBands - 1);
            const float wave = float(std::sin(double(40.0f * n - 0.01f * float(m_elapsedMs))));
            const float v = ((0.5f * wave + 0.5f) * 0.75f + 0.25f) * m_bands[b];
            plot(f, x, y, bandColor(v, n));
        }
}

void MusicRhythmEffect::drawBassPulse(const Frame& f)
{
    const music_rhythm_detail::Radial radial(f.x, f.y);
    for (int y = 0; y < f.y; ++y)
        for (int x = 0; x < f.x; ++x) {
            const float n = radial.n(x, y);
            plot(f, x, y, bandColor(std::min(1.0f, (1.0f - n) * m_bass + 0.3f * m_level), n));
        }
}

void MusicRhythmEffect::drawBeatStrobe(const Frame& f)
{
    const int g = int(255.0f * m_beat);
    if (g <= 0)
        return;
    for (int y = 0; y < f.y; ++y)
        for (int x = 0; x < f.x; ++x)
            plot(f, x, y, qRgb(g, g, g));
}

void MusicRhythmEffect::drawParticleBurst(const Frame& f)
{
    using music_rhythm_detail::randomBelow;
    if (m_beat > 0.9f && m_particles.size() < 300) {
        for (int i = 0; i < 8; ++i) {
            MusicParticle p;
            p.x = float(randomBelow(quint32(f.x)));
            p.y = 0.0f;
            p.vx = float(randomBelow(201)) / 100.0f - 1.0f;
            p.vy = float(randomBelow(100)) / 50.0f + 1.0f;
            p.age = 0.0f;
            p.life = float(randomBelow(40)) / 100.0f + 0.6f;
            p.hue = int(randomBelow(360));
            m_particles.push_back(p);
        }
    }
    for (MusicParticle& p : m_particles) {
        p.x += p.vx;
        p.vy += 0.1f;
        p.y += p.vy;
        p.age += 1.0f / 30.0f;
    }
    for (int i = m_particles.size() - 1; i >= 0; --i)
        if (m_particles[i].age >= m_particles[i].life)
            m_particles.remove(i);
    for (const MusicParticle& p : qAsConst(m_particles)) {
        const int value = qBound(0, int((1.0f - p.age / p.life) * 255.0f), 255);
        plot(f, int(p.x), int(p.y), QColor::fromHsv(p.hue, 255, value, 255).rgb());
    }
}

void MusicRhythmEffect::drawHueFlow(const Frame& f)
{
    float o = ((0.2f * m_bass + 0.02f) * float(m_elapsedMs)) / 1000.0f;
    o -= std::floor(o);
    const float v = std::min(1.0f, 0.7f * m_level + 0.3f);
    for (int x = 0; x < f.x; ++x) {
        float hue = (float(x) / float(f.x)) * 0.5f + o;
        if (hue >= 1.0f)
            hue -= 1.0f;
        const quint32 colour = music_rhythm_detail::hsv(hue, 1.0f, v);
        for (int y = 0; y < f.y; ++y)
            plot(f, x, y, colour);
    }
}

void MusicRhythmEffect::drawTunnel(const Frame& f)
{
    const music_rhythm_detail::Radial radial(f.x, f.y);
    const float t = float(m_elapsedMs) * 0.002f * m_level;
    for (int y = 0; y < f.y; ++y)
        for (int x = 0; x < f.x; ++x) {
            const float n = radial.n(x, y);
            const int b = qBound(0, int(n * kBands), kBands - 1);
            const float v = (0.5f * float(std::sin(double(30.0f * n - t))) + 0.5f) * m_bands[b];
            plot(f, x, y, bandColor(v, float(b) / kBands));
        }
}

// ---------------------------------------------------------------------------
// Files

QString* MusicRhythmEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    using namespace music_rhythm_detail;
    if (!writer)
        return new QString(QStringLiteral("MusicRhythmEffect xml_w is nullptr"));
    delete IEffect::WriteSettingOut(writer);
    writer->writeTextElement(kSource, QString::number(m_source));
    writer->writeTextElement(kMode, QString::number(mode()));
    writer->writeTextElement(kSensitivity, QString::number(sensitivity(), 'g', 6));
    writer->writeTextElement(kFalloff, QString::number(falloff(), 'g', 6));
    writer->writeTextElement(kColorMode, QString::number(colorMode()));
    writer->writeTextElement(kDirection, QString::number(musicDirection()));
    writer->writeTextElement(kVolume, QString::number(m_volume));
    writer->writeTextElement(kLoop, m_loop ? QStringLiteral("1") : QStringLiteral("0"));
    for (const QString& f : qAsConst(m_files))
        writer->writeTextElement(kFile, f);
    writer->writeEndElement();
    return nullptr;
}

IEffect* MusicRhythmEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    using namespace music_rhythm_detail;
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return nullptr;
    const QVector3D p = mapPosition();
    setPosition(int(p.x()), int(p.y()), int(p.z()));
    m_files.clear();
    int fileCount = 0;
    // The walk ends at this item's own end element, found by depth, so an
    // item that lacks a key never swallows the elements after it.
    int depth = 0;
    while (!reader->atEnd()) {
        if (reader->isStartElement()) {
            const QString name = reader->name().toString();
            const bool known = name == kSource || name == kMode || name == kSensitivity || name == kFalloff
                || name == kColorMode || name == kDirection || name == kVolume || name == kLoop || name == kFile;
            if (!known) {
                ++depth;
            } else {
                const QString text = fxcolour::readElementText(reader);
                if (name == kFile) {
                    // Kept to what "Add" allows, so the layer always writes
                    // what a read takes back whole.
                    if (++fileCount <= lumensdk::kMaxPlaylistFiles)
                        m_files << text;
                } else if (name == kSensitivity || name == kFalloff) {
                    // Kept inside the panel's ranges: a falloff above 1 would grow
                    // held values without bound.
                    const double v = text.toDouble();
                    if (name == kSensitivity) {
                        m_sensitivity = qBound(kMinSensitivity, v, kMaxSensitivity);
                        if (m_sensitivityControl)
                            m_sensitivityControl->setVal(m_sensitivity.load());
                    } else {
                        m_falloff = qBound(kMinFalloff, v, kMaxFalloff);
                        if (m_falloffControl)
                            m_falloffControl->setVal(m_falloff.load());
                    }
                } else {
                    const int v = text.toInt();
                    if (name == kSource) {
                        applyStoredSource(v);
                    } else if (name == kMode) {
                        setMode(v);
                    } else if (name == kColorMode) {
                        m_colorMode = v;
                        if (m_colorBox)
                            m_colorBox->setCurrentIndex(v);
                    } else if (name == kDirection) {
                        m_direction = v;
                        if (m_directionBox)
                            m_directionBox->setCurrentIndex(v);
                    } else if (name == kVolume) {
                        m_volume = v;
                        if (m_volumeControl)
                            m_volumeControl->setVal(v);
                    } else if (name == kLoop) {
                        m_loop = v != 0;
                    }
                }
            }
        } else if (reader->isEndElement()) {
            if (depth <= 0 && reader->name() == kItem)
                break;
            if (depth > 0)
                --depth;
        }
        reader->readNext();
    }
    if (fileCount > lumensdk::kMaxPlaylistFiles)
        lumensdk::noteLayerRead(lumensdk::playlistCutNotice(fileCount));
    refillFileList();
    applyPlaylistToEngine();
    return this;
}

IEffect* MusicRhythmEffect::cloneNewObj()
{
    auto* clone = new MusicRhythmEffect;
    clone->setMode(mode());
    clone->m_sensitivity = sensitivity();
    clone->m_falloff = falloff();
    clone->m_colorMode = colorMode();
    clone->m_direction = musicDirection();
    clone->m_files = m_files;
    clone->m_volume = m_volume;
    clone->m_loop = m_loop;
    if (clone->m_sensitivityControl)
        clone->m_sensitivityControl->setVal(sensitivity());
    if (clone->m_falloffControl)
        clone->m_falloffControl->setVal(falloff());
    if (clone->m_volumeControl)
        clone->m_volumeControl->setVal(m_volume);
    clone->applyStoredSource(m_source);
    if (clone->m_colorBox)
        clone->m_colorBox->setCurrentIndex(colorMode());
    if (clone->m_directionBox)
        clone->m_directionBox->setCurrentIndex(musicDirection());
    clone->refillFileList();
    const QVector3D p = mapPosition();
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    copyCommonSettingsTo(clone);
    return clone;
}

// ---------------------------------------------------------------------------
// Panel

void MusicRhythmEffect::addSettingRow(const char* zh, const char* en, QWidget* control)
{
    auto* row = new QWidget(settingsPanel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(QString::fromUtf8(m_chineseAtBuild ? zh : en), row);
    label->setMinimumSize(64, 0);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label, 0);
    layout->addWidget(control, 1);
    m_rowLabels << label;
    panelLayout->addWidget(row);
}

void MusicRhythmEffect::refillFileList()
{
    if (!m_fileList)
        return;
    m_fileList->clear();
    for (const QString& f : qAsConst(m_files))
        m_fileList->addItem(QFileInfo(f).fileName());
}

void MusicRhythmEffect::moveCurrentFile(int delta)
{
    const int r = m_fileList->currentRow();
    const int to = r + delta;
    if (r < 0 || r >= m_files.size() || to < 0 || to >= m_files.size())
        return;
    m_files.swapItemsAt(r, to);
    refillFileList();
    m_fileList->setCurrentRow(to);
    applyPlaylistToEngine();
}

void MusicRhythmEffect::startPlaylist(int row)
{
    AudioEngine* engine = AudioEngine::instance();
    if (engine->sourceMode() != AudioEngine::SourcePlaylist) {
        m_source = AudioEngine::SourcePlaylist;
        if (m_sourceBox)
            m_sourceBox->setCurrentIndex(AudioEngine::SourcePlaylist);
        engine->setSource(AudioEngine::SourcePlaylist);
    }
    engine->setPlaylistFiles(m_files);
    engine->playPlaylist(row);
}

void MusicRhythmEffect::designerUi()
{
    using namespace music_rhythm_detail;
    IRender::designerUi();
    if (!panelLayout || !settingsPanel)
        return;
    m_chineseAtBuild = lumensdk::isChineseLanguage();
    const bool zh = m_chineseAtBuild;

    m_sourceBox = new QComboBox(settingsPanel);
    for (const auto& n : kSourceNames)
        m_sourceBox->addItem(pick(zh, n));
    addSettingRow(kRowNames[0][0], kRowNames[0][1], m_sourceBox);
    QObject::connect(m_sourceBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        m_source = i;
        if (m_captureOffer)
            m_captureOffer->hide();
        AudioEngine::instance()->setSource(i);
    });
    m_sourceBox->setCurrentIndex(m_source);

    // A capture source a project asked for, waiting for the user.
    m_captureOffer = new QWidget(settingsPanel);
    auto* offerLayout = new QHBoxLayout(m_captureOffer);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    m_captureOfferText = new QLabel(m_captureOffer);
    m_captureOfferText->setWordWrap(true);
    m_captureOfferButton = new QPushButton(m_captureOffer);
    m_captureOfferButton->setObjectName(QStringLiteral("musicStartCapture"));
    offerLayout->addWidget(m_captureOfferText, 1);
    offerLayout->addWidget(m_captureOfferButton, 0);
    panelLayout->addWidget(m_captureOffer);
    m_captureOffer->hide();
    QObject::connect(m_captureOfferButton, &QPushButton::clicked, this, [this] {
        m_captureOffer->hide();
        m_source = m_offeredSource;
        AudioEngine::instance()->setSource(m_offeredSource);
    });

    auto makeButton = [this](int index, QWidget* parent) {
        auto* b = new QPushButton(QString::fromUtf8(kButtons[index][m_chineseAtBuild ? 1 : 2]), parent);
        b->setObjectName(QString::fromLatin1(kButtons[index][0]));
        m_buttons << b;
        return b;
    };
    auto* listWidget = new QWidget(settingsPanel);
    auto* listLayout = new QVBoxLayout(listWidget);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(1);
    for (int i = 0; i < 4; ++i)
        strip->addWidget(makeButton(i, listWidget));
    listLayout->addLayout(strip);
    m_fileList = new QListWidget(listWidget);
    m_fileList->setFixedHeight(44);
    listLayout->addWidget(m_fileList);
    addSettingRow(kRowNames[1][0], kRowNames[1][1], listWidget);

    auto* transport = new QWidget(settingsPanel);
    auto* transportLayout = new QHBoxLayout(transport);
    transportLayout->setContentsMargins(0, 0, 0, 0);
    transportLayout->setSpacing(1);
    for (int i = 4; i < 9; ++i) {
        QPushButton* b = makeButton(i, transport);
        // Sized by their texts (fixed 28/40 px left "·" of "|‹" and "ɔo" of
        // "Loop" inside the theme's padding), with a narrower padding so the
        // row stays compact.
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 6px; }"));
        b->setMinimumSize(i == 8 ? 40 : 28, 24);
        transportLayout->addWidget(b);
    }
    addSettingRow(kRowNames[2][0], kRowNames[2][1], transport);

    m_nowPlaying = new QLabel(zh ? QStringLiteral("未选择音乐") : QStringLiteral("No track"), settingsPanel);
    m_nowPlaying->setMinimumHeight(16);
    m_nowPlaying->setMaximumHeight(18);
    panelLayout->addWidget(m_nowPlaying);

    m_volumeControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
    m_volumeControl->setMinVal(0);
    m_volumeControl->setMaxVal(100);
    m_volumeControl->setVal(m_volume);
    addSettingRow(kRowNames[3][0], kRowNames[3][1], m_volumeControl);
    QObject::connect(m_volumeControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        m_volume = int(v);
        AudioEngine::instance()->setOutputVolume(m_volume);
    });

    m_modeBox = new QComboBox(settingsPanel);
    for (const auto& n : kModeNames)
        m_modeBox->addItem(pick(zh, n));
    addSettingRow(kRowNames[4][0], kRowNames[4][1], m_modeBox);
    QObject::connect(m_modeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { m_mode = i; });
    m_modeBox->setCurrentIndex(mode());

    m_sensitivityControl = new CSliderSpinbox(CSliderSpinbox::DoubleSpin, settingsPanel);
    m_sensitivityControl->setMinVal(kMinSensitivity);
    m_sensitivityControl->setMaxVal(kMaxSensitivity);
    m_sensitivityControl->setVal(sensitivity());
    addSettingRow(kRowNames[5][0], kRowNames[5][1], m_sensitivityControl);
    QObject::connect(m_sensitivityControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_sensitivity = v; });

    m_falloffControl = new CSliderSpinbox(CSliderSpinbox::DoubleSpin, settingsPanel);
    m_falloffControl->setMinVal(kMinFalloff);
    m_falloffControl->setMaxVal(kMaxFalloff);
    m_falloffControl->setVal(falloff());
    addSettingRow(kRowNames[6][0], kRowNames[6][1], m_falloffControl);
    QObject::connect(m_falloffControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_falloff = v; });

    m_colorBox = new QComboBox(settingsPanel);
    for (const auto& n : kColourNames)
        m_colorBox->addItem(pick(zh, n));
    addSettingRow(kRowNames[7][0], kRowNames[7][1], m_colorBox);
    QObject::connect(m_colorBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     [this](int i) { m_colorMode = i; });
    m_colorBox->setCurrentIndex(colorMode());

    m_directionBox = new QComboBox(settingsPanel);
    for (const auto& n : kDirectionNames)
        m_directionBox->addItem(pick(zh, n));
    addSettingRow(kRowNames[8][0], kRowNames[8][1], m_directionBox);
    QObject::connect(m_directionBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     [this](int i) { m_direction = i; });
    m_directionBox->setCurrentIndex(musicDirection());

    QObject::connect(button("musicAdd"), &QPushButton::clicked, this, [this] {
        const bool chinese = m_chineseAtBuild;
        const QStringList chosen = chooseFiles
            ? chooseFiles()
            : QFileDialog::getOpenFileNames(
                settingsPanel, chinese ? QStringLiteral("选择音乐文件") : QStringLiteral("Select music files"),
                lumensdk::chooserFolder(QStringLiteral("music")),
                lumensdk::fileFilter(lumensdk::file_filters::rhythmAudio, chinese));
        lumensdk::rememberChooserFolder(QStringLiteral("music"), chosen.value(0));
        int refused = 0;
        for (const QString& path : chosen) {
            if (m_files.contains(path))
                continue;
            if (m_files.size() >= lumensdk::kMaxPlaylistFiles) {
                ++refused;
                continue;
            }
            m_files << path;
            m_fileList->addItem(QFileInfo(path).fileName());
        }
        if (!chosen.isEmpty())
            applyPlaylistToEngine();
        if (refused > 0) {
            const QString text = chinese
                ? QStringLiteral("音乐列表最多 %1 个文件，%2 个文件未添加。").arg(lumensdk::kMaxPlaylistFiles).arg(refused)
                : QStringLiteral("A playlist holds at most %1 files; %2 files were not added.")
                      .arg(lumensdk::kMaxPlaylistFiles)
                      .arg(refused);
            qWarning().noquote() << QStringLiteral("[effects] playlist full: %1 files not added").arg(refused);
            if (tellPlaylistFull)
                tellPlaylistFull(text);
            else
                QMessageBox::information(settingsPanel, chinese ? QStringLiteral("音乐列表") : QStringLiteral("Playlist"),
                                         text);
        }
    });
    QObject::connect(button("musicDel"), &QPushButton::clicked, this, [this] {
        const int r = m_fileList->currentRow();
        if (r < 0 || r >= m_files.size())
            return;
        m_files.removeAt(r);
        delete m_fileList->takeItem(r);
        applyPlaylistToEngine();
    });
    QObject::connect(button("musicUp"), &QPushButton::clicked, this, [this] { moveCurrentFile(-1); });
    QObject::connect(button("musicDn"), &QPushButton::clicked, this, [this] { moveCurrentFile(1); });
    QObject::connect(button("musicPlay"), &QPushButton::clicked, this, [this] {
        if (AudioEngine::instance()->isPlaylistPlaying()) {
            AudioEngine::instance()->pausePlaylist();
            return;
        }
        startPlaylist(m_fileList->currentRow());
    });
    QObject::connect(button("musicStop"), &QPushButton::clicked, this, [] { AudioEngine::instance()->stopPlaylist(); });
    QObject::connect(button("musicPrev"), &QPushButton::clicked, this,
                     [] { AudioEngine::instance()->previousTrack(); });
    QObject::connect(button("musicNext"), &QPushButton::clicked, this, [] { AudioEngine::instance()->nextTrack(); });
    QObject::connect(button("musicLoop"), &QPushButton::clicked, this, [this] {
        m_loop = !m_loop;
        AudioEngine::instance()->setPlaylistLoop(m_loop);
    });
    QObject::connect(m_fileList, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) { startPlaylist(m_fileList->row(item)); });

    m_engineConnection = QObject::connect(AudioEngine::instance(), &AudioEngine::stateChanged, this,
                                          [this] { refreshNowPlaying(); });
    m_languageConnection = QObject::connect(lumensdk::LanguageNotifier::instance(),
                                            &lumensdk::LanguageNotifier::languageChanged, this,
                                            [this](int language) { retranslate(language); });
    panelLayout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void MusicRhythmEffect::retranslate(int language)
{
    using namespace music_rhythm_detail;
    const bool zh = language == 1;
    auto relabel = [zh](QComboBox* box, const char* const (*names)[2], int count) {
        if (!box)
            return;
        for (int i = 0; i < count && i < box->count(); ++i)
            box->setItemText(i, pick(zh, names[i]));
    };
    relabel(m_sourceBox, kSourceNames, 4);
    relabel(m_modeBox, kModeNames, 12);
    relabel(m_colorBox, kColourNames, 3);
    relabel(m_directionBox, kDirectionNames, 2);
    for (int i : {0, 1, 2, 3, 8})
        if (QPushButton* b = button(kButtons[i][0]))
            b->setText(QString::fromUtf8(kButtons[i][zh ? 1 : 2]));
    for (int i = 0; i < m_rowLabels.size() && i < 9; ++i)
        m_rowLabels[i]->setText(pick(zh, kRowNames[i]));
    if (m_captureOfferText) {
        const QString name = pick(zh, kSourceNames[qBound(0, m_offeredSource, 3)]);
        m_captureOfferText->setText(zh ? QStringLiteral("工程使用音源“%1”。").arg(name)
                                       : QStringLiteral("The project uses the source \"%1\".").arg(name));
        m_captureOfferButton->setText(zh ? QStringLiteral("开始采集") : QStringLiteral("Start capture"));
    }
    refreshNowPlaying();
}
