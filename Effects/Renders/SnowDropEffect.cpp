#include "SnowDropEffect.h"

#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSpacerItem>
#include <QSpinBox>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {
const QString kSpeed = QStringLiteral("Speed");
const QString kOffset = QStringLiteral("Offset");
const QString kDensity = QStringLiteral("Density");
const QString kLength = QStringLiteral("SLength");
const QString kQuantity = QStringLiteral("Quantity");
const QString kRepeat = QStringLiteral("RepeatType");
const QString kBgClear = QStringLiteral("BGC");

enum SlotState { SlotFree = 0, SlotDrawing = 1, SlotReady = 2 };

// Label texts: built (Chinese, English) and after a language change (English).
struct LabelText
{
    const char* zh;
    const char* en;
    const char* enChanged;
};
const LabelText kLabels[7] = {
    {"增量:", "Increment:", "Incremental:"}, {"偏移量:", "Offset:", "Offset:"},
    {"密集度:", "Density:", "Density:"},     {"数量:", "Quantity:", "Quantity:"},
    {"点长度:", "Length:", "Length:"},       {"Z轴重复:", "RepeatZ:", "RepeatZ:"},
    {"背景透明:", "bg-Clear:", "bg-Clear:"},
};

} // namespace

SnowDropEffect::SnowDropEffect()
    : m_random(QRandomGenerator64::global()->generate())
{
    setAutoDelete(false);
    for (auto& s : m_slotState)
        s = SlotFree;
    RType = 3;
    {
        SettingsLock lock = lockSettings();
        speed = 0.5;
    }
    designerUi();
}

SnowDropEffect::~SnowDropEffect()
{
    m_running = false;
    // A start still waiting in the pool is withdrawn; a running step ends at
    // its next image because the running flag is clear.
    if (m_workerIndex.load() != -1 && QThreadPool::globalInstance()->tryTake(this))
        m_workerIndex = -1;
    while (m_workerIndex.load() != -1)
        QThread::yieldCurrentThread();
    m_points.clear();
    qDebug() << "finished delete snowPoints";
    releaseImages();
}

void SnowDropEffect::setRandomSeed(quint64 seed)
{
    m_random.seed(seed);
}

// --- settings -----------------------------------------------------------------

void SnowDropEffect::setSpeed(double value)
{
    {
        SettingsLock lock = lockSettings();
        speed = value;
    }
    // Every point takes the new step at the worker's next step.
    m_fall = value;
}

double SnowDropEffect::cSpeed()
{
    return m_fall.load();
}

void SnowDropEffect::setPointCount(int n)
{
    if (n > 0)
        m_requestedCount = n;
}

void SnowDropEffect::setDriftStep(double v)
{
    m_drift = v;
}

void SnowDropEffect::setDensity(int v)
{
    m_density = std::max(1, v);
}

void SnowDropEffect::setTrailLength(int v)
{
    m_trail = v;
}

void SnowDropEffect::setRepeatMode(bool repeat)
{
    m_repeatWanted = repeat;
    m_modeRequest = repeat ? 1 : 2;
}

void SnowDropEffect::setBackgroundClear(bool clear)
{
    m_bgClear = clear;
}

void SnowDropEffect::StopPause(int)
{
    m_running = false;
}

void SnowDropEffect::StartContinue(int)
{
    m_running = true;
}

bool SnowDropEffect::isActive()
{
    return m_running.load();
}

void SnowDropEffect::AnimateReset()
{
    m_resetRequest = true;
}

void SnowDropEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
    m_x = x;
    m_y = y;
    m_z = z;
    m_canvasWidth = m_repeatMode.load() == 1 ? x : x * z;
    m_sizeRequest = true;
}

// --- worker ---------------------------------------------------------------------

void SnowDropEffect::startWorker(int slot)
{
    int idle = -1;
    if (!m_workerIndex.compare_exchange_strong(idle, slot))
        return;
    QThreadPool::globalInstance()->start(this, 0);
}

