#include "ScreenCaptureEffect.h"

#include "CSliderSpinbox.h"
#include "CommonFxItems.h"
#include "LanguageNotifier.h"
#include "ScreenGrabber.h"
#include "ScreenRegionSelector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <chrono>
#include <cmath>

namespace capturefx {

const QString kItem = QStringLiteral("RItem");
const QString kRegion = QStringLiteral("CaptureRegion");
const QString kFps = QStringLiteral("CaptureFps");
const QString kDirection = QStringLiteral("CaptureDirection");
const QString kFit = QStringLiteral("CaptureFitMode");
const QString kTile = QStringLiteral("CaptureTileMode");
const QString kOffset = QStringLiteral("CaptureOffset");
const QString kScale = QStringLiteral("CaptureScale");
const QString kRotation = QStringLiteral("CaptureRotation");
const QString kBrightness = QStringLiteral("CaptureBrightness");
const QString kContrast = QStringLiteral("CaptureContrast");
const QString kSaturation = QStringLiteral("CaptureSaturation");
const QString kGrayscale = QStringLiteral("CaptureGrayscale");

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString tr2(const char* zh, const char* en)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

ScreenCaptureEffect::RegionPicker& picker()
{
    static ScreenCaptureEffect::RegionPicker p;
    return p;
}

// A number read from a file: text that does not parse reads as 0, a value
// that is not finite keeps fallback.
double fileNumber(const QString& text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        return 0.0;
    return std::isfinite(v) ? v : fallback;
}

int clampedInt(double v, int lo, int hi)
{
    if (v <= lo)
        return lo;
    if (v >= hi)
        return hi;
    return int(v);
}

} // namespace capturefx

ScreenCaptureEffect::ScreenCaptureEffect()
    : m_alive(std::make_shared<std::atomic<bool>>(true))
{
    RType = kRType;
    m_region = defaultCaptureRegion();
    direction = 1;
    {
        auto lock = lockSettings();
        speed = 15.0;
    }
    designerUi();
}

ScreenCaptureEffect::~ScreenCaptureEffect()
{
    {
        auto lock = lockSettings();
        spareFlag = true;
    }
    m_alive->store(false);
}

void ScreenCaptureEffect::setRegionPicker(RegionPicker p)
{
    capturefx::picker() = std::move(p);
}

QRect ScreenCaptureEffect::defaultCaptureRegion()
{
    QScreen* primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!primary)
        return QRect(0, 0, 320, 240);
    const QRect g = primary->geometry();
    const int W = g.width(), H = g.height();
    const int cx = (g.left() + g.right()) / 2;
    const int cy = (g.top() + g.bottom()) / 2;
    const int w = W >= 4 ? W / 2 : 1;
    const int h = H >= 4 ? H / 2 : 1;
    const int left = W >= 4 ? cx - W / 4 : cx;
    const int top = H >= 4 ? cy - H / 4 : cy;
    return QRect(left, top, w, h);
}

QRect ScreenCaptureEffect::captureRegion() const
{
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return m_region;
}

void ScreenCaptureEffect::setCaptureRegion(const QRect& r)
{
    QRect n = r.normalized();
    if (n.width() < 1 || n.height() < 1)
        n = defaultCaptureRegion();
    {
        std::lock_guard<std::mutex> lock(m_paramMutex);
        m_region = n;
    }
    refreshRegionUi();
    m_lastGrabMs = -1;
}

picturemap::Mapping ScreenCaptureEffect::projection() const
{
    std::lock_guard<std::mutex> lock(m_paramMutex);
    picturemap::Mapping p = m_projection;
    p.direction = direction == 2 || direction == 4 ? direction : 1;
    return p;
}

void ScreenCaptureEffect::setProjection(const picturemap::Mapping& p)
{
    std::lock_guard<std::mutex> lock(m_paramMutex);
    m_projection = p;
}

picturemap::Colour ScreenCaptureEffect::colourAdjust() const
{
    picturemap::Colour a;
    a.brightness = m_brightness.load();
    a.contrast = m_contrast.load();
    a.saturation = m_saturation.load();
    a.grayscale = m_grayscale.load();
    return a;
}

