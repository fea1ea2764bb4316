#include "Model3DEffect.h"

#include "BuiltinEffectPlugins.h"
#include "CListWidget.h"
#include "CSliderSpinbox.h"
#include "DataRoot.h"
#include "Effectsform.h"
#include "LanguageNotifier.h"
#include "RenderOutput.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace model3d {
const QString kModelPath = QStringLiteral("ModelPath");
const QString kTone = QStringLiteral("ModelTone");
const QString kRot[3] = {QStringLiteral("ModelRotX"), QStringLiteral("ModelRotY"), QStringLiteral("ModelRotZ")};
const QString kMotion = QStringLiteral("ModelMotion");
const QString kPhase = QStringLiteral("ModelPhase");
// The Speed control's BPM value; a later addition, which older readers pass over.
const QString kSpeed = QStringLiteral("ModelSpeed");
constexpr double kTwoPi = 6.2831854820251465; // single-precision 2π, as the controls use
constexpr double kPi = 3.14159265358979323846;

// Rounded, not truncated: the 4-decimal text a save writes must read back to
// the same control step, or every save and reopen would turn the model a
// little further.
int controlValue(double v, double scale)
{
    const double x = std::round(v / scale * 1000.0);
    return std::isfinite(x) ? int(std::clamp(x, 0.0, 1000.0)) : 0;
}
} // namespace model3d

Model3DEffect::Model3DEffect(bool withPanel)
{
    m_turn[0] = model3d::kPi;
    m_turn[1] = 0.0;
    m_turn[2] = 0.0;
    setRType(kRType);
    titleText = QStringLiteral("3D Model");
    {
        SettingsLock lock = lockSettings();
        speed = 0.04;
        baseSpeed = 0.05;
        bpm = kEffectDefaultBpm;
    }
    coverPix = placeholderCover();
    if (withPanel)
        designerUi();
}

Model3DEffect::~Model3DEffect() = default;

QString Model3DEffect::modelFolder()
{
    return QDir(lumensdk::dataRoot()).filePath(QStringLiteral("3DFBX"));
}

QString Model3DEffect::resolveModelPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QFileInfo given(path);
    if (given.isFile())
        return given.absoluteFilePath();
    // Projects written elsewhere may name the file with backslashes.
    QString name = path;
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    for (const QString& folder :
         {modelFolder(), QDir(lumensdk::programDir()).filePath(QStringLiteral("3DFBX"))}) {
        const QFileInfo candidate(QDir(folder).filePath(name));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return path;
}

bool Model3DEffect::loadModel(const QString& path, QString* errorOut)
{
    const QString resolved = resolveModelPath(path);
    ModelMesh mesh;
    QString error;
    if (!readModelMesh(resolved, &mesh, &error)) {
        qDebug().noquote() << "[Load] loadModel FAILED path=" << path << " resolved=" << resolved << " err=" << error;
        if (errorOut)
            *errorOut = error;
        return false;
    }
    qDebug().noquote() << "[Load] loadModel OK path=" << resolved << " tris=" << mesh.triangles.size();
    const QString name = QFileInfo(resolved).completeBaseName();
    {
        std::lock_guard<std::mutex> lock(m_modelLock);
        m_modelPath = resolved;
        m_mesh = mesh;
        m_displayName = name;
    }
    titleText = name;
    buildSurfaceSamples();
    coverPix = sampleCloudCover(samples());
    requestBufferClear();
    return true;
}

void Model3DEffect::setModelPathOnly(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_modelLock);
    m_modelPath = path;
    m_displayName = QFileInfo(path).completeBaseName();
    m_mesh = ModelMesh();
    m_samples.clear();
}

QString Model3DEffect::modelPath() const
{
    std::lock_guard<std::mutex> lock(m_modelLock);
    return m_modelPath;
}

QString Model3DEffect::displayName() const
{
    std::lock_guard<std::mutex> lock(m_modelLock);
    return m_displayName;
}

ModelMesh Model3DEffect::mesh() const
{
    std::lock_guard<std::mutex> lock(m_modelLock);
    return m_mesh;
}

QVector<ModelSample> Model3DEffect::samples() const
{
    std::lock_guard<std::mutex> lock(m_modelLock);
    return m_samples;
}