void SnowDropEffect::spawnPoint(int index)
{
    SnowPoint p;
    const int width = std::max(1, m_canvasWidth.load());
    p.x = double(m_random.bounded(int(width)));
    p.y = 0.0;
    p.colour = QColor(int(m_random.bounded(int(255))), int(m_random.bounded(255)),
                      int(m_random.bounded(int(255))));
    p.level = m_points.isEmpty() ? 0 : int(m_random.bounded(int(std::max(1, m_density.load()))));
    p.xStep = m_drift.load();
    p.yStep = m_appliedFall;
    if (index < 0)
        m_points.append(p);
    else if (index < m_points.size())
        m_points[index] = p;
}

void SnowDropEffect::releaseImages()
{
    for (int s = 0; s < 3; ++s) {
        if (m_painters[s]) {
            m_painters[s]->end();
            delete m_painters[s];
            m_painters[s] = nullptr;
        }
        delete m_images[s];
        m_images[s] = nullptr;
    }
}

void SnowDropEffect::rebuildImages(int current)
{
    m_drawing = true;
    std::lock_guard<std::mutex> guard(m_imageMutex);
    releaseImages();
    const int width = m_canvasWidth.load();
    const int height = m_y.load();
    const QColor background = m_bgClear.load() ? QColor(Qt::transparent) : QColor(Qt::black);
    for (int s = 0; s < 3; ++s) {
        m_slotState[s] = s == current ? SlotDrawing : SlotFree;
        m_images[s] = new QImage(std::max(0, width), std::max(0, height), QImage::Format_A2RGB30_Premultiplied);
        if (!m_images[s]->isNull()) {
            m_images[s]->fill(background);
            m_painters[s] = new QPainter(m_images[s]);
            m_painters[s]->setCompositionMode(QPainter::CompositionMode_Source);
        }
    }
    m_imageWidth = width;
    m_readIndex = current;
    m_rebuildRequest = false;
}

