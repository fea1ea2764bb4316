#include "AiEffectSpec.h"

#include <QJsonArray>
#include <QJsonParseError>

#include <cmath>
#include <limits>

double aiClampToRange(double v, double min, double max)
{
    if (std::isnan(v))
        return std::min(min, max);
    if (min <= max) {
        const double r = v > max ? max : v;
        return r <= min ? min : r;
    }
    if (v > min)
        return min;
    return v <= max ? max : v;
}

bool aiJsonWholeNumber(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return false;
    *out = int(d);
    return true;
}

int aiRoundParam(double v)
{
    if (!std::isfinite(v))
        return 0;
    v = std::min(std::max(v, -1e6), 1e6);
    return int(std::floor(v + 0.5));
}

AiEffectParam::AiEffectParam(const QString& id_, const QString& label_, double min_, double max_, double def)
    : id(id_)
    , label(label_)
    , min(min_)
    , max(max_)
    , defaultValue(aiClampToRange(def, min_, max_))
    , value(defaultValue)
{
}

bool AiEffectParam::operator==(const AiEffectParam& o) const
{
    return id == o.id && label == o.label && min == o.min && max == o.max && defaultValue == o.defaultValue
           && value == o.value;
}

bool AiImageAsset::operator==(const AiImageAsset& o) const
{
    return assetType == o.assetType && imagePath == o.imagePath && maskPath == o.maskPath
           && sourcePrompt == o.sourcePrompt && imageModel == o.imageModel && imageProvider == o.imageProvider
           && projectionMode == o.projectionMode && seed == o.seed && depthStrength == o.depthStrength
           && alphaThreshold == o.alphaThreshold && edgeGlow == o.edgeGlow && scanStrength == o.scanStrength;
}

AiEffectSpec::AiEffectSpec()
    : title(QStringLiteral("AI Dynamic"))
    , colorA(defaultColorA())
    , colorB(defaultColorB())
{
}

bool AiEffectSpec::operator==(const AiEffectSpec& o) const
{
    return title == o.title && description == o.description && templateId == o.templateId
           && blendMode == o.blendMode && commonFxPreset == o.commonFxPreset
           && referenceImageUrl == o.referenceImageUrl && referencePageUrl == o.referencePageUrl
           && referenceSource == o.referenceSource && mode == o.mode && colorA == o.colorA && colorB == o.colorB
           && maskId == o.maskId && imageAsset == o.imageAsset && durationMs == o.durationMs
           && parameters == o.parameters;
}

namespace aispec {

QString unshared(const QString& s)
{
    return s.isNull() ? QString() : QString(s.constData(), s.size());
}

} // namespace aispec

AiEffectSpec AiEffectSpec::detachedCopy() const
{
    using aispec::unshared;
    AiEffectSpec c;
    c.title = unshared(title);
    c.description = unshared(description);
    c.templateId = unshared(templateId);
    c.blendMode = unshared(blendMode);
    c.commonFxPreset = unshared(commonFxPreset);
    c.referenceImageUrl = unshared(referenceImageUrl);
    c.referencePageUrl = unshared(referencePageUrl);
    c.referenceSource = unshared(referenceSource);
    c.mode = mode;
    c.colorA = colorA;
    c.colorB = colorB;
    c.maskId = unshared(maskId);
    const AiImageAsset& a = imageAsset;
    c.imageAsset = a;
    c.imageAsset.assetType = unshared(a.assetType);
    c.imageAsset.imagePath = unshared(a.imagePath);
    c.imageAsset.maskPath = unshared(a.maskPath);
    c.imageAsset.sourcePrompt = unshared(a.sourcePrompt);
    c.imageAsset.imageModel = unshared(a.imageModel);
    c.imageAsset.imageProvider = unshared(a.imageProvider);
    c.imageAsset.projectionMode = unshared(a.projectionMode);
    c.durationMs = durationMs;
    c.parameters.reserve(parameters.size());
    for (const AiEffectParam& p : parameters) {
        AiEffectParam q = p;
        q.id = unshared(p.id);
        q.label = unshared(p.label);
        c.parameters.append(q);
    }
    return c;
}

