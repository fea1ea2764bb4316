#include "GeneralVideoCP.h"
#include "ThemeFollower.h"

#include "CSliderSpinbox.h"
#include "CommonFxItems.h"
#include "GpuVideoFrameSource.h"
#include "LanguageNotifier.h"
#include "ThemeManager.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace generalvideo {

const QString kFilePath = QStringLiteral("FilePath");
const QString kPlaySpeed = QStringLiteral("PlaySpeed");
const QString kLoopMode = QStringLiteral("LoopMode");
const QString kVol = QStringLiteral("Vol");
const QString kStart = QStringLiteral("VideoStartMs");
const QString kEnd = QStringLiteral("VideoEndMs");
const QString kRangeLoop = QStringLiteral("VideoRangeLoop");
const QString kFit = QStringLiteral("VideoFitMode");
const QString kTile = QStringLiteral("VideoTileMode");
const QString kOffset = QStringLiteral("VideoOffset");
const QString kScale = QStringLiteral("VideoScale");
const QString kRotation = QStringLiteral("VideoRotation");
const QString kBrightness = QStringLiteral("VideoBrightness");
const QString kContrast = QStringLiteral("VideoContrast");
const QString kSaturation = QStringLiteral("VideoSaturation");
const QString kGrayscale = QStringLiteral("VideoGrayscale");

qint64 steadyClock()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

std::atomic<GeneralVideoCP::Clock>& clock()
{
    static std::atomic<GeneralVideoCP::Clock> c{&steadyClock};
    return c;
}

qint64 now()
{
    return clock().load()();
}

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

bool lightweightClone()
{
    return qEnvironmentVariable("REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE") == QLatin1String("1");
}

// A number from a file: only a finite value replaces the current one.
bool finiteDouble(const QString& text, double* out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parseInt64(const QString& text, qint64* out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

bool parseInt(const QString& text, int* out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

void selectByValue(QComboBox* combo, int value)
{
    if (!combo)
        return;
    const int i = combo->findData(value);
    combo->setCurrentIndex(i >= 0 ? i : 0);
}

// The panel's texts keep their catalogue source, so a language change can
// look them up again.
const char* const kTextSource = "revudazedeTextSource";
constexpr int kItemSourceRole = Qt::UserRole + 1;
// A filter item's two texts, for a language change.
constexpr int kItemChineseRole = Qt::UserRole + 2;
constexpr int kItemEnglishRole = Qt::UserRole + 3;

QString itemText(const QVariant& zh, const QVariant& en)
{
    return QString::fromUtf8((lumensdk::isChineseLanguage() ? zh : en).toByteArray());
}

QString panelText(const char* source)
{
    return QCoreApplication::translate("Revudazede", source);
}

void retranslatePanel(QWidget* panel)
{
    if (!panel)
        return;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        const QByteArray source = w->property(kTextSource).toByteArray();
        if (!source.isEmpty()) {
            if (auto* box = qobject_cast<QGroupBox*>(w))
                box->setTitle(panelText(source.constData()));
            else if (auto* label = qobject_cast<QLabel*>(w))
                label->setText(panelText(source.constData()));
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                button->setText(panelText(source.constData()));
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                const QByteArray item = combo->itemData(i, kItemSourceRole).toByteArray();
                if (!item.isEmpty())
                    combo->setItemText(i, panelText(item.constData()));
                const QVariant english = combo->itemData(i, kItemEnglishRole);
                if (english.isValid())
                    combo->setItemText(i, itemText(combo->itemData(i, kItemChineseRole), english));
            }
        }
    }
}

} // namespace generalvideo


GeneralVideoCP::GeneralVideoCP(const QString& path)
{
    init(path);
    if (!generalvideo::lightweightClone()) {
        designerUi();
        connectControls();
    }
}

GeneralVideoCP::GeneralVideoCP()
{
    init(QString());
    if (!generalvideo::lightweightClone()) {
        designerUi();
        connectControls();
    }
}

// The program stops video layers through this, since it cannot cast to
// this class across the plug-in boundary.
void generalVideoReleaseThunk(IEffect* effect)
{
    if (auto* video = dynamic_cast<GeneralVideoCP*>(effect))
        video->stopAndReleaseSource();
}

void GeneralVideoCP::init(const QString& path)
{
    setProperty("revudazedeVideoLayerRelease", QVariant::fromValue<quintptr>(quintptr(&generalVideoReleaseThunk)));
    setRType(kRType);
    titleText = QStringLiteral("test");
    coverPix = QPixmap(QStringLiteral(":/Effects/imgs/test.jpg"));
    m_filePath = path;
}

GeneralVideoCP::~GeneralVideoCP()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
        delete m_progressTimer;
        m_progressTimer = nullptr;
        releaseSource();
        m_playing = false;
    }
    clearFrames();
}

void GeneralVideoCP::setClock(Clock c)
{
    generalvideo::clock().store(c ? c : &generalvideo::steadyClock);
}

QString GeneralVideoCP::timeText(qint64 ms)
{
    return QTime(0, 0).addMSecs(int(std::max<qint64>(ms, 0) % 86400000)).toString(QStringLiteral("HH:mm:ss"));
}

// --- parameters ------------------------------------------------------------------------

QString GeneralVideoCP::filePath() const
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    return m_filePath;
}

qint64 GeneralVideoCP::positionMs()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    return m_position;
}

qint64 GeneralVideoCP::durationMs()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    return m_duration;
}

void GeneralVideoCP::setSpeed(double v)
{
    if (std::isfinite(v))
        m_speed = v;
}