void ScreenCaptureEffect::setColourAdjust(const picturemap::Colour& a)
{
    m_brightness = qBound(0, a.brightness, 300);
    m_contrast = qBound(0, a.contrast, 300);
    m_saturation = qBound(0, a.saturation, 300);
    m_grayscale = a.grayscale;
}

void ScreenCaptureEffect::setSpeed(double v)
{
    const int fps = capturefx::clampedInt(std::isfinite(v) ? std::trunc(v + 0.5) : 1.0, 1, 60);
    if (fps == m_fps.load())
        return;
    m_fps = fps;
    {
        auto lock = lockSettings();
        speed = fps;
    }
    if (m_fpsControl) {
        m_panelUpdate = true;
        const bool blocked = m_fpsControl->blockSignals(true);
        m_fpsControl->setVal(fps);
        m_fpsControl->blockSignals(blocked);
        m_panelUpdate = false;
    }
}

void ScreenCaptureEffect::setDirection(int d)
{
    {
        auto lock = lockSettings();
        direction = (d == 1 || d == 2 || d == 4) ? d : 1;
    }
    for (QPushButton* b : qAsConst(m_directionButtons)) {
        const bool blocked = b->blockSignals(true);
        b->setChecked(b->property("direction").toInt() == direction);
        b->blockSignals(blocked);
    }
}

QImage ScreenCaptureEffect::grabScreenImage() const
{
    QRect region = captureRegion();
    if (region.right() < region.left() || region.bottom() < region.top())
        region = defaultCaptureRegion();
    return screengrab::grab(region);
}

void ScreenCaptureEffect::applyColorAdjust(QImage* picture) const
{
    if (!picture || picture->isNull())
        return;
    picturemap::applyColorAdjust(picture, colourAdjust());
}

void ScreenCaptureEffect::storeCapturedImage(const QImage& p)
{
    QImage copy = p.copy();
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    m_picture = copy;
}

QImage ScreenCaptureEffect::capturedImageCopy() const
{
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    return m_picture.copy();
}

void ScreenCaptureEffect::captureFrame(bool force)
{
    if (!m_active.load())
        return;
    const int fps = std::max(1, m_fps.load());
    const qint64 last = m_lastGrabMs.load();
    if (!force && last >= 0 && capturefx::monotonicMs() - last < 1000 / fps)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        bool expected = false;
        if (!m_grabPending.compare_exchange_strong(expected, true))
            return; // one grab in flight at most
        m_lastGrabMs = capturefx::monotonicMs();
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        QMetaObject::invokeMethod(
            app,
            [this, alive] {
                if (!alive->load())
                    return;
                QImage picture = grabScreenImage();
                if (!picture.isNull()) {
                    applyColorAdjust(&picture);
                    storeCapturedImage(picture);
                }
                m_grabPending.store(false);
            },
            Qt::QueuedConnection);
        return;
    }
    QImage picture = grabScreenImage();
    if (!picture.isNull()) {
        applyColorAdjust(&picture);
        storeCapturedImage(picture);
    }
    m_lastGrabMs = capturefx::monotonicMs();
}

unsigned int ScreenCaptureEffect::sampleCapturedPixel(const QImage& picture, int x, int y, int z) const
{
    int X, Y, Z;
    {
        auto lock = lockSettings();
        X = sizeX;
        Y = sizeY;
        Z = sizeZ;
    }
    return picturemap::samplePixel(picture, X, Y, Z, x, y, z, projection());
}

bool ScreenCaptureEffect::RenderFrame()
{
    captureFrame(false);
    const QImage picture = capturedImageCopy();
    if (!IRender::RenderFrame() || picture.isNull())
        return true;
    picturemap::drawPicture(this, picture, projection());
    return true;
}

QPixmap ScreenCaptureEffect::coverPixmap()
{
    QImage image(100, 67, QImage::Format_ARGB32);
    image.fill(QColor(10, 10, 10));
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(8, 8), QPoint(91, 58)), QColor(0, 65, 90));
    painter.fillRect(QRect(QPoint(18, 18), QPoint(45, 37)), QColor(0, 170, 210));
    painter.fillRect(QRect(QPoint(50, 18), QPoint(77, 37)), QColor(110, 230, 255));
    painter.setPen(QPen(QColor(190, 255, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(QRect(QPoint(14, 14), QPoint(85, 51)));
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(98, 65)));
    painter.end();
    coverPix = QPixmap::fromImage(image);
    return coverPix;
}