AiEffectSpec AiEffectSpec::defaultSpec()
{
    AiEffectSpec s;
    s.title = QStringLiteral("AI 波纹");
    s.description = QStringLiteral("由 AI JSON 驱动的可调动态特效");
    s.parameters = {
        {QStringLiteral("speed"), QStringLiteral("速度"), 0.05, 3, 1},
        {QStringLiteral("brightness"), QStringLiteral("亮度"), 0.05, 2.5, 1},
        {QStringLiteral("count"), QStringLiteral("数量"), 1, 64, 1},
        {QStringLiteral("radius"), QStringLiteral("半径"), 0.05, 1.5, 0.55},
        {QStringLiteral("thickness"), QStringLiteral("厚度"), 0.02, 0.8, 0.16},
        {QStringLiteral("density"), QStringLiteral("密度"), 0.1, 2, 0.8},
        {QStringLiteral("twist"), QStringLiteral("扭曲"), 0, 2, 0.45},
        {QStringLiteral("scale"), QStringLiteral("缩放"), 0.35, 1.8, 1},
        {QStringLiteral("rotation"), QStringLiteral("旋转"), -3.1416, 3.1416, 0},
        {QStringLiteral("motion_x"), QStringLiteral("横移动作"), -1, 1, 0},
        {QStringLiteral("motion_y"), QStringLiteral("纵移动作"), -1, 1, 0},
        {QStringLiteral("pulse"), QStringLiteral("呼吸"), 0, 1.5, 0.35},
        {QStringLiteral("sparkle"), QStringLiteral("闪烁"), 0, 1.5, 0.25},
        {QStringLiteral("variant"), QStringLiteral("变体"), 0, 6, 0},
        {QStringLiteral("texture_flip_u"), QStringLiteral("贴图水平翻转"), 0, 1, 0},
        {QStringLiteral("texture_flip_v"), QStringLiteral("贴图垂直翻转"), 0, 1, 0},
    };
    return s;
}