void Model3DEffect::buildSurfaceSamples()
{
    std::lock_guard<std::mutex> lock(m_modelLock);
    m_samples.clear();
    const QVector<ModelVertex>& v = m_mesh.vertices;
    const QVector<ModelTriangle>& t = m_mesh.triangles;
    if (t.isEmpty() || v.isEmpty())
        return;
    // The reader drops triangles naming missing vertices; guard all the same.
    auto valid = [&v](const ModelTriangle& tr) {
        return tr.a >= 0 && tr.b >= 0 && tr.c >= 0 && tr.a < v.size() && tr.b < v.size() && tr.c < v.size();
    };
    QVector<float> areas(t.size(), 0.0f);
    double total = 0.0;
    for (int i = 0; i < t.size(); ++i) {
        if (!valid(t.at(i)))
            continue;
        const ModelVertex &a = v.at(t[i].a), &b = v.at(t[i].b), &c = v.at(t[i].c);
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const float wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
        const float cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
        areas[i] = 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
        total += areas[i];
    }
    m_samples.reserve(t.size() + kSampleTarget);
    quint32 s = 12345u;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s & 0xFFFFFFu) * (1.0f / 16777216.0f);
    };
    for (int i = 0; i < t.size(); ++i) {
        if (!valid(t.at(i)))
            continue;
        int n = total > 1e-6 ? std::max(1, int(areas[i] / total * kSampleTarget)) : 1;
        const ModelVertex &a = v.at(t[i].a), &b = v.at(t[i].b), &c = v.at(t[i].c);
        while (n-- > 0) {
            float u = next();
            float w = next();
            if (u + w > 1.0f) {
                u = 1.0f - u;
                w = 1.0f - w;
            }
            m_samples.append({a.x + u * (b.x - a.x) + w * (c.x - a.x), a.y + u * (b.y - a.y) + w * (c.y - a.y),
                              a.z + u * (b.z - a.z) + w * (c.z - a.z)});
        }
    }
}

QPixmap Model3DEffect::placeholderCover()
{
    QImage img(100, 67, QImage::Format_ARGB32);
    img.fill(QColor(12, 12, 20));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 185, 255), 2));
    const QPointF P[8] = {{50, 10}, {78, 24}, {78, 50}, {50, 64}, {22, 50}, {22, 24}, {64, 16}, {36, 30}};
    const int seg[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0},
                            {0, 6}, {1, 6}, {2, 7}, {6, 7}, {3, 7}, {4, 7}};
    for (const auto& s : seg)
        p.drawLine(P[s[0]], P[s[1]]);
    p.end();
    return QPixmap::fromImage(img);
}

QPixmap Model3DEffect::sampleCloudCover(const QVector<ModelSample>& samples)
{
    QImage img(100, 67, QImage::Format_ARGB32);
    img.fill(QColor(12, 12, 20));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dot(160, 200, 255);
    for (const ModelSample& s : samples) {
        const int col = int(100 * (((-0.34 * s.y + 0.94 * s.z) * 0.643 + 0.766 * s.x) * 0.5 + 0.5));
        const int row = int(67 * (1 - ((0.94 * s.y + 0.34 * s.z) * 0.5 + 0.5)));
        p.fillRect(col, row, 2, 2, dot);
    }
    p.end();
    return QPixmap::fromImage(img);
}

void Model3DEffect::applyBpm(double v)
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