void SnowDropEffect::drawStep(int slot)
{
    // Requests from the GUI thread, applied before this step touches anything.
    const int mode = m_modeRequest.exchange(0);
    if (mode == 1 && m_repeatMode.load() == 0) {
        m_canvasWidth = m_x.load();
        m_repeatMode = 1;
        m_rebuildRequest = true;
    } else if (mode == 2 && m_repeatMode.load() == 1) {
        m_canvasWidth = m_x.load() * m_z.load();
        m_repeatMode = 0;
        m_rebuildRequest = true;
    }
    if (m_sizeRequest.exchange(false) && !m_rebuildRequest.load()) {
        m_canvasWidth = m_repeatMode.load() == 1 ? m_x.load() : m_x.load() * m_z.load();
        m_rebuildRequest = true;
    }
    if (m_rebuildRequest.load())
        rebuildImages(slot);

    const double fall = m_fall.load();
    if (fall != m_appliedFall) {
        m_appliedFall = fall;
        for (SnowPoint& p : m_points)
            p.yStep = fall;
    }
    const int requested = std::max(1, m_requestedCount.load());
    if (!m_havePoints || m_resetRequest.exchange(false)) {
        m_points.clear();
        m_frameCounter = 0;
        for (int i = 0; i < requested; ++i)
            spawnPoint(-1);
        m_havePoints = true;
    } else if (requested > m_points.size()) {
        const int add = requested - m_points.size();
        for (int i = 0; i < add; ++i)
            spawnPoint(-1);
    }
    const int count = std::min(requested, int(m_points.size()));
    m_liveCount = m_points.size();
    m_drawCount = count;

    QPainter* painter = m_painters[slot];
    const bool clear = m_bgClear.load();
    const int height = m_y.load();
    const int trail = m_trail.load();
    if (painter) {
        const QRect all(0, 0, m_images[slot]->width(), m_images[slot]->height());
        painter->fillRect(all, clear ? QColor(Qt::transparent) : QColor(Qt::black));
    }
    for (int i = 0; i < count; ++i) {
        SnowPoint& p = m_points[i];
        if (m_frameCounter < p.level && !p.started)
            continue;
        p.started = true;
        p.rx += p.xStep;
        p.ry += p.yStep;
        if (painter) {
            QLinearGradient gradient(p.x, p.ry - trail, p.x, p.ry);
            gradient.setColorAt(0.3, QColor(255, 255, 255, 10));
            gradient.setColorAt(1.0, p.colour);
            painter->setPen(QPen(QBrush(gradient), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            const int x = int(p.x + p.rx);
            painter->drawLine(x, int(p.ry - trail), x, int(p.ry));
        }
        if (p.ry > height + trail)
            spawnPoint(i);
    }
    m_slotState[slot] = SlotReady;
    m_drawing = false;
    if (++m_frameCounter > m_density.load())
        m_frameCounter = 0;
}

void SnowDropEffect::run()
{
    while (m_running.load()) {
        const int slot = m_writeIndex.load();
        int expected = SlotFree;
        if (!m_slotState[slot].compare_exchange_strong(expected, SlotDrawing))
            break;
        m_writeIndex = (slot + 1) % 3;
        drawStep(slot);
    }
    m_workerIndex = -1;
}

// --- frame step -------------------------------------------------------------------

void SnowDropEffect::giveUp()
{
    qDebug() << "goto ex_exit";
}

bool SnowDropEffect::RenderFrame()
{
    if (!IRender::RenderFrame()) {
        giveUp();
        return false;
    }
    if (m_drawing.load())
        return false;
    std::unique_lock<std::mutex> guard(m_imageMutex);
    // Images are shown in the order they were drawn: the worker fills the
    // ring in index order, so the oldest ready image is at the read index.
    const int next = m_readIndex.load();
    const int slot = m_slotState[next].load() == SlotReady ? next : -1;
    if (slot < 0) {
        guard.unlock();
        if (m_workerIndex.load() == -1)
            startWorker(0);
        return false;
    }
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    const QImage* image = m_images[slot];
    if (!v.buffer || !image) {
        guard.unlock();
        giveUp();
        return false;
    }
    const bool clear = m_bgClear.load();
    const bool repeat = m_repeatMode.load() == 1;
    const int width = image->width();
    const int height = image->height();
    const unsigned alpha = unsigned(v.opacity) << 24;
    for (int i = 0; i < v.z; ++i) {
        const int plane = int(float(i) + v.pz);
        if (plane < 0 || plane >= v.z)
            continue;
        for (int j = 0; j < v.y; ++j) {
            const int row = int(float(j) + v.py);
            if (row < 0 || row >= v.y)
                continue;
            if (fxcolour::isReleased(this)) {
                guard.unlock();
                giveUp();
                return false;
            }
            int* cells = v.buffer[plane][row];
            const quint32* line = row < height ? reinterpret_cast<const quint32*>(image->constScanLine(row)) : nullptr;
            for (int k = 0; k < v.x; ++k) {
                const int col = int(float(k) + v.px);
                if (col < 0 || col >= v.x || cells[v.x + col] == 0)
                    continue;
                if (m_drawing.load(std::memory_order_relaxed)) {
                    guard.unlock();
                    giveUp();
                    return false;
                }
                const int px = repeat ? col : i * v.x + col;
                const quint32 pixel = line && px < width ? line[px] : 0u;
                fxcolour::putPixel(cells[col], pixel, alpha, clear);
            }
        }
    }
    m_slotState[slot] = SlotFree;
    m_readIndex = (slot + 1) % 3;
    guard.unlock();
    if (m_workerIndex.load() == -1)
        startWorker(slot);
    return true;
}

// --- files and copies ------------------------------------------------------------

IEffect* SnowDropEffect::cloneNewObj()
{
    auto* clone = new SnowDropEffect;
    clone->m_increment->setVal(cSpeed());
    clone->setSpeed(cSpeed());
    clone->m_offset->setVal(driftStep());
    clone->setDriftStep(driftStep());
    clone->m_densityBox->setValue(density());
    clone->m_lengthBox->setValue(trailLength());
    clone->m_quantityBox->setValue(pointCount());
    clone->setPointCount(pointCount());
    clone->m_repeatBox->setChecked(repeatWanted());
    clone->setRepeatMode(repeatWanted());
    clone->m_bgClearBox->setChecked(backgroundClear());
    // Common settings, then the position truncated to whole cells.
    fxcolour::copyCommonAndPosition(this, clone);
    return clone;
}

IEffect* SnowDropEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return this;
    const QVector3D p = mapPosition();
    setPosition(int(p.x()), int(p.y()), int(p.z()));
    QStringList expected = {kSpeed, kOffset, kDensity, kLength, kQuantity, kRepeat, kBgClear};
    while (!reader->atEnd()) {
        if (reader->isStartElement() && expected.contains(reader->name().toString())) {
            const QString name = reader->name().toString();
            expected.removeAll(name);
            const QString text = fxcolour::readElementText(reader);
            if (name == kSpeed) {
                m_increment->setVal(text.toDouble());
                setSpeed(text.toDouble());
            } else if (name == kOffset) {
                m_offset->setVal(text.toDouble());
                setDriftStep(text.toDouble());
            } else if (name == kDensity) {
                m_densityBox->setValue(text.toInt());
            } else if (name == kLength) {
                m_lengthBox->setValue(text.toInt());
            } else if (name == kQuantity) {
                m_quantityBox->setValue(text.toInt());
            } else if (name == kRepeat) {
                m_repeatBox->setChecked(text.toInt() != 0);
                setRepeatMode(text.toInt() != 0);
            } else {
                m_bgClearBox->setChecked(text.toInt() != 0);
            }
        }
        if (expected.isEmpty() || (reader->isEndElement() && reader->name() == fxcolour::kItemElement))
            break;
        reader->readNext();
    }
    return this;
}

QString* SnowDropEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer); // the base hands over a marker string we do not use
    writer->writeTextElement(kSpeed, QString::number(cSpeed(), 'g', 6));
    writer->writeTextElement(kOffset, QString::number(driftStep(), 'g', 6));
    writer->writeTextElement(kDensity, QString::number(density()));
    writer->writeTextElement(kLength, QString::number(trailLength()));
    writer->writeTextElement(kQuantity, QString::number(pointCount()));
    writer->writeTextElement(kRepeat, QString::number(repeatWanted() ? 1 : 0));
    writer->writeTextElement(kBgClear, QString::number(backgroundClear() ? 1 : 0));
    writer->writeEndElement();
    return nullptr;
}