void GeneralVideoCP::setRange(qint64 start, qint64 end)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    m_rangeStart = start;
    m_rangeEnd = end;
    normaliseRange();
}

picturemap::Mapping GeneralVideoCP::mapping() const
{
    picturemap::Mapping m;
    m.fitMode = m_fitMode.load();
    m.tileMode = m_tileMode.load();
    m.xOffset = m_xOffset.load();
    m.yOffset = m_yOffset.load();
    m.scale = m_scale.load();
    m.rotation = m_rotation.load();
    return m;
}

void GeneralVideoCP::setMapping(const picturemap::Mapping& m)
{
    m_fitMode = std::clamp(m.fitMode, 0, 2);
    m_tileMode = std::clamp(m.tileMode, 0, 2);
    if (std::isfinite(m.xOffset))
        m_xOffset = m.xOffset;
    if (std::isfinite(m.yOffset))
        m_yOffset = m.yOffset;
    if (std::isfinite(m.scale))
        m_scale = std::max(m.scale, 1.0);
    if (std::isfinite(m.rotation))
        m_rotation = m.rotation;
}

picturemap::Colour GeneralVideoCP::colour() const
{
    picturemap::Colour c;
    c.brightness = m_brightness.load();
    c.contrast = m_contrast.load();
    c.saturation = m_saturation.load();
    c.grayscale = m_grayscale.load();
    return c;
}

void GeneralVideoCP::setColour(const picturemap::Colour& c)
{
    m_brightness = std::clamp(c.brightness, 0, 300);
    m_contrast = std::clamp(c.contrast, 0, 300);
    m_saturation = std::clamp(c.saturation, 0, 300);
    m_grayscale = c.grayscale;
}

QImage GeneralVideoCP::lastFrame() const
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return m_lastFrames[m_frontIndex];
}

GpuVideoFrameSource* GeneralVideoCP::source()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    return m_source;
}

void GeneralVideoCP::setLoopMode(bool on)
{
    m_loop = on;
    if (loopButton)
        loopButton->setText(on ? QStringLiteral("↻") : QStringLiteral("→"));
}

// --- clock and range ---------------------------------------------------------------------

void GeneralVideoCP::normaliseRange()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    const qint64 d = m_duration;
    qint64 s = m_rangeStart.load();
    qint64 e = m_rangeEnd.load();
    if (d > 0) {
        s = std::clamp<qint64>(s, 0, d);
        e = e <= 0 ? d : std::max(std::min(e, d), s);
    } else {
        // Without a known duration an end of 0 keeps meaning "the end of the
        // video": a range read from a project before the file is open must
        // not shrink to nothing.
        s = std::max<qint64>(s, 0);
        e = e <= 0 ? 0 : std::max(e, s);
    }
    m_rangeStart = s;
    m_rangeEnd = e;
}

qint64 GeneralVideoCP::effectiveStartMs()
{
    normaliseRange();
    return m_rangeStart.load();
}

qint64 GeneralVideoCP::effectiveEndMs()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    normaliseRange();
    const qint64 e = m_rangeEnd.load();
    return e <= 0 ? m_rangeStart.load() : e;
}

void GeneralVideoCP::restartClock()
{
    m_clockStart = generalvideo::now();
}

void GeneralVideoCP::advancePosition()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    const qint64 start = effectiveStartMs();
    const qint64 end = effectiveEndMs();
    if (m_playing.load() && m_clockStart >= 0) {
        const double elapsed = double(generalvideo::now() - m_clockStart) * m_speed.load();
        const qint64 p = m_basePosition + qint64(std::trunc(std::isfinite(elapsed) ? elapsed : 0.0));
        m_position = p;
        if (p < start) {
            m_position = start;
        } else if (start < end && p >= end) {
            if (m_loop.load() || m_rangeLoop.load()) {
                // The time past the end carries on into the next round, so
                // the loop keeps the clock's pace.
                m_position = m_basePosition = start + (p - end) % (end - start);
                restartClock();
            } else {
                m_position = m_basePosition = end;
                m_playing = false;
                stopProgressTimer();
            }
        } else {
            m_position = std::min(p, end);
        }
    } else {
        m_position = std::min(m_basePosition, end);
    }
    m_position = std::max(start, m_position);
}

// The progress timer lives on the GUI thread; calls from frames on pool
// threads are queued to it.
void GeneralVideoCP::stopProgressTimer()
{
    if (!m_progressTimer)
        return;
    if (QThread::currentThread() == m_progressTimer->thread())
        m_progressTimer->stop();
    else
        QMetaObject::invokeMethod(m_progressTimer, "stop", Qt::QueuedConnection);
}

void GeneralVideoCP::startProgressTimer()
{
    if (!m_progressTimer)
        return;
    if (QThread::currentThread() == m_progressTimer->thread())
        m_progressTimer->start();
    else
        QMetaObject::invokeMethod(m_progressTimer, "start", Qt::QueuedConnection);
}

// --- transport -----------------------------------------------------------------------------

void GeneralVideoCP::StartContinue(int)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (!m_source || !m_source->isOpen())
        ActiveLoadFile(QString());
    if (m_source && m_source->isOpen()) {
        m_playing = true;
        restartClock();
        if (!qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE"))
            startProgressTimer();
    }
}

void GeneralVideoCP::stopLocked()
{
    stopProgressTimer();
    m_position = m_basePosition = effectiveStartMs();
    m_playing = false;
    if (m_source)
        m_source->seek(m_position);
    if (progressSlider && QThread::currentThread() == progressSlider->thread())
        progressSlider->setValue(int(std::min<qint64>(m_position, INT_MAX)));
    clearFrames();
    requestBufferClear();
}

