#include "ImageEffect.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"
#include "ReadableFile.h"
#include "RenderOutput.h"

#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace imageeffect {
const QString kImagePath = QStringLiteral("ImagePath");
const QString kImageFit = QStringLiteral("ImageFit");
const QString kImagePhase = QStringLiteral("ImagePhase");
// The Speed control's BPM value; a later addition, which older readers pass over.
const QString kImageSpeed = QStringLiteral("ImageSpeed");
constexpr double kBaseStep = 0.05;
} // namespace imageeffect

ImageEffect::ImageEffect()
{
    setRType(kRType);
    titleText = QStringLiteral("Image");
    {
        SettingsLock lock = lockSettings();
        speed = imageeffect::kBaseStep;
        baseSpeed = imageeffect::kBaseStep;
        bpm = kEffectDefaultBpm;
    }
    designerUi();
}

ImageEffect::~ImageEffect() = default;

void ImageEffect::applyBpm(double v)
{
    double factor = 0.0;
    if (!std::isfinite(v) || v <= 0) {
        v = 0;
    } else if (v > kEffectMaxBpm) {
        v = kEffectMaxBpm;
        factor = kEffectMaxBpm / kEffectDefaultBpm;
    } else {
        factor = v / kEffectDefaultBpm;
    }
    SettingsLock lock = lockSettings();
    bpm = v;
    speed = std::max(0.0, std::min(baseSpeed * factor, kEffectBpmCapMul * baseSpeed));
    m_step = speed;
}

bool ImageEffect::loadImage(const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        qDebug().noquote() << "[Load] loadImage FAILED path=" << path << " err=" << why;
        if (error)
            *error = why;
        return false;
    };
    // The reader opens the path at once: a FIFO would hold this thread for
    // good, a device never ends.
    QString notRegular;
    if (!lumensdk::isReadableRegularFile(path, lumensdk::kMaxPictureFileBytes, &notRegular))
        return fail(notRegular);
    QImageReader reader(path);
    reader.setAutoDetectImageFormat(true);
    reader.setAutoTransform(true);
    // Sizes first: a small file may announce a picture far too large to hold.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxFramePixels)
        return fail(QStringLiteral("picture too large (%1 x %2)").arg(size.width()).arg(size.height()));
    const int count = reader.imageCount();
    if (count > kMaxFrames)
        return fail(QStringLiteral("too many frames (%1)").arg(count));
    QVector<QImage> frames;
    qint64 bytes = 0;
    // Readers that cannot count their frames are read on until they stop.
    for (int i = 0; count > 0 ? i < count : reader.canRead(); ++i) {
        if (i >= kMaxFrames)
            return fail(QStringLiteral("too many frames"));
        // Frames are read in order: not every format can jump to an image.
        if (i > 0 && !reader.canRead())
            break;
        const QSize s = reader.size();
        if (s.isValid() && qint64(s.width()) * s.height() > kMaxFramePixels)
            return fail(QStringLiteral("frame too large (%1 x %2)").arg(s.width()).arg(s.height()));
        QImage img = reader.read();
        if (img.isNull())
            break;
        img = img.convertToFormat(QImage::Format_ARGB32);
        bytes += img.sizeInBytes();
        if (bytes > kMaxTotalBytes)
            return fail(QStringLiteral("picture too large to hold"));
        frames.append(img);
    }
    if (frames.isEmpty())
        return fail(reader.errorString());
    qDebug().noquote() << "[Load] loadImage OK path=" << path << " frames=" << frames.size();
    const QString name = QFileInfo(path).completeBaseName();
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_imagePath = path;
        m_displayName = name;
        m_frames = frames;
        m_scaled = QImage();
        m_scaledX = m_scaledY = 0;
        m_scaledIndex = -1;
        m_loadFailed = false;
    }
    titleText = name;
    coverPix = QPixmap::fromImage(
        frames.first().scaled(100, 67, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    requestBufferClear();
    return true;
}

QString ImageEffect::imagePath() const
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_imagePath;
}

QString ImageEffect::displayName() const
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_displayName;
}

int ImageEffect::frameCount() const
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_frames.size();
}

void ImageEffect::setFitMode(int mode)
{
    m_fitMode = mode;
    if (m_fitControl)
        m_fitControl->setCurrentIndex(mode > 0 ? 1 : 0);
}

