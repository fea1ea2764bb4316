#include "ShaderEffect.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace shadereffect_detail {
const QString kTitle = QStringLiteral("ShaderTitle");
const QString kSource = QStringLiteral("ShaderSource");
const QString kParams = QStringLiteral("ShaderParams");
const QString kPhase = QStringLiteral("ShaderPhase");
// The panel's Speed (rate), Tone (per mille) and parameter values: later
// additions, which older readers pass over.
const QString kSpeed = QStringLiteral("ShaderSpeed");
const QString kTone = QStringLiteral("ShaderTone");
const QString kValues = QStringLiteral("ShaderValues");
const QString kItem = QStringLiteral("RItem");
constexpr double kBaseStep = 0.05;
constexpr double kPhaseWrap = 10000.0;
constexpr double kTimePerPhase = 0.42;
constexpr int kCoverWidth = 96;
constexpr int kCoverHeight = 64;

double finiteOr(const QJsonValue& value, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return std::isfinite(d) ? d : fallback;
}
} // namespace shadereffect_detail

// ---------------------------------------------------------------------------
// Helpers shared with the library and the tests

int shaderUniformIndex(const QString& uniform)
{
    static const char* const names[6] = {"uA", "uB", "uC", "uD", "uE", "uF"};
    for (int i = 0; i < 6; ++i) {
        if (uniform == QLatin1String(names[i]))
            return i;
    }
    return -1;
}

int shaderParamInitialPosition(const ShaderParamDef& def)
{
    if (!(def.max > def.min))
        return 0;
    const double pos = (def.def - def.min) / (def.max - def.min) * 1000.0;
    if (!std::isfinite(pos))
        return 0;
    // Rounded: a default of 0.29 is 289.99999999999997 per mille.
    return int(std::lround(qBound(0.0, pos, 1000.0)));
}

float shaderParamValueAt(const ShaderParamDef& def, int position)
{
    return float(def.min + (def.max - def.min) * position / 1000.0);
}

ShaderToyParams shaderParamsFor(double tone, const QList<ShaderParamDef>& defs, const QVector<float>& values)
{
    ShaderToyParams params;
    params.tone = float(tone);
    const int n = std::min(int(defs.size()), 6);
    for (int i = 0; i < n && i < values.size(); ++i) {
        const int k = shaderUniformIndex(defs[i].uniform);
        if (k >= 0)
            params.u[k] = values[i];
    }
    return params;
}

double shaderSpeedForRate(double rate, double baseStep, double* clampedRate)
{
    double factor = 0.0;
    if (!(rate > 0.0)) {
        rate = 0.0;
    } else if (rate > IRender::kEffectMaxBpm) {
        rate = IRender::kEffectMaxBpm;
        factor = 16.665;
    } else {
        factor = rate / IRender::kEffectDefaultBpm;
    }
    if (clampedRate)
        *clampedRate = rate;
    const double speed = std::min(baseStep * factor, baseStep * IRender::kEffectBpmCapMul);
    return speed < 0.0 ? 0.0 : speed;
}

QJsonArray shaderParamsToJson(const QList<ShaderParamDef>& defs)
{
    QJsonArray array;
    for (const ShaderParamDef& d : defs) {
        QJsonObject o;
        o.insert(QStringLiteral("uniform"), d.uniform);
        o.insert(QStringLiteral("name"), d.name);
        o.insert(QStringLiteral("nameEn"), d.nameEn);
        o.insert(QStringLiteral("min"), d.min);
        o.insert(QStringLiteral("max"), d.max);
        o.insert(QStringLiteral("def"), d.def);
        array.append(o);
    }
    return array;
}

QList<ShaderParamDef> shaderParamsFromJson(const QJsonArray& array)
{
    using namespace shadereffect_detail;
    QList<ShaderParamDef> defs;
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        ShaderParamDef d;
        d.uniform = o.value(QStringLiteral("uniform")).toString();
        d.name = o.value(QStringLiteral("name")).toString();
        d.nameEn = o.value(QStringLiteral("nameEn")).toString();
        d.min = finiteOr(o.value(QStringLiteral("min")), 0.0);
        d.max = finiteOr(o.value(QStringLiteral("max")), 1.0);
        d.def = finiteOr(o.value(QStringLiteral("def")), 0.5);
        defs << d;
    }
    return defs;
}