QString ScreenCaptureEffect::effectTitle()
{
    titleText = capturefx::tr2("屏幕截图", "Screen Capture");
    return titleText;
}

void ScreenCaptureEffect::SetRPlayTime(int t)
{
    m_playTime = t;
}

int ScreenCaptureEffect::RPlayTime()
{
    return m_playTime;
}

IEffect* ScreenCaptureEffect::cloneNewObj()
{
    auto* clone = new ScreenCaptureEffect;
    clone->setCaptureRegion(captureRegion());
    clone->setSpeed(m_fps.load());
    clone->setDirection(direction);
    clone->setProjection(projection());
    clone->setColourAdjust(colourAdjust());
    const QVector3D p = mapPosition();
    clone->IRender::setPosition(int(p.x()), int(p.y()), int(p.z()));
    copyCommonSettingsTo(clone);
    clone->syncUiFromParams();
    return clone;
}

void ScreenCaptureEffect::StopPause(int)
{
    m_active = false;
}

void ScreenCaptureEffect::StartContinue(int)
{
    m_active = true;
    captureFrame(true);
}

bool ScreenCaptureEffect::isActive()
{
    return m_active.load();
}

void ScreenCaptureEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
    // The layer engine binds a layer on the GUI thread and then renders it
    // on pool threads, where a frame can only post a grab and draw the last
    // picture. Grabbing here gives the first frame the region's current
    // content instead of an empty layer until the posted grab has run.
    QCoreApplication* app = QCoreApplication::instance();
    if (buffer && m_active.load() && app && QThread::currentThread() == app->thread())
        captureFrame(true);
}

void ScreenCaptureEffect::freeMyObject()
{
    {
        auto lock = lockSettings();
        spareFlag = true;
    }
    m_active = false;
}

void ScreenCaptureEffect::AnimateReset()
{
    m_lastGrabMs = -1;
    captureFrame(true);
}

QString* ScreenCaptureEffect::WriteSettingOut(QXmlStreamWriter* w)
{
    using namespace capturefx;
    if (!w)
        return nullptr;
    delete IEffect::WriteSettingOut(w);
    const QRect r = captureRegion();
    const picturemap::Mapping p = projection();
    const picturemap::Colour a = colourAdjust();
    w->writeTextElement(kRegion, QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height()));
    w->writeTextElement(kFps, QString::number(m_fps.load()));
    w->writeTextElement(kDirection, QString::number(p.direction));
    w->writeTextElement(kFit, QString::number(p.fitMode));
    w->writeTextElement(kTile, QString::number(p.tileMode));
    w->writeTextElement(kOffset, QStringLiteral("%1,%2").arg(QString::number(p.xOffset, 'g', 6), QString::number(p.yOffset, 'g', 6)));
    w->writeTextElement(kScale, QString::number(p.scale, 'g', 6));
    w->writeTextElement(kRotation, QString::number(p.rotation, 'g', 6));
    w->writeTextElement(kBrightness, QString::number(a.brightness));
    w->writeTextElement(kContrast, QString::number(a.contrast));
    w->writeTextElement(kSaturation, QString::number(a.saturation));
    w->writeTextElement(kGrayscale, QString::number(a.grayscale ? 1 : 0));
    w->writeEndElement();
    return nullptr;
}