void GeneralVideoCP::StopPause(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (mode == 1) {
        advancePosition();
        m_playing = false;
        m_basePosition = m_position;
        stopProgressTimer();
        return;
    }
    stopLocked();
}

bool GeneralVideoCP::isActive()
{
    return m_playing.load();
}

void GeneralVideoCP::AnimateReset()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    stopProgressTimer();
    m_position = m_basePosition = effectiveStartMs();
    if (m_source)
        m_source->seek(m_position);
    showPosition();
    clearFrames();
    m_playing = true;
    restartClock();
    startProgressTimer();
}

void GeneralVideoCP::seekTo(qint64 ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    stopProgressTimer();
    m_position = m_basePosition = std::max(effectiveStartMs(), std::min(ms, effectiveEndMs()));
    if (m_source)
        m_source->seek(m_position);
    QImage frame;
    fetchFrame(&frame);
    refreshRangeControls();
    if (m_playing.load()) {
        restartClock();
        startProgressTimer();
    }
}

void GeneralVideoCP::stopAndReleaseSource()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    stopLocked();
    releaseSource();
    clearFrames();
}

void GeneralVideoCP::freeMyObject()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    {
        SettingsLock settings = lockSettings();
        spareFlag = true;
    }
    StopPause(0);
    releaseSource();
}

void GeneralVideoCP::setVideoPath(const QString& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (path == m_filePath)
        return;
    StopPause(0);
    releaseSource();
    clearFrames();
    m_duration = m_position = m_basePosition = 0;
    m_filePath = path;
    refreshRangeControls();
}

void GeneralVideoCP::ActiveLoadFile(const QString& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (!path.isEmpty())
        m_filePath = path;
    else if (m_filePath.isEmpty()) {
        qDebug() << "file path is empty!";
        return;
    }
    QFile file(m_filePath);
    if (!QFileInfo(m_filePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "Could not open Video file";
        return;
    }
    file.close();
    openFrameSource();
    if (settingsPanel && QThread::currentThread() == settingsPanel->thread())
        settingsPanel->setEnabled(true);
}

void GeneralVideoCP::openFrameSource()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (m_filePath.isEmpty())
        return;
    if (m_source && m_source->isOpen() && m_openedPath == m_filePath) {
        m_position = m_basePosition = std::max(effectiveStartMs(), std::min(m_basePosition, effectiveEndMs()));
        m_source->seek(m_position);
        return;
    }
    if (m_source)
        releaseSource();
    const QString path = m_filePath;
    const bool shared = qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE")
                        || qEnvironmentVariable("REVUDAZEDE_VIDEO_SHARE_DECODER") == QLatin1String("1");
    if (shared) {
        GpuVideoFrameSource* s = GpuVideoFrameSource::acquireShared(path);
        if (s)
            m_handle = std::shared_ptr<GpuVideoFrameSource>(
                s, [path](GpuVideoFrameSource* p) { GpuVideoFrameSource::releaseShared(path, p); });
    } else {
        auto* s = new GpuVideoFrameSource;
        if (s->open(path))
            m_handle = std::shared_ptr<GpuVideoFrameSource>(s);
        else
            delete s;
    }
    if (!m_handle) {
        qDebug() << "Could not create GPU video source:" << path;
        return;
    }
    m_source = m_handle.get();
    m_openedPath = path;
    m_duration = m_source->durationMs();
    m_position = m_basePosition = std::max(effectiveStartMs(), std::min(m_basePosition, effectiveEndMs()));
    m_source->seek(m_position);
    refreshRangeControls();
}

void GeneralVideoCP::releaseSource()
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (!m_source)
        return;
    m_handle.reset();
    m_source = nullptr;
    m_openedPath.clear();
}

void GeneralVideoCP::clearFrames()
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_lastFrames[0] = QImage();
    m_lastFrames[1] = QImage();
}

// --- frames -----------------------------------------------------------------------------------

bool GeneralVideoCP::fetchFrame(QImage* out)
{
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    if (!m_source)
        return false;
    const std::shared_ptr<GpuVideoFrameSource> hold = m_handle;
    GpuVideoFrameSource* src = hold.get();
    if (!src->isOpen())
        return false;
    // The play clock alone decides where a loop comes round; the source
    // follows it.
    advancePosition();
    int X = 1, Y = 1;
    {
        SettingsLock settings = lockSettings();
        X = std::max(sizeX, 1);
        Y = std::max(sizeY, 1);
    }
    const bool loopAny = m_loop.load() || m_rangeLoop.load();
    src->setPrefetchTarget(m_position, X, Y, loopAny, effectiveStartMs(), effectiveEndMs());
    QImage image;
    if (!src->frameAt(m_position, X, Y, m_loop.load(), &image) || image.isNull())
        return false;
    picturemap::applyColorAdjust(&image, colour());
    {
        std::lock_guard<std::mutex> frames(m_frameMutex);
        const int back = 1 - m_frontIndex;
        m_lastFrames[back] = image;
        m_frontIndex = back;
    }
    if (out)
        *out = image;
    return true;
}

bool GeneralVideoCP::RenderFrame()
{
    QImage image;
    if (!fetchFrame(&image))
        image = lastFrame();
    if (!IEffect::RenderFrame())
        return true;
    if (image.isNull())
        return true;
    picturemap::drawPicture(this, image, mapping());
    return true;
}

void GeneralVideoCP::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