bool Model3DEffect::RenderFrame()
{
    if (!IRender::RenderFrame())
        return false;
    SettingsLock settings = lockSettings();
    int*** buffer = layerBuffer;
    const int X = sizeX, Y = sizeY, Z = sizeZ;
    const int px = int(mapPos.x()), py = int(mapPos.y()), pz = int(mapPos.z());
    const quint32 alphaTop = quint32(std::clamp(opacity, 0, 255)) << 24;
    settings.unlock();
    if (!buffer || X < 1 || Y < 1 || Z < 1)
        return false;
    const qint64 cells = qint64(X) * Y * Z;
    if (m_grid.size() != cells)
        m_grid.resize(int(cells));
    m_grid.fill(0);
    // The layer opacity goes in the top byte, as in every layer.
    const quint32 c = alphaTop | (QColor::fromHsvF(std::clamp(m_tone.load(), 0.0, 1.0), 0.65, 1.0).rgb() & 0xFFFFFFu);
    const float t = float(m_time.load());
    float ax = float(m_turn[0].load()), ay = float(m_turn[1].load()), az = float(m_turn[2].load());
    float k = 1.0f, o = 0.0f;
    switch (m_motion.load()) {
    case 1: ay += t; break;
    case 2: ax += t; break;
    case 3: az += t; break;
    case 4: ay += t; ax += 0.6f * t; break;
    case 5: az += 0.6f * std::sin(t); break;
    case 6: o = 0.25f * std::fabs(std::sin(t)); break;
    case 7: k = 0.28f * std::sin(t) + 0.72f; break;
    default: break;
    }
    const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                sz = std::sin(az);
    // The turn about x, then y, then z, the scale k, the lift o and the
    // mapping of -1..1 onto the cells, folded into one affine map: a large
    // model has a million samples, each is then nine products and three sums.
    const float hx = 0.5f * float(X - 1), hy = 0.5f * float(Y - 1), hz = 0.5f * float(Z - 1);
    const float m[3][3] = {
        {k * hx * cy * cz, k * hx * (sx * sy * cz - cx * sz), k * hx * (cx * sy * cz + sx * sz)},
        {k * hy * cy * sz, k * hy * (sx * sy * sz + cx * cz), k * hy * (cx * sy * sz - sx * cz)},
        {-k * hz * sy, k * hz * sx * cy, k * hz * cx * cy},
    };
    const float b[3] = {hx + 0.5f, (o + 1.0f) * hy + 0.5f, hz + 0.5f};
    const float fx = float(X), fy = float(Y), fz = float(Z);
    const QVector<ModelSample> pts = samples();
    quint32* grid = m_grid.data();
    for (const ModelSample& s : pts) {
        const float fc = m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z + b[0];
        const float fr = m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z + b[1];
        const float fp = m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z + b[2];
        if (!(fc >= 0 && fc < fx && fr >= 0 && fr < fy && fp >= 0 && fp < fz))
            continue;
        grid[int(fc) + X * (int(fr) + Y * int(fp))] = c;
    }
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
            const quint32* src = m_grid.constData() + X * (y + Y * z);
            for (int x = 0; x < X; ++x) {
                const int xx = x + px;
                if (xx < 0 || xx >= X || row[X + xx] == 0)
                    continue;
                row[xx] = int(src[x]);
            }
        }
    }
    double next = m_time.load() + m_step.load();
    if (next > 100.0)
        next -= 100.0;
    m_time = next;
    return true;
}

void Model3DEffect::copyInto(Model3DEffect* clone)
{
    {
        std::lock_guard<std::mutex> mine(m_modelLock);
        std::lock_guard<std::mutex> theirs(clone->m_modelLock);
        clone->m_modelPath = m_modelPath;
        clone->m_displayName = m_displayName;
        clone->m_mesh = m_mesh;
        clone->m_samples = m_samples;
    }
    clone->m_time = m_time.load();
    clone->m_tone = m_tone.load();
    for (int a = 0; a < 3; ++a)
        clone->m_turn[a] = m_turn[a].load();
    clone->m_motion = m_motion.load();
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
    clone->syncControls();
}

IEffect* Model3DEffect::cloneNewObj()
{
    auto* clone = new Model3DEffect(true);
    clone->setRType(getRType());
    copyInto(clone);
    return clone;
}

void Model3DEffect::setBpmValue(double v)
{
    applyBpm(v);
    if (m_speedControl)
        m_speedControl->setVal(bpmValue());
}

double Model3DEffect::bpmValue()
{
    SettingsLock lock = lockSettings();
    return bpm;
}

void Model3DEffect::syncControls()
{
    // The values take the controls' ranges, as the panel would hand them on.
    const int toneValue = model3d::controlValue(m_tone.load(), 1.0);
    m_tone = toneValue / 1000.0;
    for (int a = 0; a < 3; ++a) {
        const int v = model3d::controlValue(m_turn[a].load(), model3d::kTwoPi);
        m_turn[a] = v / 1000.0 * model3d::kTwoPi;
        if (m_turnControl[a]) {
            const bool was = m_turnControl[a]->blockSignals(true);
            m_turnControl[a]->setVal(v);
            m_turnControl[a]->blockSignals(was);
        }
    }
    m_motion = std::clamp(m_motion.load(), 0, 7);
    if (m_colourControl) {
        const bool was = m_colourControl->blockSignals(true);
        m_colourControl->setVal(toneValue);
        m_colourControl->blockSignals(was);
    }
    if (m_motionControl) {
        const bool was = m_motionControl->blockSignals(true);
        m_motionControl->setCurrentIndex(m_motion.load());
        m_motionControl->blockSignals(was);
    }
}