bool ImageEffect::RenderFrame()
{
    if (!IRender::RenderFrame())
        return false;
    SettingsLock settings = lockSettings();
    int*** buffer = layerBuffer;
    const int X = sizeX, Y = sizeY, Z = sizeZ;
    const int px = int(mapPos.x()), py = int(mapPos.y()), pz = int(mapPos.z());
    const quint32 alphaTop = quint32(std::clamp(opacity, 0, 255)) << 24;
    settings.unlock();
    if (!buffer || X <= 0 || Y <= 0)
        return false;

    // The frame and its scaled copy; the render thread alone uses the cache.
    QImage scaled;
    const int fit = m_fitMode.load() > 0 ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (m_frames.isEmpty())
            return false;
        const int n = m_frames.size();
        const int k = n < 2 ? 0 : int(std::fmod(std::floor(3.0 * m_phase.load()), double(n)));
        const int index = std::clamp(k, 0, n - 1);
        // The fit mode is part of the cache key: a change must rescale.
        if (index != m_scaledIndex || X != m_scaledX || Y != m_scaledY || fit != m_scaledFit || m_scaled.isNull()) {
            m_scaledIndex = index;
            m_scaledFit = fit;
            m_scaledX = X;
            m_scaledY = Y;
            m_scaled = m_frames.at(index).scaled(X, Y, fit == 0 ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation);
        }
        scaled = m_scaled;
    }
    const int sw = scaled.width(), sh = scaled.height();
    for (int z = 0; z < Z; ++z) {
        const int zz = z + pz;
        for (int y = 0; y < Y; ++y) {
            {
                SettingsLock poll = lockSettings();
                if (spareFlag)
                    return false;
            }
            const int yy = y + py;
            if (zz < 0 || zz >= Z || yy < 0 || yy >= Y)
                continue;
            int* row = buffer[zz][yy];
            const QRgb* line = y < sh ? reinterpret_cast<const QRgb*>(scaled.constScanLine(y)) : nullptr;
            for (int x = 0; x < X; ++x) {
                const int xx = x + px;
                if (xx < 0 || xx >= X || row[X + xx] == 0)
                    continue;
                if (!line || x >= sw) {
                    row[xx] = 0;
                    continue;
                }
                // The layer opacity goes in the top byte, as in every layer.
                row[xx] = int(alphaTop | (line[x] & 0xFFFFFFu));
            }
        }
    }
    double next = m_phase.load() + m_step.load();
    if (next > 10000.0)
        next = 0.0;
    m_phase = next;
    return true;
}

IEffect* ImageEffect::cloneNewObj()
{
    auto* clone = new ImageEffect;
    {
        std::lock_guard<std::mutex> mine(m_frameLock);
        std::lock_guard<std::mutex> theirs(clone->m_frameLock);
        clone->m_imagePath = m_imagePath;
        clone->m_displayName = m_displayName;
        clone->m_frames = m_frames;
        clone->m_loadFailed = m_loadFailed;
    }
    clone->m_phase = m_phase.load();
    clone->coverPix = coverPix;
    clone->titleText = titleText;
    clone->setOpacity(Opacity());
    const QVector3D p = mapPosition();
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    double beats = 0;
    {
        SettingsLock lock = lockSettings();
        beats = bpm;
    }
    clone->applyBpm(beats);
    if (clone->m_speedControl)
        clone->m_speedControl->setVal(beats);
    copyCommonSettingsTo(clone);
    clone->setFitMode(m_fitMode.load());
    return clone;
}