const AiEffectParam* AiEffectSpec::findParam(const QString& id) const
{
    for (const AiEffectParam& p : parameters) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

AiEffectParam* AiEffectSpec::findParam(const QString& id)
{
    for (AiEffectParam& p : parameters) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

double AiEffectSpec::paramValue(const QString& id, double fallback) const
{
    const AiEffectParam* p = findParam(id);
    return p ? p->value : fallback;
}

AiEffectParam* AiEffectSpec::setParamValue(const QString& id, double v)
{
    AiEffectParam* p = findParam(id);
    if (p)
        p->value = aiClampToRange(v, p->min, p->max);
    return p;
}

namespace aispec {

struct ModeWords
{
    int mode;
    const char* words[10];
};

// Canonical name first; the figure modes are compared before 1..5.
const ModeWords kModeWords[] = {
    {AiModeHeart, {"heart", "love", "爱心", "心形"}},
    {AiModeFlower, {"flower", "blossom", "鲜花", "花朵"}},
    {AiModeFirework, {"firework", "fireworks", "烟花", "礼花"}},
    {AiModeStar, {"star", "五角星", "星星", "多角星"}},
    {AiModeCreature, {"creature", "animal", "object", "vehicle", "sport", "动物", "生物", "物体", "汽车", "器材"}},
    {AiModePlant, {"plant", "植物", "树", "叶子"}},
    {AiModePortrait, {"portrait", "person", "human", "人像", "人形"}},
    {AiModeScan, {"scan", "扫描"}},
    {AiModeNoise, {"noise", "cloud", "噪声"}},
    {AiModePulse, {"pulse", "脉冲"}},
    {AiModeVortex, {"vortex", "旋涡"}},
    {AiModeBeam, {"beam", "光束"}},
};

const char* const kModeNames[] = {"ripple", "scan", "noise", "pulse", "vortex", "beam", "heart",
                                  "flower", "firework", "star", "creature", "plant", "portrait"};

} // namespace aispec

int AiEffectSpec::modeFromText(const QString& word)
{
    const QString w = word.trimmed().toLower();
    if (w.isEmpty())
        return AiModeRipple;
    for (const aispec::ModeWords& row : aispec::kModeWords) {
        for (const char* candidate : row.words) {
            if (candidate && w == QString::fromUtf8(candidate))
                return row.mode;
        }
    }
    return AiModeRipple;
}

QString AiEffectSpec::modeName(int mode)
{
    if (mode < 1 || mode > 12)
        return QStringLiteral("ripple");
    return QString::fromLatin1(aispec::kModeNames[mode]);
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

namespace aispec {

const QString kTitle = QStringLiteral("title");
const QString kDescription = QStringLiteral("description");
const QString kTemplateId = QStringLiteral("templateId");
const QString kBlendMode = QStringLiteral("blendMode");
const QString kCommonFxPreset = QStringLiteral("commonFxPreset");
const QString kReferenceImageUrl = QStringLiteral("referenceImageUrl");
const QString kReferencePageUrl = QStringLiteral("referencePageUrl");
const QString kReferenceSource = QStringLiteral("referenceSource");
const QString kMode = QStringLiteral("mode");
const QString kMaskId = QStringLiteral("maskId");
const QString kImageAsset = QStringLiteral("imageAsset");
const QString kAsset = QStringLiteral("asset");
const QString kColorA = QStringLiteral("colorA");
const QString kColorB = QStringLiteral("colorB");
const QString kDurationMs = QStringLiteral("durationMs");
const QString kParameters = QStringLiteral("parameters");
const QString kVersion = QStringLiteral("version");

QString cutText(const QJsonValue& v, int n, bool lower, const QString& fallback = QString())
{
    if (!v.isString())
        return fallback;
    QString s = v.toString().trimmed();
    if (lower)
        s = s.toLower();
    return s.left(n);
}

// The first key's value when it is a string (empty included), else the
// alternative's when that is one.
QString pairedText(const QJsonObject& o, const QString& key, const QString& alt)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    if (!alt.isEmpty()) {
        const QJsonValue a = o.value(alt);
        if (a.isString())
            return a.toString();
    }
    return QString();
}

double clampedNumber(const QJsonValue& v, double lo, double hi, double fallback)
{
    if (!v.isDouble())
        return fallback;
    return std::min(std::max(v.toDouble(), lo), hi);
}

} // namespace aispec

AiImageAsset AiImageAsset::fromJson(const QJsonObject& document)
{
    using namespace aispec;
    QJsonObject o = document;
    const QJsonValue own = document.value(kImageAsset);
    const QJsonValue other = document.value(kAsset);
    if (own.isObject() && !own.toObject().isEmpty())
        o = own.toObject();
    else if (other.isObject() && !other.toObject().isEmpty())
        o = other.toObject();

    AiImageAsset a;
    a.assetType = pairedText(o, QStringLiteral("assetType"), QStringLiteral("type")).trimmed().left(24);
    // Paths the program wrote come back as written, blanks and all.
    a.imagePath = pairedText(o, QStringLiteral("imagePath"), QString());
    a.maskPath = pairedText(o, QStringLiteral("maskPath"), QString());
    a.sourcePrompt = pairedText(o, QStringLiteral("sourcePrompt"), QStringLiteral("prompt")).trimmed().left(1000);
    a.imageModel = pairedText(o, QStringLiteral("imageModel"), QStringLiteral("model")).trimmed().left(80);
    a.imageProvider = pairedText(o, QStringLiteral("imageProvider"), QStringLiteral("provider")).trimmed().left(40);
    const QJsonValue projection = o.value(QStringLiteral("projectionMode"));
    if (projection.isString())
        a.projectionMode = projection.toString().trimmed().left(24);
    int seed = -1;
    if (aiJsonWholeNumber(o.value(QStringLiteral("seed")), &seed))
        a.seed = seed;
    a.depthStrength = clampedNumber(o.value(QStringLiteral("depthStrength")), 0.0, 2.0, 0.35);
    a.alphaThreshold = clampedNumber(o.value(QStringLiteral("alphaThreshold")), 0.0, 1.0, 0.08);
    a.edgeGlow = clampedNumber(o.value(QStringLiteral("edgeGlow")), 0.0, 2.0, 0.35);
    a.scanStrength = clampedNumber(o.value(QStringLiteral("scanStrength")), 0.0, 2.0, 0.25);
    if (a.assetType.isEmpty() && a.hasImage())
        a.assetType = QStringLiteral("image");
    return a;
}

QColor aiColorFromJson(const QJsonValue& value, const QColor& fallback)
{
    if (value.isString()) {
        QColor c;
        c.setNamedColor(value.toString());
        if (c.isValid())
            return c;
    }
    if (value.isArray()) {
        const QJsonArray a = value.toArray();
        if (a.size() >= 3) {
            int ch[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i) {
                int v = 0;
                if (!aiJsonWholeNumber(a.at(i), &v))
                    v = 0;
                ch[i] = std::min(std::max(v, 0), 255);
            }
            return QColor(ch[0], ch[1], ch[2]);
        }
    }
    return fallback;
}

QString aiColorToHex(const QColor& color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'));
}

QString extractJsonObjectText(const QString& reply)
{
    QString text = reply.trimmed();
    const QString fence = QStringLiteral("```");
    if (text.startsWith(fence)) {
        const int lineFeed = text.indexOf(QLatin1Char('\n'));
        const int last = text.lastIndexOf(fence);
        if (lineFeed >= 0 && lineFeed < last)
            text = text.mid(lineFeed + 1, last - lineFeed - 1).trimmed();
    }
    const int open = text.indexOf(QLatin1Char('{'));
    const int close = text.lastIndexOf(QLatin1Char('}'));
    if (open >= 0 && close >= 0 && open < close)
        text = text.mid(open, close - open + 1);
    return text;
}

bool AiEffectSpec::fromJson(const QJsonObject& o, AiEffectSpec* spec, QString* error)
{
    using namespace aispec;
    if (!spec)
        return false;
    AiEffectSpec s = defaultSpec();
    s.title = o.value(kTitle).isString() ? cutText(o.value(kTitle), 32, false) : QStringLiteral("AI 波纹");
    if (o.value(kTitle).isString() && s.title.isEmpty())
        s.title = QStringLiteral("AI Dynamic");
    s.description = cutText(o.value(kDescription), 160, false);
    s.templateId = cutText(o.value(kTemplateId), 32, true);
    s.blendMode = cutText(o.value(kBlendMode), 32, true);
    s.commonFxPreset = cutText(o.value(kCommonFxPreset), 48, true);
    s.referenceImageUrl = cutText(o.value(kReferenceImageUrl), 1000, false);
    s.referencePageUrl = cutText(o.value(kReferencePageUrl), 1000, false);
    s.referenceSource = cutText(o.value(kReferenceSource), 80, false);
    const QJsonValue mode = o.value(kMode);
    s.mode = mode.isString() ? modeFromText(mode.toString()) : AiModeRipple;
    s.maskId = cutText(o.value(kMaskId), 32, true);
    s.imageAsset = AiImageAsset::fromJson(o);
    s.colorA = aiColorFromJson(o.value(kColorA), defaultColorA());
    s.colorB = aiColorFromJson(o.value(kColorB), defaultColorB());
    int duration = 6000;
    if (aiJsonWholeNumber(o.value(kDurationMs), &duration))
        s.durationMs = std::min(std::max(duration, 1000), 60000);
    else
        s.durationMs = 6000;

    const QJsonValue params = o.value(kParameters);
    if (params.isArray()) {
        QVector<AiEffectParam> list;
        for (const QJsonValue& element : params.toArray()) {
            if (!element.isObject() || list.size() >= 20)
                continue;
            const QJsonObject p = element.toObject();
            const QString id = p.value(QStringLiteral("id")).isString()
                                   ? p.value(QStringLiteral("id")).toString().trimmed()
                                   : QString();
            if (id.isEmpty() || id.size() > 24)
                continue;
            AiEffectParam param;
            param.id = id;
            const QJsonValue label = p.value(QStringLiteral("label"));
            param.label = label.isString() ? label.toString().trimmed().left(20) : id.left(20);
            const QJsonValue mn = p.value(QStringLiteral("min"));
            const QJsonValue mx = p.value(QStringLiteral("max"));
            param.min = mn.isDouble() ? mn.toDouble() : 0.0;
            param.max = mx.isDouble() ? mx.toDouble() : 1.0;
            if (std::abs(param.min - param.max) * 1e12 <= std::min(std::abs(param.min), std::abs(param.max)))
                param.max = param.min + 1.0;
            const QJsonValue def = p.value(QStringLiteral("default"));
            param.defaultValue = aiClampToRange(def.isDouble() ? def.toDouble() : (param.min + param.max) / 2.0,
                                                param.min, param.max);
            const QJsonValue val = p.value(QStringLiteral("value"));
            param.value = aiClampToRange(val.isDouble() ? val.toDouble() : param.defaultValue, param.min, param.max);
            list.append(param);
        }
        if (!list.isEmpty())
            s.parameters = list;
    }
    // Every description carries the standard parameters the layer reads.
    static const char* const kCompletion[] = {"speed", "brightness", "radius", "count", "thickness", "density",
                                              "twist", "scale", "rotation", "motion_x", "motion_y", "pulse",
                                              "sparkle", "variant", "texture_flip_u", "texture_flip_v"};
    const AiEffectSpec standard = defaultSpec();
    for (const char* id : kCompletion) {
        const QString key = QString::fromLatin1(id);
        if (!s.findParam(key))
            s.parameters.append(*standard.findParam(key));
    }
    if (error)
        error->clear();
    *spec = s;
    return true;
}

bool AiEffectSpec::fromJsonText(const QString& text, AiEffectSpec* spec, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(extractJsonObjectText(text).toUtf8(), &parse);
    if (parse.error == QJsonParseError::NoError && doc.isObject())
        return fromJson(doc.object(), spec, error);
    if (error)
        *error = QStringLiteral("AI 返回的 JSON 无法解析：%1").arg(parse.errorString());
    return false;
}

QJsonObject AiEffectSpec::toJson() const
{
    using namespace aispec;
    QJsonObject o;
    o.insert(kVersion, 1);
    o.insert(kTitle, title);
    o.insert(kDescription, description);
    auto optional = [&o](const QString& key, const QString& value) {
        if (!value.isEmpty())
            o.insert(key, value);
    };
    optional(kTemplateId, templateId);
    optional(kBlendMode, blendMode);
    optional(kCommonFxPreset, commonFxPreset);
    optional(kReferenceImageUrl, referenceImageUrl);
    optional(kReferencePageUrl, referencePageUrl);
    optional(kReferenceSource, referenceSource);
    o.insert(kMode, modeName(mode));
    optional(kMaskId, maskId);
    if (imageAsset.hasImage()) {
        const AiImageAsset& a = imageAsset;
        QJsonObject j;
        j.insert(QStringLiteral("assetType"), a.assetType.isEmpty() ? QStringLiteral("image") : a.assetType);
        j.insert(QStringLiteral("imagePath"), a.imagePath);
        auto optionalAsset = [&j](const QString& key, const QString& value) {
            if (!value.isEmpty())
                j.insert(key, value);
        };
        optionalAsset(QStringLiteral("maskPath"), a.maskPath);
        optionalAsset(QStringLiteral("sourcePrompt"), a.sourcePrompt);
        optionalAsset(QStringLiteral("imageModel"), a.imageModel);
        optionalAsset(QStringLiteral("imageProvider"), a.imageProvider);
        j.insert(QStringLiteral("projectionMode"),
                 a.projectionMode.isEmpty() ? QStringLiteral("hybrid") : a.projectionMode);
        j.insert(QStringLiteral("seed"), a.seed);
        j.insert(QStringLiteral("depthStrength"), a.depthStrength);
        j.insert(QStringLiteral("alphaThreshold"), a.alphaThreshold);
        j.insert(QStringLiteral("edgeGlow"), a.edgeGlow);
        j.insert(QStringLiteral("scanStrength"), a.scanStrength);
        o.insert(kImageAsset, j);
    }
    o.insert(kColorA, aiColorToHex(colorA));
    o.insert(kColorB, aiColorToHex(colorB));
    o.insert(kDurationMs, durationMs);
    QJsonArray params;
    for (const AiEffectParam& p : parameters) {
        QJsonObject j;
        j.insert(QStringLiteral("id"), p.id);
        j.insert(QStringLiteral("label"), p.label);
        j.insert(QStringLiteral("min"), p.min);
        j.insert(QStringLiteral("max"), p.max);
        j.insert(QStringLiteral("default"), p.defaultValue);
        j.insert(QStringLiteral("value"), p.value);
        params.append(j);
    }
    o.insert(kParameters, params);
    return o;
}

QString AiEffectSpec::toJsonText(QJsonDocument::JsonFormat format) const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(format));
}

QString AiEffectSpec::paramValuesJson() const
{
    QJsonObject o;
    for (const AiEffectParam& p : parameters)
        o.insert(p.id, p.value);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void AiEffectSpec::applyParamValuesJson(const QString& text)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject o = doc.object();
    for (AiEffectParam& p : parameters) {
        const auto it = o.constFind(p.id);
        if (it == o.constEnd())
            continue;
        p.value = aiClampToRange(it.value().toDouble(p.value), p.min, p.max);
    }
}