IEffect* Model3DEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return nullptr;
    qWarning().noquote() << "[Load] Model3D after base: tok=" << reader->tokenString()
                         << " name=" << reader->name().toString()
                         << " isStart=" << (reader->isStartElement() ? "true" : "false")
                         << " isEnd=" << (reader->isEndElement() ? "true" : "false");
    auto readNumber = [reader](std::atomic<double>& into) {
        bool ok = false;
        const double v = reader->readElementText(QXmlStreamReader::SkipChildElements).trimmed().toDouble(&ok);
        if (!ok)
            into = 0.0;
        else if (std::isfinite(v)) // a non-finite value keeps the current one
            into = v;
    };
    while (!reader->atEnd()) {
        if (reader->isStartElement()) {
            const QStringRef name = reader->name();
            if (name == model3d::kModelPath) {
                const QString text = reader->readElementText(QXmlStreamReader::SkipChildElements);
                qWarning().noquote() << "[Load] Model3D ModelPath branch path=" << text
                                     << " isEmpty=" << (text.isEmpty() ? "true" : "false");
                QString why;
                if (!text.isEmpty() && !loadModel(text, &why)) {
                    // Keep the path for the next save and tell the user.
                    {
                        std::lock_guard<std::mutex> lock(m_modelLock);
                        m_modelPath = text;
                    }
                    showStackReadNotice(QObject::tr("3-D model layer: could not load \"%1\" (%2)").arg(text, why));
                }
            } else if (name == model3d::kTone) {
                readNumber(m_tone);
            } else if (name == model3d::kRot[0]) {
                readNumber(m_turn[0]);
            } else if (name == model3d::kRot[1]) {
                readNumber(m_turn[1]);
            } else if (name == model3d::kRot[2]) {
                readNumber(m_turn[2]);
            } else if (name == model3d::kPhase) {
                readNumber(m_time);
            } else if (name == model3d::kMotion) {
                bool ok = false;
                const int v = reader->readElementText(QXmlStreamReader::SkipChildElements).trimmed().toInt(&ok);
                m_motion = ok ? v : 0;
            } else if (name == model3d::kSpeed) {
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
    syncControls();
    return this;
}

QString* Model3DEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return new QString(QStringLiteral("Model3DEffect::WriteSettingOut(): xml_w is nullptr"));
    delete IEffect::WriteSettingOut(writer);
    auto f4 = [](double v) { return QString::number(v, 'f', 4); };
    writer->writeTextElement(model3d::kModelPath, modelPath());
    writer->writeTextElement(model3d::kTone, f4(m_tone.load()));
    for (int a = 0; a < 3; ++a)
        writer->writeTextElement(model3d::kRot[a], f4(m_turn[a].load()));
    writer->writeTextElement(model3d::kMotion, QString::number(m_motion.load()));
    writer->writeTextElement(model3d::kPhase, f4(m_time.load()));
    writer->writeTextElement(model3d::kSpeed, QString::number(bpmValue(), 'g', 10));
    writer->writeEndElement();
    return nullptr;
}

void Model3DEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

QPixmap Model3DEffect::coverPixmap()
{
    return coverPix.isNull() ? IRender::coverPixmap() : coverPix;
}

QString Model3DEffect::effectTitle()
{
    const QString name = displayName();
    titleText = name.isEmpty() ? QStringLiteral("3D Model") : name;
    return titleText;
}

void Model3DEffect::freeMyObject()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    deleteLater();
}

void Model3DEffect::AnimateReset()
{
    m_time = 0.0;
    requestBufferClear();
}