QPixmap GeneralVideoCP::coverPixmap()
{
    if (m_coverCached)
        return coverPix;
    const QString path = filePath();
    GpuVideoFrameSource temp;
    if (!temp.open(path))
        return QPixmap();
    QImage frame;
    if (!temp.frameAt(0, 100, 67, false, &frame) || frame.isNull())
        return QPixmap();
    coverPix = QPixmap::fromImage(frame.scaled(100, 67, Qt::IgnoreAspectRatio));
    m_coverCached = true;
    return coverPix;
}

QString GeneralVideoCP::effectTitle()
{
    if (m_titleRefreshPending) {
        titleText = QFileInfo(filePath()).fileName();
        m_titleRefreshPending = false;
    }
    return titleText;
}

void GeneralVideoCP::SetRPlayTime(int time)
{
    m_playTime = time;
}

int GeneralVideoCP::RPlayTime()
{
    return m_playTime;
}

QWidget* GeneralVideoCP::TabWidgetUI()
{
    return settingsPanel;
}

// --- copies and files -----------------------------------------------------------------------

IEffect* GeneralVideoCP::cloneNewObj()
{
    auto* clone = new GeneralVideoCP(filePath());
    if (qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE")) {
        clone->m_coverCached = m_coverCached;
        if (m_coverCached)
            clone->coverPix = coverPix;
    } else {
        clone->coverPixmap();
    }
    const QVector3D p = mapPosition();
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    // Every setting of the layer travels with the copy.
    clone->m_speed = m_speed.load();
    clone->setLoopMode(m_loop.load());
    clone->m_rangeLoop = m_rangeLoop.load();
    clone->m_rangeStart = m_rangeStart.load();
    clone->m_rangeEnd = m_rangeEnd.load();
    clone->m_volume = m_volume.load();
    clone->setMapping(mapping());
    clone->setColour(colour());
    if (clone->speedField)
        clone->speedField->setText(generalvideo::g6(clone->m_speed.load()));
    copyCommonSettingsTo(clone);
    clone->syncControls();
    return clone;
}

QString* GeneralVideoCP::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer);
    const picturemap::Mapping m = mapping();
    const picturemap::Colour c = colour();
    writer->writeTextElement(generalvideo::kFilePath, filePath());
    writer->writeTextElement(generalvideo::kPlaySpeed, generalvideo::g6(m_speed.load()));
    writer->writeTextElement(generalvideo::kLoopMode, m_loop.load() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeTextElement(generalvideo::kVol, generalvideo::g6(volumeControl ? volumeControl->val() : m_volume.load()));
    writer->writeTextElement(generalvideo::kStart, QString::number(m_rangeStart.load()));
    writer->writeTextElement(generalvideo::kEnd, QString::number(m_rangeEnd.load()));
    writer->writeTextElement(generalvideo::kRangeLoop, m_rangeLoop.load() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeTextElement(generalvideo::kFit, QString::number(m.fitMode));
    writer->writeTextElement(generalvideo::kTile, QString::number(m.tileMode));
    writer->writeTextElement(generalvideo::kOffset, QStringLiteral("%1,%2").arg(generalvideo::g6(m.xOffset), generalvideo::g6(m.yOffset)));
    writer->writeTextElement(generalvideo::kScale, generalvideo::g6(m.scale));
    writer->writeTextElement(generalvideo::kRotation, generalvideo::g6(m.rotation));
    writer->writeTextElement(generalvideo::kBrightness, QString::number(c.brightness));
    writer->writeTextElement(generalvideo::kContrast, QString::number(c.contrast));
    writer->writeTextElement(generalvideo::kSaturation, QString::number(c.saturation));
    writer->writeTextElement(generalvideo::kGrayscale, c.grayscale ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeEndElement();
    return nullptr;
}

IEffect* GeneralVideoCP::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader)
        return this;
    if (reader->isStartElement() && reader->name() == QLatin1String("RItem"))
        IEffect::ReadSettingIn(reader);
    while (!reader->atEnd()) {
        if (reader->isEndElement() && reader->name() == QLatin1String("RItem")) {
            normaliseRange();
            syncControls();
            break;
        }
        if (reader->isStartElement()) {
            const QString name = reader->name().toString();
            const QString text = reader->readElementText(QXmlStreamReader::SkipChildElements);
            double d = 0;
            qint64 l = 0;
            int i = 0;
            if (name == generalvideo::kFilePath) {
                std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
                // As written: a folder may have blanks anywhere in its name.
                m_filePath = text;
            } else if (name == generalvideo::kPlaySpeed) {
                if (generalvideo::finiteDouble(text, &d)) {
                    m_speed = d;
                    if (speedField)
                        speedField->setText(generalvideo::g6(d));
                }
            } else if (name == generalvideo::kLoopMode) {
                if (generalvideo::parseInt(text, &i))
                    setLoopMode(i != 0);
            } else if (name == generalvideo::kVol) {
                if (generalvideo::parseInt(text, &i)) {
                    m_volume = i;
                    if (volumeControl)
                        volumeControl->setVal(i);
                }
            } else if (name == generalvideo::kStart) {
                if (generalvideo::parseInt64(text, &l))
                    m_rangeStart = l;
            } else if (name == generalvideo::kEnd) {
                if (generalvideo::parseInt64(text, &l))
                    m_rangeEnd = l;
            } else if (name == generalvideo::kRangeLoop) {
                if (generalvideo::parseInt(text, &i))
                    m_rangeLoop = i != 0;
            } else if (name == generalvideo::kFit) {
                if (generalvideo::parseInt(text, &i))
                    m_fitMode = std::clamp(i, 0, 2);
            } else if (name == generalvideo::kTile) {
                if (generalvideo::parseInt(text, &i))
                    m_tileMode = std::clamp(i, 0, 2);
            } else if (name == generalvideo::kOffset) {
                const QStringList parts = text.split(QLatin1Char(','));
                double x = 0, y = 0;
                if (parts.size() >= 2 && generalvideo::finiteDouble(parts.at(0), &x) && generalvideo::finiteDouble(parts.at(1), &y)) {
                    m_xOffset = x;
                    m_yOffset = y;
                }
            } else if (name == generalvideo::kScale) {
                if (generalvideo::finiteDouble(text, &d))
                    m_scale = std::max(d, 1.0);
            } else if (name == generalvideo::kRotation) {
                if (generalvideo::finiteDouble(text, &d))
                    m_rotation = d;
            } else if (name == generalvideo::kBrightness) {
                if (generalvideo::parseInt(text, &i))
                    m_brightness = std::clamp(i, 0, 300);
            } else if (name == generalvideo::kContrast) {
                if (generalvideo::parseInt(text, &i))
                    m_contrast = std::clamp(i, 0, 300);
            } else if (name == generalvideo::kSaturation) {
                if (generalvideo::parseInt(text, &i))
                    m_saturation = std::clamp(i, 0, 300);
            } else if (name == generalvideo::kGrayscale) {
                if (generalvideo::parseInt(text, &i))
                    m_grayscale = i != 0;
            }
            // readElementText leaves the reader on the end element.
        }
        reader->readNext();
    }
    return this;
}