QString shaderDefaultSource()
{
    return QStringLiteral("\n"
                          "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                          "    vec2 uv = fragCoord / iResolution.xy;\n"
                          "    vec3 col = 0.5 + 0.5 * cos(iTime + uv.xyx + vec3(0.0, 2.0, 4.0));\n"
                          "    fragColor = vec4(col, 1.0);\n"
                          "}\n");
}

QPixmap shaderDefaultCover()
{
    QImage image(100, 67, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0.0, QColor(20, 40, 120));
    gradient.setColorAt(0.5, QColor(80, 20, 160));
    gradient.setColorAt(1.0, QColor(220, 60, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 120), 1.4));
    painter.drawText(image.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter, QStringLiteral("GLSL"));
    painter.end();
    return QPixmap::fromImage(image);
}

// ---------------------------------------------------------------------------
// Effect

ShaderEffect::ShaderEffect(const QString& title, const QString& source)
    : m_title(title)
    , m_source(source)
{
    RType = kRType;
    baseSpeed = shadereffect_detail::kBaseStep;
    speed = shadereffect_detail::kBaseStep;
    bpm = IRender::kEffectDefaultBpm;
    titleText = title.isEmpty() ? QStringLiteral("Shader") : title;
    coverPix = shaderDefaultCover();
    // The front makes its offscreen surface now, on the thread that builds
    // the effect (the GUI thread); its worker starts on the first request.
    m_front.reset(new ShaderToyGl);
    designerUi();
}

ShaderEffect::~ShaderEffect()
{
    m_front.reset(); // stops the worker before anything it might read goes
}

ShaderToyGl* ShaderEffect::front()
{
    std::lock_guard<std::mutex> lock(m_frontCreate);
    if (!m_front)
        m_front.reset(new ShaderToyGl);
    return m_front.get();
}

void ShaderEffect::applyRate(double rate)
{
    double clamped = 0.0;
    const double step = shaderSpeedForRate(rate, shadereffect_detail::kBaseStep, &clamped);
    m_rate = clamped;
    m_step = step;
    auto lock = lockSettings();
    bpm = clamped;
    speed = step;
}

void ShaderEffect::reportFailure(const QString& reason)
{
    if (m_failureShown.exchange(true))
        return;
    qWarning().noquote() << QStringLiteral("[shader] \"%1\" renders nothing: %2").arg(shaderTitle(), reason);
    QPointer<QLabel> label = m_status;
    if (!label || !QCoreApplication::instance())
        return;
    const QString text = lumensdk::isChineseLanguage()
                             ? QStringLiteral("着色器无法运行：%1").arg(reason)
                             : QStringLiteral("The shader cannot run: %1").arg(reason);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [label, text] {
            if (label) {
                label->setText(text);
                label->show();
            }
        },
        Qt::QueuedConnection);
}