IEffect* ScreenCaptureEffect::ReadSettingIn(QXmlStreamReader* r)
{
    using namespace capturefx;
    if (!r)
        return this;
    if (r->isStartElement() && r->name() == kItem)
        IEffect::ReadSettingIn(r);
    picturemap::Mapping p = projection();
    picturemap::Colour a = colourAdjust();
    while (!r->atEnd()) {
        if (r->isEndElement() && r->name() == kItem)
            break;
        if (r->isStartElement()) {
            const QString name = r->name().toString();
            if (name == kRegion || name == kFps || name == kDirection || name == kFit || name == kTile ||
                name == kOffset || name == kScale || name == kRotation || name == kBrightness || name == kContrast ||
                name == kSaturation || name == kGrayscale) {
                const QString text = r->readElementText(QXmlStreamReader::SkipChildElements);
                if (name == kRegion) {
                    const QStringList parts = text.split(QLatin1Char(','));
                    if (parts.size() >= 4)
                        setCaptureRegion(QRect(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(),
                                               parts[2].trimmed().toInt(), parts[3].trimmed().toInt()));
                } else if (name == kFps) {
                    setSpeed(fileNumber(text, m_fps.load()));
                } else if (name == kDirection) {
                    setDirection(text.trimmed().toInt());
                    p.direction = direction;
                } else if (name == kFit) {
                    p.fitMode = clampedInt(fileNumber(text, p.fitMode), 0, 2);
                } else if (name == kTile) {
                    p.tileMode = clampedInt(fileNumber(text, p.tileMode), 0, 2);
                } else if (name == kOffset) {
                    const QStringList parts = text.split(QLatin1Char(','));
                    if (parts.size() >= 2) {
                        p.xOffset = fileNumber(parts[0], p.xOffset);
                        p.yOffset = fileNumber(parts[1], p.yOffset);
                    }
                } else if (name == kScale) {
                    p.scale = std::max(1.0, fileNumber(text, p.scale));
                } else if (name == kRotation) {
                    p.rotation = fileNumber(text, p.rotation);
                } else if (name == kBrightness) {
                    a.brightness = clampedInt(fileNumber(text, a.brightness), 0, 300);
                } else if (name == kContrast) {
                    a.contrast = clampedInt(fileNumber(text, a.contrast), 0, 300);
                } else if (name == kSaturation) {
                    a.saturation = clampedInt(fileNumber(text, a.saturation), 0, 300);
                } else if (name == kGrayscale) {
                    a.grayscale = fileNumber(text, a.grayscale ? 1 : 0) != 0.0;
                }
            }
        }
        r->readNext();
    }
    setProjection(p);
    setColourAdjust(a);
    syncUiFromParams();
    return this;
}

// ---------------------------------------------------------------------------
// Panel

QComboBox* ScreenCaptureEffect::makeCombo(const QList<QPair<QString, int>>& items)
{
    auto* combo = new QComboBox(settingsPanel);
    for (const auto& item : items)
        combo->addItem(item.first, item.second);
    return combo;
}