// --- panel --------------------------------------------------------------------------------------

void GeneralVideoCP::showPosition()
{
    if (progressSlider && QThread::currentThread() == progressSlider->thread())
        progressSlider->setValue(int(std::min<qint64>(m_position, INT_MAX)));
    if (positionField && QThread::currentThread() == positionField->thread())
        positionField->setText(timeText(m_position));
}

void GeneralVideoCP::refreshRangeControls()
{
    if (!progressSlider || QThread::currentThread() != progressSlider->thread())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
    const int d = int(std::clamp<qint64>(m_duration, 0, INT_MAX));
    progressSlider->setRange(0, d);
    normaliseRange();
    const qint64 s = m_rangeStart.load(), e = m_rangeEnd.load();
    startControl->setMaxVal(d);
    endControl->setMaxVal(d);
    startControl->setVal(double(s));
    endControl->setVal(double(e));
    durationField->setText(timeText(m_duration));
    positionField->setText(timeText(m_position));
}

void GeneralVideoCP::syncControls()
{
    if (!startControl)
        return;
    refreshRangeControls();
    const picturemap::Mapping m = mapping();
    const picturemap::Colour c = colour();
    auto setQuiet = [](QObject* o, const std::function<void()>& f) {
        const bool was = o->blockSignals(true);
        f();
        o->blockSignals(was);
    };
    setQuiet(startControl, [&] { startControl->setVal(double(m_rangeStart.load())); });
    setQuiet(endControl, [&] { endControl->setVal(double(m_rangeEnd.load())); });
    setQuiet(loopRangeBox, [&] { loopRangeBox->setChecked(m_rangeLoop.load()); });
    setQuiet(fitCombo, [&] { generalvideo::selectByValue(fitCombo, m.fitMode); });
    setQuiet(tileCombo, [&] { generalvideo::selectByValue(tileCombo, m.tileMode); });
    setQuiet(xOffsetControl, [&] { xOffsetControl->setVal(m.xOffset); });
    setQuiet(yOffsetControl, [&] { yOffsetControl->setVal(m.yOffset); });
    setQuiet(scaleControl, [&] { scaleControl->setVal(m.scale); });
    setQuiet(rotationControl, [&] { rotationControl->setVal(m.rotation); });
    setQuiet(brightnessControl, [&] { brightnessControl->setVal(c.brightness); });
    setQuiet(contrastControl, [&] { contrastControl->setVal(c.contrast); });
    setQuiet(saturationControl, [&] { saturationControl->setVal(c.saturation); });
    setQuiet(grayscaleBox, [&] { grayscaleBox->setChecked(c.grayscale); });
    const lumensdk::CommonFxSettings fx = commonFxSettings();
    Q_UNUSED(fx);
    SettingsLock settings = lockSettings();
    for (int k = 0; k < 3; ++k)
        setQuiet(mapRotControl[k], [&] { mapRotControl[k]->setVal(MapRotation[k]); });
    setQuiet(tileCountControl, [&] { tileCountControl->setVal(MapTileCount); });
    setQuiet(tileModeCombo, [&] { generalvideo::selectByValue(tileModeCombo, MapTileMode); });
    setQuiet(mirrorCombo, [&] { generalvideo::selectByValue(mirrorCombo, MapMirrorMode); });
    setQuiet(blurCombo, [&] { generalvideo::selectByValue(blurCombo, CommonBlur); });
    setQuiet(brightnessMapCombo, [&] { generalvideo::selectByValue(brightnessMapCombo, CommonBrightnessMap); });
    setQuiet(colourCombo, [&] { generalvideo::selectByValue(colourCombo, CommonColorCorrection); });
    setQuiet(styleCombo, [&] { generalvideo::selectByValue(styleCombo, CommonStyle); });
}