bool ShaderEffect::RenderFrame()
{
    if (!IRender::RenderFrame())
        return false;
    int*** buffer = nullptr;
    int X = 0, Y = 0, Z = 0, opacityValue = 255;
    QVector3D pos;
    {
        auto lock = lockSettings();
        buffer = layerBuffer;
        X = sizeX;
        Y = sizeY;
        Z = sizeZ;
        pos = mapPos;
        opacityValue = opacity;
    }
    if (!buffer || X < 1 || Y < 1)
        return false;

    QString src;
    QList<ShaderParamDef> defs;
    QVector<float> values;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        src = unsharedCopy(m_source);
        defs = QList<ShaderParamDef>(m_defs);
        defs.detach();
        values = QVector<float>(m_values.cbegin(), m_values.cend());
    }
    if (src.isEmpty())
        src = shaderDefaultSource();
    const double phaseNow = m_phase.load();
    const ShaderToyParams params = shaderParamsFor(m_tone.load() / 1000.0, defs, values);

    ShaderToyGl* gl = front();
    // m_spare goes to the worker and comes back with the new picture.
    const bool ok = gl->render(src, shadereffect_detail::kTimePerPhase * phaseNow, X, Y, params, m_spare);
    if (ok && m_spare.size() == X * Y) {
        m_pixels.swap(m_spare);
        m_failureShown = false;
    } else {
        m_pixels.clear();
        const QString reason = gl->lastError();
        if (!reason.isEmpty())
            reportFailure(reason);
    }

    const int dx = int(pos.x()), dy = int(pos.y()), dz = int(pos.z());
    const unsigned int alpha = unsigned(qBound(0, opacityValue, 255)) << 24;
    // A failed frame renders nothing: the layer's lamp cells go dark rather
    // than keep a picture of another source.
    const bool good = m_pixels.size() == X * Y;
    {
        const unsigned int* px = good ? m_pixels.constData() : nullptr;
        for (int z = 0; z < Z; ++z) {
            const int tz = z + dz;
            if (tz < 0 || tz >= Z)
                continue;
            for (int y = 0; y < Y; ++y) {
                const int ty = y + dy;
                if (ty < 0 || ty >= Y)
                    continue;
                {
                    auto lock = lockSettings();
                    if (spareFlag)
                        return false;
                }
                int* row = buffer[tz][ty];
                // Row 0 is the top of the layout; OpenGL's row 0 is the bottom.
                const unsigned int* line = good ? px + (Y - 1 - y) * X : nullptr;
                for (int x = 0; x < X; ++x) {
                    const int tx = x + dx;
                    if (tx < 0 || tx >= X || row[X + tx] == 0)
                        continue;
                    row[tx] = line ? int(alpha | (line[x] & 0x00FFFFFFu)) : 0;
                }
            }
        }
    }
    const double p = phaseNow + m_step.load();
    m_phase = p > shadereffect_detail::kPhaseWrap ? 0.0 : p;
    return true;
}

void ShaderEffect::StopPause(int)
{
}

void ShaderEffect::StartContinue(int)
{
}

bool ShaderEffect::isActive()
{
    return false;
}

void ShaderEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

void ShaderEffect::freeMyObject()
{
    {
        auto lock = lockSettings();
        spareFlag = true;
    }
    deleteLater();
}

void ShaderEffect::AnimateReset()
{
    m_phase = 0.0;
    requestBufferClear();
}

QString ShaderEffect::source() const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_source;
}

QString ShaderEffect::shaderTitle() const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_title;
}

QList<ShaderParamDef> ShaderEffect::paramDefs() const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_defs;
}

QVector<float> ShaderEffect::paramValues() const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_values;
}

QString ShaderEffect::effectTitle()
{
    const QString t = shaderTitle();
    titleText = t.isEmpty() ? QStringLiteral("Shader") : t;
    return titleText;
}

void ShaderEffect::setParamDefs(const QList<ShaderParamDef>& defs)
{
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_defs = defs;
        m_values.resize(defs.size());
        for (int i = 0; i < defs.size(); ++i)
            m_values[i] = float(defs[i].def);
        m_coverRendered = false;
    }
    rebuildParamControls();
    requestBufferClear();
}

void ShaderEffect::setParamPosition(int index, int position)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (index < 0 || index >= m_defs.size() || index >= m_values.size())
        return;
    m_values[index] = shaderParamValueAt(m_defs[index], position);
}

void ShaderEffect::rebuildParamControls()
{
    for (CSliderSpinbox* control : qAsConst(m_paramControls)) {
        if (!control)
            continue;
        if (panelLayout)
            panelLayout->removeWidget(control);
        control->hide();
        control->deleteLater();
    }
    m_paramControls.clear();
    if (!settingsPanel || !panelLayout)
        return;
    const QList<ShaderParamDef> defs = paramDefs();
    const bool chinese = lumensdk::isChineseLanguage();
    for (int i = 0; i < defs.size(); ++i) {
        const ShaderParamDef& d = defs[i];
        QString label = (!chinese && !d.nameEn.isEmpty()) ? d.nameEn : d.name;
        if (label.isEmpty())
            label = QStringLiteral("参数%1").arg(i + 1);
        auto* control = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
        control->setMinVal(0);
        control->setMaxVal(1000);
        control->setVal(shaderParamInitialPosition(d));
        control->setTextLabel(label, 0);
        QObject::connect(control, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                         [this, i](double v) { setParamPosition(i, int(std::lround(qBound(0.0, v, 1000.0)))); });
        panelLayout->addWidget(control);
        m_paramControls << control;
    }
}