void ScreenCaptureEffect::designerUi()
{
    using capturefx::tr2;
    IRender::designerUi();
    if (!settingsPanel || !panelLayout)
        return;
    auto slider = [this](int lo, int hi, int init) {
        auto* s = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
        s->setMinVal(lo);
        s->setMaxVal(hi);
        s->setVal(init);
        return s;
    };

    auto* regionGroup = new QGroupBox(tr2("屏幕区域", "Screen Region"), settingsPanel);
    auto* regionLayout = new QVBoxLayout(regionGroup);
    m_regionLine = new QLabel(regionGroup);
    m_regionLine->setWordWrap(true);
    regionLayout->addWidget(m_regionLine);
    m_unavailable = new QLabel(regionGroup);
    m_unavailable->setObjectName(QStringLiteral("labelScreenCaptureUnavailable"));
    m_unavailable->setWordWrap(true);
    regionLayout->addWidget(m_unavailable);
    m_pickButton = new QPushButton(tr2("选择屏幕区域", "Open Screen Region Selector"), regionGroup);
    m_pickButton->setObjectName(QStringLiteral("btnScreenCaptureSelectRegion"));
    regionLayout->addWidget(m_pickButton);
    // The desktop cannot be grabbed under Wayland: say so, and the picker
    // (which would only show a black desktop) is off.
    if (!screengrab::desktopGrabAvailable()) {
        m_unavailable->setText(tr2("此桌面（Wayland）不允许截取屏幕，屏幕截图图层保持黑色。",
                                   "This desktop (Wayland) does not allow screen capture; the layer stays dark."));
        m_pickButton->setEnabled(false);
    } else {
        m_unavailable->hide();
    }
    auto* spinForm = new QFormLayout;
    const char* const spinNames[4] = {"spinScreenCaptureX", "spinScreenCaptureY", "spinScreenCaptureW",
                                      "spinScreenCaptureH"};
    const char* const spinLabels[4] = {"X", "Y", "W", "H"};
    for (int i = 0; i < 4; ++i) {
        auto* spin = new QSpinBox(regionGroup);
        spin->setObjectName(QString::fromLatin1(spinNames[i]));
        spin->setRange(i < 2 ? -100000 : 1, 100000);
        spinForm->addRow(QString::fromLatin1(spinLabels[i]), spin);
        m_regionSpins << spin;
    }
    regionLayout->addLayout(spinForm);
    panelLayout->addWidget(regionGroup);

    auto* speedGroup = new QGroupBox(tr2("采集速度 / 方向", "Capture Speed / Direction"), settingsPanel);
    auto* speedForm = new QFormLayout(speedGroup);
    m_fpsControl = slider(1, 60, m_fps.load());
    speedForm->addRow(tr2("刷新率(FPS)", "FPS"), m_fpsControl);
    auto* dirRow = new QWidget(speedGroup);
    auto* dirLayout = new QHBoxLayout(dirRow);
    dirLayout->setContentsMargins(0, 0, 0, 0);
    const QPair<const char*, int> dirs[3] = {{"X", 1}, {"Y", 2}, {"Z", 4}};
    for (const auto& d : dirs) {
        auto* b = new QPushButton(QString::fromLatin1(d.first), dirRow);
        b->setCheckable(true);
        b->setProperty("direction", d.second);
        dirLayout->addWidget(b);
        m_directionButtons << b;
    }
    speedForm->addRow(tr2("方向", "Direction"), dirRow);
    panelLayout->addWidget(speedGroup);

    auto* mapGroup = new QGroupBox(tr2("截图画面", "Capture Mapping"), settingsPanel);
    auto* mapForm = new QFormLayout(mapGroup);
    m_fitCombo = makeCombo({{tr2("拉伸", "Stretch"), 0}, {tr2("等比完整", "Contain"), 1}, {tr2("等比裁剪", "Cover"), 2}});
    // The filter boxes' items in the language of the moment.
    auto fxItems = [](const commonfx::Items& items) {
        QList<QPair<QString, int>> out;
        for (const commonfx::Item& it : items)
            out.append({tr2(it.zh, it.en), it.value});
        return out;
    };
    m_tileCombo = makeCombo(fxItems(commonfx::sourceTiles()));
    m_offsetX = slider(-1000, 1000, 0);
    m_offsetY = slider(-1000, 1000, 0);
    m_scale = slider(1, 500, 100);
    m_rotation = slider(-360, 360, 0);
    mapForm->addRow(tr2("填充模式", "Fit Mode"), m_fitCombo);
    mapForm->addRow(tr2("源平铺", "Source Tile"), m_tileCombo);
    mapForm->addRow(tr2("X 偏移", "X Offset"), m_offsetX);
    mapForm->addRow(tr2("Y 偏移", "Y Offset"), m_offsetY);
    mapForm->addRow(tr2("缩放(%)", "Scale (%)"), m_scale);
    mapForm->addRow(tr2("旋转(度)", "Rotation"), m_rotation);
    panelLayout->addWidget(mapGroup);

    auto* colourGroup = new QGroupBox(tr2("截图颜色", "Capture Color"), settingsPanel);
    auto* colourForm = new QFormLayout(colourGroup);
    m_brightnessControl = slider(0, 300, 100);
    m_contrastControl = slider(0, 300, 100);
    m_saturationControl = slider(0, 300, 100);
    m_grayscaleBox = new QCheckBox(tr2("灰度", "Grayscale"), colourGroup);
    colourForm->addRow(tr2("亮度(%)", "Brightness (%)"), m_brightnessControl);
    colourForm->addRow(tr2("对比度(%)", "Contrast (%)"), m_contrastControl);
    colourForm->addRow(tr2("饱和度(%)", "Saturation (%)"), m_saturationControl);
    colourForm->addRow(QString(), m_grayscaleBox);
    panelLayout->addWidget(colourGroup);

    auto* commonGroup = new QGroupBox(tr2("地图 / 公共滤镜", "Map / Common Filter"), settingsPanel);
    auto* commonForm = new QFormLayout(commonGroup);
    const char* const rotNames[3] = {"Map Rot X", "Map Rot Y", "Map Rot Z"};
    for (int i = 0; i < 3; ++i) {
        m_mapRot[i] = slider(-360, 360, 0);
        commonForm->addRow(QString::fromLatin1(rotNames[i]), m_mapRot[i]);
    }
    m_tileCount = slider(1, 64, 1);
    commonForm->addRow(tr2("平铺数量", "Tile Count"), m_tileCount);
    const commonfx::Items* fxLists[6] = {&commonfx::tileModes(), &commonfx::mirrors(), &commonfx::blurs(),
        &commonfx::brightnessMaps(), &commonfx::colourCorrections(), &commonfx::styles()};
    for (int i = 0; i < 6; ++i)
        m_commonCombos[i] = makeCombo(fxItems(*fxLists[i]));
    const QString comboLabels[6] = {tr2("平铺模式", "Tile Mode"), tr2("镜像", "Mirror"), tr2("模糊/锐化", "Blur"),
                                    tr2("亮度图", "Brightness Map"), tr2("色彩校正", "Color"), tr2("风格滤镜", "Style")};
    for (int i = 0; i < 6; ++i)
        commonForm->addRow(comboLabels[i], m_commonCombos[i]);
    panelLayout->addWidget(commonGroup);
    panelLayout->addItem(new QSpacerItem(20, 120, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Handlers: all on the GUI thread, writing straight into the effect.
    QObject* guard = lifetimeGuard();
    for (QSpinBox* spin : qAsConst(m_regionSpins)) {
        QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), guard, [this](int) {
            if (m_regionSpins.size() < 4)
                return;
            setCaptureRegion(QRect(m_regionSpins[0]->value(), m_regionSpins[1]->value(), m_regionSpins[2]->value(),
                                   m_regionSpins[3]->value()));
            captureFrame(true);
        });
    }
    QObject::connect(m_pickButton, &QPushButton::clicked, guard, [this] { pickRegionFromScreen(); });
    QObject::connect(m_fpsControl, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this](double v) {
        if (!m_panelUpdate)
            setSpeed(v);
    });
    for (QPushButton* b : qAsConst(m_directionButtons)) {
        QObject::connect(b, &QPushButton::clicked, guard, [this, b] { setDirection(b->property("direction").toInt()); });
    }
    auto setProj = [this](const std::function<void(picturemap::Mapping&)>& change) {
        std::lock_guard<std::mutex> lock(m_paramMutex);
        change(m_projection);
    };
    QObject::connect(m_fitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), guard, [this, setProj](int) {
        const int v = m_fitCombo->currentData().toInt();
        setProj([v](picturemap::Mapping& p) { p.fitMode = v; });
    });
    QObject::connect(m_tileCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), guard, [this, setProj](int) {
        const int v = m_tileCombo->currentData().toInt();
        setProj([v](picturemap::Mapping& p) { p.tileMode = v; });
    });
    QObject::connect(m_offsetX, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [setProj](double v) { setProj([v](picturemap::Mapping& p) { p.xOffset = v; }); });
    QObject::connect(m_offsetY, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [setProj](double v) { setProj([v](picturemap::Mapping& p) { p.yOffset = v; }); });
    QObject::connect(m_scale, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [setProj](double v) { setProj([v](picturemap::Mapping& p) { p.scale = std::max(v, 1.0); }); });
    QObject::connect(m_rotation, &CSliderSpinbox::CSliderSpinboxChanged, guard,
                     [setProj](double v) { setProj([v](picturemap::Mapping& p) { p.rotation = v; }); });
    std::atomic<int>* colourTargets[3] = {&m_brightness, &m_contrast, &m_saturation};
    CSliderSpinbox* colourControls[3] = {m_brightnessControl, m_contrastControl, m_saturationControl};
    for (int i = 0; i < 3; ++i) {
        std::atomic<int>* target = colourTargets[i];
        QObject::connect(colourControls[i], &CSliderSpinbox::CSliderSpinboxChanged, guard, [this, target](double v) {
            *target = capturefx::clampedInt(v, 0, 300);
            captureFrame(true);
        });
    }
    QObject::connect(m_grayscaleBox, &QCheckBox::toggled, guard, [this](bool on) {
        m_grayscale = on;
        captureFrame(true);
    });
    for (int i = 0; i < 3; ++i) {
        QObject::connect(m_mapRot[i], &CSliderSpinbox::CSliderSpinboxChanged, guard, [this, i](double v) {
            auto lock = lockSettings();
            MapRotation[i] = v;
        });
    }
    QObject::connect(m_tileCount, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this](double v) {
        auto lock = lockSettings();
        MapTileCount = int(v) <= 0 ? 1 : int(v);
    });
    int* commonTargets[6] = {&MapTileMode, &MapMirrorMode, &CommonBlur, &CommonBrightnessMap, &CommonColorCorrection,
                             &CommonStyle};
    for (int i = 0; i < 6; ++i) {
        int* target = commonTargets[i];
        QComboBox* combo = m_commonCombos[i];
        QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), guard, [this, target, combo](int) {
            auto lock = lockSettings();
            *target = combo->currentData().toInt();
        });
    }
    syncUiFromParams();
}