void GeneralVideoCP::designerUi()
{
    IEffect::designerUi();
    m_coverCached = false;
    m_titleRefreshPending = true;
    if (!settingsPanel || !panelLayout)
        return;
    QFont font = panelFont;
    font.setKerning(true);
    panelFont = font;
    // A text of the catalogue, remembered on its widget for a language change.
    auto tr = [](const char* text) { return QCoreApplication::translate("Revudazede", text); };
    auto keep = [](auto* w, const char* source) {
        w->setProperty(generalvideo::kTextSource, QByteArray(source));
        return w;
    };
    auto group = [&](const char* source) {
        return keep(new QGroupBox(tr(source), settingsPanel), source);
    };
    auto addRow = [&](QFormLayout* form, const char* source, QWidget* field) {
        form->addRow(keep(new QLabel(tr(source), form->parentWidget()), source), field);
    };
    auto spin = [this](double lo, double hi, double v) {
        auto* c = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
        // Its height follows its number box (font and theme padding), so a
        // squeezed panel never cuts the box's lower edge.
        c->setMinimumHeight(0);
        c->setMinVal(lo);
        c->setMaxVal(hi);
        c->setVal(v);
        return c;
    };
    auto combo = [this](std::initializer_list<std::pair<const char*, int>> items) {
        auto* c = new QComboBox(settingsPanel);
        for (const auto& it : items) {
            c->addItem(generalvideo::panelText(it.first), it.second);
            c->setItemData(c->count() - 1, QByteArray(it.first), generalvideo::kItemSourceRole);
        }
        return c;
    };
    // A filter box with the items every effect panel shows in both languages.
    auto fxCombo = [this](const commonfx::Items& items) {
        auto* c = new QComboBox(settingsPanel);
        for (const commonfx::Item& it : items) {
            const QByteArray zh(it.zh), en(it.en);
            c->addItem(generalvideo::itemText(zh, en), it.value);
            c->setItemData(c->count() - 1, zh, generalvideo::kItemChineseRole);
            c->setItemData(c->count() - 1, en, generalvideo::kItemEnglishRole);
        }
        return c;
    };
    auto row = [this](const QMargins& margins, int spacing) {
        auto* w = new QWidget(settingsPanel);
        auto* grid = new QGridLayout(w);
        grid->setContentsMargins(margins);
        auto* h = new QHBoxLayout;
        h->setSpacing(spacing);
        grid->addLayout(h, 0, 0);
        panelLayout->addWidget(w);
        return h;
    };
    const QString timeStyle = QStringLiteral(
        "border-image: url(:/Image/Mian/Video/Time.png);width:67px; height: 20px;border:2px groove gray;"
        "border-radius:10px;padding:2px 4px");
    auto timeField = [&]() {
        auto* f = new QLineEdit(QStringLiteral("00:00:00"), settingsPanel);
        f->setReadOnly(true);
        f->setAlignment(Qt::AlignCenter);
        f->setMaximumHeight(20);
        f->setFont(panelFont);
        f->setStyleSheet(timeStyle);
        return f;
    };

    QHBoxLayout* r1 = row(QMargins(10, 10, 20, 10), 3);
    durationField = timeField();
    positionField = timeField();
    r1->addWidget(durationField);
    r1->addItem(new QSpacerItem(178, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    r1->addWidget(positionField);

    QHBoxLayout* r2 = row(QMargins(0, 0, 0, 0), 1);
    progressSlider = new QSlider(Qt::Horizontal, settingsPanel);
    progressSlider->setRange(0, 0);
    r2->addWidget(progressSlider);

    QHBoxLayout* r3 = row(QMargins(0, 10, 0, 0), 1);
    speedDownButton = new QPushButton(QStringLiteral("-"), settingsPanel);
    speedField = new QLineEdit(settingsPanel);
    speedField->setReadOnly(true);
    speedUpButton = new QPushButton(QStringLiteral("+"), settingsPanel);
    r3->addWidget(speedDownButton);
    r3->addWidget(speedField);
    r3->addWidget(speedUpButton);

    QHBoxLayout* r4 = row(QMargins(0, 10, 0, 0), 2);
    stopButton = new QPushButton(QStringLiteral("■"), settingsPanel);
    playButton = new QPushButton(QStringLiteral("▶"), settingsPanel);
    pauseButton = new QPushButton(QStringLiteral("Ⅱ"), settingsPanel);
    loopButton = new QPushButton(QStringLiteral("↻"), settingsPanel);
    for (QPushButton* b : {stopButton, playButton, pauseButton, loopButton})
        r4->addWidget(b);

    QHBoxLayout* r5 = row(QMargins(0, 0, 0, 0), 1);
    m_volumeIcon = new QLabel(settingsPanel);
    m_volumeIcon->setFixedSize(20, 20);
    volumeControl = spin(0, 100, m_volume.load());
    r5->addWidget(m_volumeIcon);
    r5->addWidget(volumeControl);

    auto* rangeGroup = group(QT_TRANSLATE_NOOP("Revudazede", "Playback Range"));
    auto* rangeForm = new QFormLayout(rangeGroup);
    startControl = spin(0, 0, 0);
    endControl = spin(0, 0, 0);
    loopRangeBox = keep(new QCheckBox(tr("Loop range"), rangeGroup), "Loop range");
    loopRangeBox->setChecked(m_rangeLoop.load());
    addRow(rangeForm, QT_TRANSLATE_NOOP("Revudazede", "Start (ms)"), startControl);
    addRow(rangeForm, QT_TRANSLATE_NOOP("Revudazede", "End (ms)"), endControl);
    rangeForm->addRow(loopRangeBox);
    panelLayout->addWidget(rangeGroup);

    auto* mapGroup = group(QT_TRANSLATE_NOOP("Revudazede", "Video Mapping"));
    auto* mapForm = new QFormLayout(mapGroup);
    fitCombo = combo({{QT_TRANSLATE_NOOP("Revudazede", "Stretch"), 0}, {QT_TRANSLATE_NOOP("Revudazede", "Contain"), 1},
                      {QT_TRANSLATE_NOOP("Revudazede", "Cover"), 2}});
    tileCombo = fxCombo(commonfx::sourceTiles());
    xOffsetControl = spin(-1000, 1000, 0);
    yOffsetControl = spin(-1000, 1000, 0);
    scaleControl = spin(1, 500, 100);
    rotationControl = spin(-360, 360, 0);
    addRow(mapForm, QT_TRANSLATE_NOOP("Revudazede", "Fit Mode"), fitCombo);
    addRow(mapForm, QT_TRANSLATE_NOOP("Revudazede", "Source Tile"), tileCombo);
    addRow(mapForm, QT_TRANSLATE_NOOP("Revudazede", "X Offset"), xOffsetControl);
    addRow(mapForm, QT_TRANSLATE_NOOP("Revudazede", "Y Offset"), yOffsetControl);
    addRow(mapForm, QT_TRANSLATE_NOOP("Revudazede", "Scale (%)"), scaleControl);
    addRow(mapForm, QT_TRANSLATE_NOOP("Revudazede", "Rotation"), rotationControl);
    panelLayout->addWidget(mapGroup);

    auto* colourGroup = group(QT_TRANSLATE_NOOP("Revudazede", "Video Color"));
    auto* colourForm = new QFormLayout(colourGroup);
    brightnessControl = spin(0, 300, 100);
    contrastControl = spin(0, 300, 100);
    saturationControl = spin(0, 300, 100);
    grayscaleBox = keep(new QCheckBox(tr("Grayscale"), colourGroup), "Grayscale");
    addRow(colourForm, QT_TRANSLATE_NOOP("Revudazede", "Brightness (%)"), brightnessControl);
    addRow(colourForm, QT_TRANSLATE_NOOP("Revudazede", "Contrast (%)"), contrastControl);
    addRow(colourForm, QT_TRANSLATE_NOOP("Revudazede", "Saturation (%)"), saturationControl);
    colourForm->addRow(grayscaleBox);
    panelLayout->addWidget(colourGroup);

    auto* fxGroup = group(QT_TRANSLATE_NOOP("Revudazede", "Transform / Tile / Filter"));
    auto* fxForm = new QFormLayout(fxGroup);
    const char* rotNames[3] = {QT_TRANSLATE_NOOP("Revudazede", "Map Rot X"), QT_TRANSLATE_NOOP("Revudazede", "Map Rot Y"),
                               QT_TRANSLATE_NOOP("Revudazede", "Map Rot Z")};
    for (int k = 0; k < 3; ++k) {
        mapRotControl[k] = spin(-360, 360, 0);
        addRow(fxForm, rotNames[k], mapRotControl[k]);
    }
    tileCountControl = spin(1, 64, 1);
    tileModeCombo = fxCombo(commonfx::tileModes());
    mirrorCombo = fxCombo(commonfx::mirrors());
    blurCombo = fxCombo(commonfx::blurs());
    brightnessMapCombo = fxCombo(commonfx::brightnessMaps());
    colourCombo = fxCombo(commonfx::colourCorrections());
    styleCombo = fxCombo(commonfx::styles());
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Tile Count"), tileCountControl);
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Tile Mode"), tileModeCombo);
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Mirror"), mirrorCombo);
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Blur"), blurCombo);
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Brightness Map"), brightnessMapCombo);
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Color"), colourCombo);
    addRow(fxForm, QT_TRANSLATE_NOOP("Revudazede", "Style"), styleCombo);
    panelLayout->addWidget(fxGroup);
    panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QWidget* panel = settingsPanel;
    QObject::connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, panel,
                     [panel](int) { generalvideo::retranslatePanel(panel); });

    progressSlider->setStyleSheet(QStringLiteral(
        "/* 设置滑动键*/QSlider::handle:horizontal {width: 1px; border-image: "
        "url(:/Image/Mian/Video/ProgresBbar.png);                                            "
        "}QSlider::horizontal{height: 23px;width: 263px;}"));
    speedField->setStyleSheet(QStringLiteral("height:22px;width: 130px;border-image: "
                                             "url(:/Image/Mian/Video/transparency.png);qproperty-alignment:AlignHCenter;"));
    m_volumeIcon->setStyleSheet(QStringLiteral("border-image: url(:/Image/Mian/Video/Volume.png);"));
    m_volumeIcon->setFont(panelFont);
    m_volumeIcon->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeControl->setStyleSheet(QStringLiteral(
        "QSpinBox{height:23px;width:32px;}QSlider::handle:horizontal     {width:10px;border-image: "
        "url(:/Image/Mian/Video/ProgresBbar.png);}QSlider::horizontal{height: 23px;width: 162px;}"));
    // Styled from the theme's colours now and again on each theme switch.
    auto restyle = [this] {
        // The accent as "#rrggbb" when it parses as a colour, else as the theme gives it.
        QString accent = ThemeManager::accentColor();
        if (QColor(accent).isValid())
            accent = QColor(accent).name();
        const QString buttonStyle =
            QStringLiteral(
                "QPushButton{height:22px;width:65px;border-image:none;background-color:%1;border:1px solid %2;"
                "border-radius:4px;color:%3;font-size:16px;font-weight:700;padding:0;}QPushButton:hover{"
                "background-color:%4;border-color:%2;}QPushButton:pressed{background-color:%5;border-color:%5;"
                "color:@ACCENT_FG@;}QPushButton:disabled{background-color:#333333;border-color:#3f3f3f;color:#8a8a8a;}")
                .arg(ThemeManager::panelBackgroundColor(), ThemeManager::inputBorderColor(), ThemeManager::textColor(),
                     ThemeManager::hoverColor(), accent)
                .replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
        for (QPushButton* b : {speedDownButton, speedUpButton, stopButton, playButton, pauseButton, loopButton})
            b->setStyleSheet(buttonStyle);
        // Its text takes the colour of the labels beside it from wherever the
        // panel is shown (a theme's colour fixed here would fade on another
        // background); only the box itself is drawn in the theme's colours.
        loopRangeBox->setStyleSheet(
            QStringLiteral("QCheckBox{spacing:6px;}QCheckBox::indicator{width:14px;height:14px;border:1px "
                           "solid %1;border-radius:3px;background-color:%2;}QCheckBox::indicator:checked{"
                           "background-color:%3;border-color:%3;}")
                .arg(ThemeManager::inputBorderColor(), ThemeManager::panelBackgroundColor(), accent));
    };
    restyle();
    lumensdk::followThemeChanges(settingsPanel, lifetimeGuard(), restyle);
}

void GeneralVideoCP::connectControls()
{
    if (!speedField)
        return;
    speedField->setText(QStringLiteral("1.0"));
    m_progressTimer = new QTimer;
    m_progressTimer->setInterval(1000);
    QObject::connect(m_progressTimer, &QTimer::timeout, this, [this] {
        std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
        advancePosition();
        showPosition();
    });
    refreshRangeControls();
    QObject::connect(speedDownButton, &QPushButton::clicked, this, [this] {
        m_speed = std::max(0.1, m_speed.load() - 0.1);
        speedField->setText(generalvideo::g6(m_speed.load()));
    });
    QObject::connect(speedUpButton, &QPushButton::clicked, this, [this] {
        m_speed = std::min(3.0, m_speed.load() + 0.1);
        speedField->setText(generalvideo::g6(m_speed.load()));
    });
    QObject::connect(volumeControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_volume = int(v); });
    m_volumeIcon->hide();
    volumeControl->hide();
    setLoopMode(true);
    QObject::connect(loopButton, &QPushButton::clicked, this, [this] { setLoopMode(!m_loop.load()); });
    QObject::connect(startControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
        m_rangeStart = qint64(v);
        normaliseRange();
        if (m_position < m_rangeStart.load())
            seekTo(m_rangeStart.load());
    });
    QObject::connect(endControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        std::lock_guard<std::recursive_mutex> lock(m_effectMutex);
        m_rangeEnd = qint64(v);
        normaliseRange();
        if (effectiveEndMs() < m_position)
            seekTo(effectiveEndMs());
    });
    QObject::connect(loopRangeBox, &QCheckBox::toggled, this, [this](bool on) { m_rangeLoop = on; });
    QObject::connect(fitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     [this] { m_fitMode = fitCombo->currentData().toInt(); });
    QObject::connect(tileCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     [this] { m_tileMode = tileCombo->currentData().toInt(); });
    QObject::connect(xOffsetControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) { m_xOffset = v; });
    QObject::connect(yOffsetControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) { m_yOffset = v; });
    QObject::connect(scaleControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_scale = std::max(v, 1.0); });
    QObject::connect(rotationControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_rotation = v; });
    QObject::connect(brightnessControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_brightness = std::clamp(int(v), 0, 300); });
    QObject::connect(contrastControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_contrast = std::clamp(int(v), 0, 300); });
    QObject::connect(saturationControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_saturation = std::clamp(int(v), 0, 300); });
    QObject::connect(grayscaleBox, &QCheckBox::toggled, this, [this](bool on) { m_grayscale = on; });
    for (int k = 0; k < 3; ++k) {
        QObject::connect(mapRotControl[k], &CSliderSpinbox::CSliderSpinboxChanged, this, [this, k](double v) {
            SettingsLock lock = lockSettings();
            MapRotation[k] = v;
        });
    }
    QObject::connect(tileCountControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) {
        SettingsLock lock = lockSettings();
        MapTileCount = int(v) <= 0 ? 1 : int(v);
    });
    auto comboInto = [this](QComboBox* c, int IEffect::*field) {
        QObject::connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, c, field] {
            SettingsLock lock = lockSettings();
            this->*field = c->currentData().toInt();
        });
    };
    comboInto(tileModeCombo, &IEffect::MapTileMode);
    comboInto(mirrorCombo, &IEffect::MapMirrorMode);
    comboInto(blurCombo, &IEffect::CommonBlur);
    comboInto(brightnessMapCombo, &IEffect::CommonBrightnessMap);
    comboInto(colourCombo, &IEffect::CommonColorCorrection);
    comboInto(styleCombo, &IEffect::CommonStyle);
    QObject::connect(progressSlider, &QSlider::sliderPressed, this, [this] { stopProgressTimer(); });
    QObject::connect(progressSlider, &QSlider::sliderReleased, this, [this] {
        if (m_playing.load())
            startProgressTimer();
    });
    QObject::connect(progressSlider, &QSlider::sliderMoved, this, [this](int v) { seekTo(v); });
    QObject::connect(playButton, &QPushButton::clicked, this, [this] { StartContinue(0); });
    QObject::connect(pauseButton, &QPushButton::clicked, this, [this] { StopPause(1); });
    QObject::connect(stopButton, &QPushButton::clicked, this, [this] { StopPause(0); });
}