IEffect* ImageEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return nullptr;
    qWarning().noquote() << "[Load] ImageEffect after base: tok=" << reader->tokenString()
                         << " name=" << reader->name().toString()
                         << " isStart=" << (reader->isStartElement() ? "true" : "false")
                         << " isEnd=" << (reader->isEndElement() ? "true" : "false");
    while (!reader->atEnd()) {
        if (reader->isStartElement()) {
            const QStringRef name = reader->name();
            if (name == imageeffect::kImagePath) {
                const QString text = reader->readElementText(QXmlStreamReader::SkipChildElements);
                qWarning().noquote() << "[Load] ImageEffect ImagePath branch path=" << text
                                     << " isEmpty=" << (text.isEmpty() ? "true" : "false");
                if (!text.isEmpty()) {
                    QString why;
                    if (!loadImage(text, &why)) {
                        // Keep the path so the next save writes it back, and
                        // say why the layer is empty.
                        {
                            std::lock_guard<std::mutex> lock(m_frameLock);
                            m_imagePath = text;
                            m_loadFailed = true;
                        }
                        showStackReadNotice(
                            QObject::tr("Image layer: could not load \"%1\" (%2)").arg(text, why));
                    }
                }
            } else if (name == imageeffect::kImageFit) {
                bool ok = false;
                const int v = reader->readElementText(QXmlStreamReader::SkipChildElements).trimmed().toInt(&ok);
                m_fitMode = ok ? v : 0;
            } else if (name == imageeffect::kImagePhase) {
                bool ok = false;
                const double v =
                    reader->readElementText(QXmlStreamReader::SkipChildElements).trimmed().toDouble(&ok);
                // A value that is no finite number keeps the phase.
                if (ok && std::isfinite(v))
                    m_phase = v;
                else if (!ok)
                    m_phase = 0.0;
            } else if (name == imageeffect::kImageSpeed) {
                bool ok = false;
                const double v =
                    reader->readElementText(QXmlStreamReader::SkipChildElements).trimmed().toDouble(&ok);
                // Text that is no finite number keeps the current speed.
                if (ok && std::isfinite(v))
                    setBpmValue(v);
            }
        } else if (reader->isEndElement() && reader->name() == QLatin1String("RItem")) {
            break;
        }
        reader->readNext();
    }
    if (m_fitControl)
        m_fitControl->setCurrentIndex(m_fitMode.load() > 0 ? 1 : 0);
    return this;
}

void ImageEffect::setBpmValue(double v)
{
    applyBpm(v);
    if (m_speedControl)
        m_speedControl->setVal(bpmValue());
}

double ImageEffect::bpmValue()
{
    SettingsLock lock = lockSettings();
    return bpm;
}

QString* ImageEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return new QString(QStringLiteral("ImageEffect::WriteSettingOut(): xml_w is nullptr"));
    delete IEffect::WriteSettingOut(writer);
    writer->writeTextElement(imageeffect::kImagePath, imagePath());
    writer->writeTextElement(imageeffect::kImageFit, QString::number(m_fitMode.load()));
    writer->writeTextElement(imageeffect::kImagePhase, QString::number(m_phase.load(), 'f', 4));
    writer->writeTextElement(imageeffect::kImageSpeed, QString::number(bpmValue(), 'g', 10));
    writer->writeEndElement();
    return nullptr;
}

void ImageEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

QPixmap ImageEffect::coverPixmap()
{
    QImage first;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_frames.isEmpty())
            first = m_frames.first();
    }
    if (!first.isNull()) {
        const QImage s = first.scaled(100, 67, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        if (!s.isNull())
            return QPixmap::fromImage(s);
    }
    return IRender::coverPixmap();
}

QString ImageEffect::effectTitle()
{
    const QString name = displayName();
    titleText = name.isEmpty() ? QStringLiteral("Image") : name;
    return titleText;
}

void ImageEffect::freeMyObject()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    deleteLater();
}

void ImageEffect::AnimateReset()
{
    m_phase = 0.0;
    requestBufferClear();
}

void ImageEffect::designerUi()
{
    IRender::designerUi();
    {
        SettingsLock lock = lockSettings();
        if (speed > 1e-9)
            baseSpeed = speed;
    }
    if (!settingsPanel || !panelLayout)
        return;
    const bool zh = lumensdk::isChineseLanguage();
    m_speedControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
    m_speedControl->setMinVal(0);
    m_speedControl->setMaxVal(9999);
    m_speedControl->setTextLabel(zh ? QStringLiteral("速度") : QStringLiteral("Speed"), 0);
    m_speedControl->setVal(600);
    panelLayout->addWidget(m_speedControl);
    m_fitControl = new QComboBox(settingsPanel);
    m_fitControl->addItem(zh ? QStringLiteral("拉伸填满") : QStringLiteral("Stretch"));
    m_fitControl->addItem(zh ? QStringLiteral("保持比例") : QStringLiteral("Fit"));
    m_fitControl->setCurrentIndex(m_fitMode.load() > 0 ? 1 : 0);
    panelLayout->addWidget(m_fitControl);
    applyBpm(600);
    // Frames read the values these handlers copy, never the widgets.
    QObject::connect(m_speedControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { applyBpm(v); });
    QObject::connect(m_fitControl, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     [this](int i) { m_fitMode = i; });
}