void ShaderEffect::designerUi()
{
    IRender::designerUi();
    if (!settingsPanel || !panelLayout)
        return;
    const bool chinese = lumensdk::isChineseLanguage();
    m_speedControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
    m_speedControl->setMinVal(0);
    m_speedControl->setMaxVal(9999);
    m_speedControl->setVal(600);
    m_speedControl->setTextLabel(chinese ? QStringLiteral("速度") : QStringLiteral("Speed"), 0);
    applyRate(600);
    QObject::connect(m_speedControl, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                     [this](double v) { applyRate(v); });
    m_toneControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
    m_toneControl->setMinVal(0);
    m_toneControl->setMaxVal(1000);
    m_toneControl->setVal(500);
    m_toneControl->setTextLabel(chinese ? QStringLiteral("色调") : QStringLiteral("Tone"), 0);
    m_tone = 500;
    QObject::connect(m_toneControl, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                     [this](double v) { m_tone = int(std::lround(qBound(0.0, v, 1000.0))); });
    panelLayout->addWidget(m_speedControl);
    panelLayout->addWidget(m_toneControl);
    m_status = new QLabel(settingsPanel);
    m_status->setObjectName(QStringLiteral("shaderStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    panelLayout->addWidget(m_status);
    rebuildParamControls();
}

void ShaderEffect::renderCover()
{
    using namespace shadereffect_detail;
    QString src;
    QList<ShaderParamDef> defs;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        src = m_source;
        defs = m_defs;
    }
    if (src.isEmpty())
        src = shaderDefaultSource();
    QVector<float> defaults;
    for (const ShaderParamDef& d : defs)
        defaults << float(d.def);
    const ShaderToyParams params = shaderParamsFor(m_tone.load() / 1000.0, defs, defaults);
    QVector<unsigned int> picture;
    if (front()->render(src, 0.0, kCoverWidth, kCoverHeight, params, picture) &&
        picture.size() == kCoverWidth * kCoverHeight) {
        QImage image(kCoverWidth, kCoverHeight, QImage::Format_ARGB32);
        for (int y = 0; y < kCoverHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const unsigned int* src_row = picture.constData() + (kCoverHeight - 1 - y) * kCoverWidth;
            for (int x = 0; x < kCoverWidth; ++x)
                line[x] = src_row[x];
        }
        coverPix = QPixmap::fromImage(image);
    } else {
        coverPix = shaderDefaultCover();
    }
}

QPixmap ShaderEffect::coverPixmap()
{
    bool rendered = false;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        rendered = m_coverRendered;
        m_coverRendered = true;
    }
    if (!rendered)
        renderCover();
    if (coverPix.isNull())
        return IRender::coverPixmap();
    return coverPix;
}

QString* ShaderEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    using namespace shadereffect_detail;
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer);
    QString title, src;
    QList<ShaderParamDef> defs;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        title = m_title;
        src = m_source;
        defs = m_defs;
    }
    writer->writeTextElement(kTitle, title);
    writer->writeTextElement(kSource, src);
    writer->writeTextElement(kParams,
                             QString::fromUtf8(QJsonDocument(shaderParamsToJson(defs)).toJson(QJsonDocument::Compact)));
    writer->writeTextElement(kPhase, QString::number(m_phase.load(), 'f', 4));
    writer->writeTextElement(kSpeed, QString::number(m_rate.load(), 'g', 10));
    writer->writeTextElement(kTone, QString::number(m_tone.load()));
    QJsonArray values;
    for (float v : paramValues())
        values.append(double(v));
    writer->writeTextElement(kValues, QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    writer->writeEndElement();
    return nullptr;
}