void ScreenCaptureEffect::refreshRegionUi()
{
    const QRect r = captureRegion();
    if (m_regionLine) {
        m_regionLine->setText(QStringLiteral("%1: %2, %3  %4 x %5")
                                  .arg(capturefx::tr2("当前区域", "Current region"))
                                  .arg(r.left())
                                  .arg(r.top())
                                  .arg(r.width())
                                  .arg(r.height()));
    }
    if (m_regionSpins.size() >= 4) {
        const int values[4] = {r.left(), r.top(), r.width(), r.height()};
        for (int i = 0; i < 4; ++i) {
            const bool blocked = m_regionSpins[i]->blockSignals(true);
            m_regionSpins[i]->setValue(values[i]);
            m_regionSpins[i]->blockSignals(blocked);
        }
    }
}

namespace capturefx {
void selectByData(QComboBox* combo, int value)
{
    if (!combo)
        return;
    const bool blocked = combo->blockSignals(true);
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
    combo->blockSignals(blocked);
}

void setQuietly(CSliderSpinbox* control, double value)
{
    if (!control)
        return;
    const bool blocked = control->blockSignals(true);
    control->setVal(value);
    control->blockSignals(blocked);
}
} // namespace capturefx

void ScreenCaptureEffect::syncUiFromParams()
{
    using namespace capturefx;
    refreshRegionUi();
    setQuietly(m_fpsControl, m_fps.load());
    setDirection(direction);
    const picturemap::Mapping p = projection();
    const picturemap::Colour a = colourAdjust();
    selectByData(m_fitCombo, p.fitMode);
    selectByData(m_tileCombo, p.tileMode);
    setQuietly(m_offsetX, p.xOffset);
    setQuietly(m_offsetY, p.yOffset);
    setQuietly(m_scale, p.scale);
    setQuietly(m_rotation, p.rotation);
    setQuietly(m_brightnessControl, a.brightness);
    setQuietly(m_contrastControl, a.contrast);
    setQuietly(m_saturationControl, a.saturation);
    if (m_grayscaleBox) {
        const bool blocked = m_grayscaleBox->blockSignals(true);
        m_grayscaleBox->setChecked(a.grayscale);
        m_grayscaleBox->blockSignals(blocked);
    }
    auto lock = lockSettings();
    for (int i = 0; i < 3; ++i)
        setQuietly(m_mapRot[i], MapRotation[i]);
    setQuietly(m_tileCount, MapTileCount);
    const int commons[6] = {MapTileMode, MapMirrorMode, CommonBlur, CommonBrightnessMap, CommonColorCorrection,
                            CommonStyle};
    for (int i = 0; i < 6; ++i)
        selectByData(m_commonCombos[i], commons[i]);
}

void ScreenCaptureEffect::pickRegionFromScreen()
{
    // The selector's nested event loop may see this effect deleted.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    const QRect initial = captureRegion();
    const QRect r = capturefx::picker() ? capturefx::picker()(initial) : ScreenRegionSelector::selectRegion(initial, lifetimeGuard());
    if (!alive->load())
        return;
    if (r.isNull() || r.right() < r.left() || r.bottom() < r.top())
        return;
    setCaptureRegion(r);
    captureFrame(true);
}