void Model3DEffect::designerUi()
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
    auto spin = [this](const QString& label, double value) {
        auto* c = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
        c->setMinVal(0);
        c->setMaxVal(1000);
        c->setTextLabel(label, 0);
        c->setVal(value);
        panelLayout->addWidget(c);
        return c;
    };
    m_speedControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
    m_speedControl->setMinVal(0);
    m_speedControl->setMaxVal(9999);
    m_speedControl->setTextLabel(zh ? QStringLiteral("速度") : QStringLiteral("Speed"), 0);
    m_speedControl->setVal(600);
    panelLayout->addWidget(m_speedControl);
    applyBpm(600);
    m_colourControl = spin(zh ? QStringLiteral("颜色") : QStringLiteral("Color"), model3d::controlValue(m_tone.load(), 1.0));
    const char* en[3] = {"Rotate X", "Rotate Y", "Rotate Z"};
    const QString cn[3] = {QStringLiteral("方向X"), QStringLiteral("方向Y"), QStringLiteral("方向Z")};
    const int initial[3] = {500, 0, 0};
    for (int a = 0; a < 3; ++a)
        m_turnControl[a] = spin(zh ? cn[a] : QString::fromLatin1(en[a]), initial[a]);
    m_motionControl = new QComboBox(settingsPanel);
    const char* enItems[8] = {"Static", "Spin Y", "Spin X", "Spin Z", "Tumble", "Sway", "Bounce", "Pulse"};
    const QString cnItems[8] = {QStringLiteral("静止"), QStringLiteral("绕Y旋转"), QStringLiteral("绕X旋转"),
                                QStringLiteral("绕Z旋转"), QStringLiteral("翻滚"), QStringLiteral("摇摆"),
                                QStringLiteral("弹跳"), QStringLiteral("脉冲")};
    for (int i = 0; i < 8; ++i)
        m_motionControl->addItem(zh ? cnItems[i] : QString::fromLatin1(enItems[i]));
    m_motionControl->setCurrentIndex(std::clamp(m_motion.load(), 0, 7));
    panelLayout->addWidget(m_motionControl);
    // Frames read the values these handlers copy, never the widgets.
    QObject::connect(m_speedControl, &CSliderSpinbox::CSliderSpinboxChanged, this, [this](double v) { applyBpm(v); });
    QObject::connect(m_colourControl, &CSliderSpinbox::CSliderSpinboxChanged, this,
                     [this](double v) { m_tone = v / 1000.0; });
    for (int a = 0; a < 3; ++a) {
        QObject::connect(m_turnControl[a], &CSliderSpinbox::CSliderSpinboxChanged, this,
                         [this, a](double v) { m_turn[a] = v / 1000.0 * model3d::kTwoPi; });
    }
    QObject::connect(m_motionControl, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     [this](int i) { m_motion = i; });
}

// --- the panel's asset ---------------------------------------------------------------------

Model3DAsset::Model3DAsset(const QString& path) : Model3DEffect(false)
{
    setRType(kRType);
    setModelPath(path);
}

Model3DAsset::~Model3DAsset() = default;

void Model3DAsset::setModelPath(const QString& path)
{
    setModelPathOnly(path);
    const QString name = displayName();
    titleText = name.isEmpty() ? QStringLiteral("3D Model") : name;
    coverPix = placeholderCover();
    requestBufferClear();
}

bool Model3DAsset::ensureModelLoaded(QString* error)
{
    if (m_loaded)
        return true;
    const QString path = modelPath();
    if (path.isEmpty())
        return false;
    m_loaded = loadModel(path, error);
    return m_loaded;
}

IEffect* Model3DAsset::cloneNewObj()
{
    if (!ensureModelLoaded())
        return nullptr;
    auto* clone = new Model3DEffect(true);
    clone->setRType(kRType);
    copyInto(clone);
    return clone;
}

// --- the 3-D assets list ------------------------------------------------------------------------

namespace model3dlist {

void fill(Effectsform* panel, CListWidget* list)
{
    if (!panel || !list)
        return;
    QDir dir(Model3DEffect::modelFolder());
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) {
        const QString suffix = f.suffix().toLower();
        if (suffix == QLatin1String("fbx") || suffix == QLatin1String("obj"))
            panel->AddIRender(new Model3DAsset(f.absoluteFilePath()), list);
    }
    if (list->property("model3dListWired").toBool())
        return;
    list->setProperty("model3dListWired", true);
    // An entry loads its model when activated; a failure marks it.
    QObject::connect(list, &QListWidget::itemClicked, list, [](QListWidgetItem* item) {
        auto* asset = dynamic_cast<Model3DAsset*>(item ? item->data(Qt::UserRole).value<IEffect*>() : nullptr);
        if (!asset || asset->loaded())
            return;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QString error;
        const bool ok = asset->ensureModelLoaded(&error);
        QApplication::restoreOverrideCursor();
        if (ok) {
            item->setIcon(QIcon(asset->coverPixmap()));
            item->setText(asset->effectTitle());
            item->setToolTip(QString());
        } else {
            item->setText(QStringLiteral("⚠ ") + asset->effectTitle());
            item->setToolTip(QStringLiteral("模型解析失败：%1").arg(asset->modelPath()));
        }
    });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [panel, list](const QPoint& at) {
        QMenu menu(list);
        QAction* rescan = menu.addAction(QObject::tr("Rescan models"));
        if (menu.exec(list->mapToGlobal(at)) == rescan)
            panel->RefreshModel3DAssetList();
    });
}

void install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Model3DHiddenPlugin::setFactory([]() -> IEffectBase* { return new Model3DEffect(true); });
    Effectsform::setListFiller(Effectsform::FilledList::Model3D, &fill);
}

} // namespace model3dlist