IEffect* ShaderEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    using namespace shadereffect_detail;
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return nullptr;
    QString title, src, params;
    bool havePhase = false;
    QString phaseText;
    QString speedText, toneText, valuesText;
    while (!reader->atEnd()) {
        if (reader->isEndElement() && reader->name() == kItem)
            break;
        if (reader->isStartElement()) {
            const QString name = reader->name().toString();
            if (name == kTitle) {
                title = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == kSource) {
                src = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == kParams) {
                params = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == kPhase) {
                phaseText = reader->readElementText(QXmlStreamReader::SkipChildElements);
                havePhase = true;
            } else if (name == kSpeed) {
                speedText = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == kTone) {
                toneText = reader->readElementText(QXmlStreamReader::SkipChildElements);
            } else if (name == kValues) {
                valuesText = reader->readElementText(QXmlStreamReader::SkipChildElements);
            }
        }
        reader->readNext();
    }
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_title = title;
        m_source = src;
    }
    titleText = title.isEmpty() ? QStringLiteral("Shader") : title;
    if (havePhase) {
        bool ok = false;
        const double p = phaseText.trimmed().toDouble(&ok);
        // A number that is not finite or lies outside the phase range keeps
        // the current phase.
        if (ok && std::isfinite(p) && p >= 0.0 && p <= kPhaseWrap)
            m_phase = p;
    }
    QList<ShaderParamDef> defs;
    if (!params.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8());
        if (doc.isArray())
            defs = shaderParamsFromJson(doc.array());
    }
    setParamDefs(defs);
    // The panel's settings, where the file has them; a missing element or
    // text that is no finite number keeps the current setting.
    bool ok = false;
    const double rate = speedText.trimmed().toDouble(&ok);
    if (ok && std::isfinite(rate)) {
        applyRate(rate);
        if (m_speedControl)
            m_speedControl->setVal(m_rate.load());
    }
    const double tone = toneText.trimmed().toDouble(&ok);
    if (ok && std::isfinite(tone)) {
        m_tone = int(std::lround(qBound(0.0, tone, 1000.0)));
        if (m_toneControl)
            m_toneControl->setVal(m_tone.load());
    }
    if (!valuesText.isEmpty()) {
        const QJsonArray values = QJsonDocument::fromJson(valuesText.toUtf8()).array();
        {
            std::lock_guard<std::mutex> lock(m_dataMutex);
            for (int i = 0; i < values.size() && i < m_values.size(); ++i) {
                const float v = float(finiteOr(values.at(i), m_values[i]));
                if (std::isfinite(v))
                    m_values[i] = v;
            }
        }
        showParamValues();
    }
    if (src.toUtf8().size() > kShaderSourceMaxBytes)
        reportFailure(QStringLiteral("source longer than 64 KiB"));
    return this;
}

IEffect* ShaderEffect::cloneNewObj()
{
    QString title, src;
    QList<ShaderParamDef> defs;
    QVector<float> values;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        title = m_title;
        src = m_source;
        defs = m_defs;
        values = m_values;
    }
    auto* clone = new ShaderEffect(title, src);
    clone->setParamDefs(defs);
    clone->setOpacity(Opacity());
    const QVector3D p = mapPosition();
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    clone->m_phase = m_phase.load();
    clone->m_tone = m_tone.load();
    clone->applyRate(m_rate.load());
    if (clone->m_speedControl)
        clone->m_speedControl->setVal(clone->m_rate.load());
    if (clone->m_toneControl)
        clone->m_toneControl->setVal(clone->m_tone.load());
    {
        std::lock_guard<std::mutex> lock(clone->m_dataMutex);
        clone->m_values = values;
    }
    clone->showParamValues();
    copyCommonSettingsTo(clone);
    return clone;
}

void ShaderEffect::showParamValues()
{
    QList<ShaderParamDef> defs;
    QVector<float> values;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        defs = m_defs;
        values = m_values;
    }
    for (int i = 0; i < m_paramControls.size() && i < defs.size() && i < values.size(); ++i) {
        const ShaderParamDef& d = defs[i];
        int position = 0;
        if (d.max != d.min) {
            const double pos = (values[i] - d.min) / (d.max - d.min) * 1000.0;
            position = std::isfinite(pos) ? int(std::lround(qBound(0.0, pos, 1000.0))) : 0;
        }
        // Only shown: the value stays as it is, not the slider's step.
        const bool was = m_paramControls[i]->blockSignals(true);
        m_paramControls[i]->setVal(position);
        m_paramControls[i]->blockSignals(was);
    }
}