QPixmap SnowDropEffect::coverPixmap()
{
    QPixmap pix = fxcolour::gradientCover(QColor(8, 16, 38), QColor(18, 36, 72), QColor(4, 10, 28));
    {
        QPainter painter(&pix);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(92, 176, 255, 160), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        for (int i = 0; i < 5; ++i)
            painter.drawLine(QPointF(18 + 16 * i, 14 + 5 * (i % 2)), QPointF(16 * i, 48 + 3 * (i % 3)));
        painter.setPen(QPen(QColor(210, 245, 255, 190), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPoint(QPointF(80, 12));
        painter.drawPoint(QPointF(58, 24));
        painter.drawPoint(QPointF(34, 18));
    }
    coverPix = pix;
    return pix;
}

QString SnowDropEffect::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("流星") : QStringLiteral("Meteor");
    return titleText;
}

void SnowDropEffect::freeMyObject()
{
    fxcolour::markReleased(this);
    deleteLater();
}

// --- panel ------------------------------------------------------------------------

void SnowDropEffect::retranslate()
{
    const bool zh = lumensdk::isChineseLanguage();
    for (int i = 0; i < 7; ++i) {
        if (m_labels[i])
            m_labels[i]->setText(QString::fromUtf8(zh ? kLabels[i].zh : kLabels[i].enChanged));
    }
}

void SnowDropEffect::designerUi()
{
    IRender::designerUi();
    QWidget* parent = settingsPanel;
    const bool zh = lumensdk::isChineseLanguage();
    auto makeLabel = [&](int index, int width) {
        auto* label = new QLabel(QString::fromUtf8(zh ? kLabels[index].zh : kLabels[index].en), parent);
        label->setMinimumWidth(width);
        label->setFont(panelFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_labels[index] = label;
        return label;
    };
    auto makeRow = [&]() {
        auto* row = new QWidget(parent);
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* box = new QHBoxLayout;
        box->setSpacing(1);
        grid->addLayout(box, 0, 0);
        if (panelLayout)
            panelLayout->addWidget(row);
        return box;
    };

    QHBoxLayout* row1 = makeRow();
    m_increment = new CSliderSpinbox(CSliderSpinbox::DoubleSpin, parent);
    m_increment->setMinVal(0.01);
    m_increment->setMaxVal(10);
    m_increment->setVal(cSpeed());
    row1->addWidget(makeLabel(0, 60));
    row1->addWidget(m_increment);
    QObject::connect(m_increment, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                     [this](double v) { setSpeed(v); });

    QHBoxLayout* row2 = makeRow();
    m_offset = new CSliderSpinbox(CSliderSpinbox::DoubleSpin, parent);
    m_offset->setMinVal(-10);
    m_offset->setMaxVal(10);
    m_offset->setVal(0);
    row2->addWidget(makeLabel(1, 60));
    row2->addWidget(m_offset);
    QObject::connect(m_offset, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                     [this](double v) { setDriftStep(v); });

    QHBoxLayout* row3 = makeRow();
    m_densityBox = new QSpinBox(parent);
    m_densityBox->setRange(1, 999);
    m_densityBox->setValue(density());
    m_quantityBox = new QSpinBox(parent);
    m_quantityBox->setRange(1, 9999);
    m_quantityBox->setValue(pointCount());
    m_quantityBox->setMinimumWidth(65);
    m_quantityBox->setAlignment(Qt::AlignLeft);
    row3->addWidget(makeLabel(2, 60));
    row3->addWidget(m_densityBox);
    row3->addWidget(makeLabel(3, 60));
    row3->addWidget(m_quantityBox);
    QObject::connect(m_densityBox, QOverload<int>::of(&QSpinBox::valueChanged), lifetimeGuard(),
                     [this](int v) { setDensity(v); });
    QObject::connect(m_quantityBox, QOverload<int>::of(&QSpinBox::valueChanged), lifetimeGuard(),
                     [this](int v) { setPointCount(v); });

    QHBoxLayout* row4 = makeRow();
    m_lengthBox = new QSpinBox(parent);
    m_lengthBox->setRange(1, 9999);
    m_lengthBox->setValue(trailLength());
    m_repeatBox = new QCheckBox(parent);
    m_repeatBox->setChecked(repeatWanted());
    row4->addWidget(makeLabel(4, 60));
    row4->addWidget(m_lengthBox);
    row4->addWidget(makeLabel(5, 60));
    row4->addWidget(m_repeatBox);
    QObject::connect(m_lengthBox, QOverload<int>::of(&QSpinBox::valueChanged), lifetimeGuard(),
                     [this](int v) { setTrailLength(v); });
    QObject::connect(m_repeatBox, &QCheckBox::toggled, lifetimeGuard(), [this](bool on) { setRepeatMode(on); });

    auto* row5 = new QHBoxLayout;
    row5->setSpacing(1);
    m_bgClearBox = new QCheckBox(parent);
    m_bgClearBox->setChecked(true);
    row5->addWidget(makeLabel(6, 70));
    row5->addWidget(m_bgClearBox);
    row5->addItem(new QSpacerItem(200, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QObject::connect(m_bgClearBox, &QCheckBox::toggled, lifetimeGuard(), [this](bool on) { setBackgroundClear(on); });
    if (panelLayout) {
        panelLayout->addLayout(row5);
        panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    languageConnection = QObject::connect(lumensdk::LanguageNotifier::instance(),
                                          &lumensdk::LanguageNotifier::languageChanged, lifetimeGuard(),
                                          [this](int) { retranslate(); });
}
