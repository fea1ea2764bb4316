#include "AiSpecPostProcess.h"

#include "AiObjectPresets.h"
#include "EffectSendManager.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace aipost {

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* w : list)
        out.append(QString::fromUtf8(w));
    return out;
}

} // namespace aipost

int chineseDigitValue(QChar c)
{
    static const QString digits = QStringLiteral("一二三四五六七八九");
    if (c == QChar(0x4E24)) // 两
        return 2;
    const int i = digits.indexOf(c);
    return i >= 0 ? i + 1 : 0;
}

int aiObjectCountFromPrompt(const QString& prompt)
{
    static const QRegularExpression arabic(
        QStringLiteral("([0-9]{1,2})\\s*(个|朵|只|辆|颗|把|台|条|架|组|球)?"));
    static const QRegularExpression chinese(
        QStringLiteral("([一二两三四五六七八九十]{1,3})\\s*(个|朵|只|辆|颗|把|台|条|架|组|球)"));
    const QRegularExpressionMatch a = arabic.match(prompt);
    if (a.hasMatch()) {
        const int n = a.captured(1).toInt();
        if (n > 0)
            return std::min(n, 64);
    }
    const QRegularExpressionMatch c = chinese.match(prompt);
    if (!c.hasMatch())
        return 1;
    const QString g = c.captured(1).trimmed();
    int value = 0;
    const int ten = g.indexOf(QChar(0x5341)); // 十
    if (ten >= 0) {
        value = ten == 0 ? 10 : chineseDigitValue(g.at(ten - 1)) * 10;
        if (ten + 1 < g.size())
            value += chineseDigitValue(g.at(ten + 1));
    } else if (g.size() == 1) {
        value = chineseDigitValue(g.at(0));
    } else {
        value = 1;
    }
    if (value <= 0)
        return 1;
    return std::min(value, 64);
}

QString aiObjectMaskFromPrompt(const QString& prompt, int mode)
{
    using aipost::words;
    struct Row
    {
        QStringList words;
        const char* mask;
    };
    static const QVector<Row> rows = {
        {words({"篮球", "basketball"}), "basketball"},
        {words({"足球", "football", "soccer"}), "football"},
        {words({"球拍", "拍子", "racket"}), "racket"},
        {words({"哑铃", "dumbbell"}), "dumbbell"},
        {words({"球", "ball"}), "ball"},
        {words({"汽车", "小车", "car"}), "car"},
        {words({"自行车", "单车", "bicycle", "bike"}), "bicycle"},
        {words({"摩托", "motorcycle"}), "motorcycle"},
        {words({"飞机", "airplane", "plane"}), "airplane"},
        {words({"猫", "橘猫", "cat"}), "cat"},
        {words({"螃蟹", "蟹", "crab"}), "crab"},
        {words({"狗", "小狗", "金毛", "dog"}), "dog"},
        {words({"蝴蝶", "butterfly"}), "butterfly"},
        {words({"鱼", "fish"}), "fish"},
        {words({"鸟", "bird"}), "bird"},
        {words({"树", "tree"}), "tree"},
        {words({"叶", "leaf"}), "leaf"},
        {words({"全身", "人形", "person_full", "human"}), "person_full"},
        {words({"头像", "人像", "人物", "portrait"}), "portrait_head"},
    };
    const QString text = prompt.toLower();
    for (const Row& r : rows) {
        if (containsAnyKeyword(text, r.words))
            return QString::fromLatin1(r.mask);
    }
    if (mode == AiModePlant)
        return QStringLiteral("tree");
    if (mode == AiModePortrait)
        return QStringLiteral("portrait_head");
    return QString();
}

int modeFromPrompt(const QString& prompt, const QString& maskId, int fallbackMode)
{
    using aipost::words;
    const QString mask = maskId.trimmed().toLower();
    if (mask == QLatin1String("tree") || mask == QLatin1String("leaf"))
        return AiModePlant;
    if (mask == QLatin1String("portrait_head") || mask == QLatin1String("person_full"))
        return AiModePortrait;
    if (!mask.isEmpty())
        return AiModeCreature;
    struct Group
    {
        QStringList words;
        int mode;
    };
    static const QVector<Group> groups = {
        {words({"爱心", "心形", "heart", "love"}), AiModeHeart},
        {words({"烟花", "礼花", "firework"}), AiModeFirework},
        {words({"五角星", "星星", "星形", "star"}), AiModeStar},
        {words({"鲜花", "花朵", "花瓣", "flower", "blossom"}), AiModeFlower},
        {words({"扫描", "scan"}), AiModeScan},
        {words({"旋涡", "漩涡", "螺旋", "vortex", "spiral"}), AiModeVortex},
        {words({"光束", "射线", "beam", "ray"}), AiModeBeam},
        {words({"脉冲", "呼吸", "pulse"}), AiModePulse},
        {words({"云雾", "火焰", "噪声", "noise", "flame", "cloud"}), AiModeNoise},
    };
    const QString text = prompt.toLower();
    for (const Group& g : groups) {
        if (containsAnyKeyword(text, g.words))
            return g.mode;
    }
    return fallbackMode;
}

AiColorFamily colorFamilyFromPrompt(const QString& prompt)
{
    using aipost::words;
    struct Family
    {
        QStringList words;
        QColor a, b;
    };
    static const QVector<Family> families = {
        {words({"橘", "橙", "orange"}), QColor(255, 126, 32), QColor(255, 212, 92)},
        {words({"蓝", "blue"}), QColor(35, 138, 255), QColor(150, 222, 255)},
        {words({"粉", "pink"}), QColor(255, 82, 176), QColor(255, 190, 232)},
        {words({"紫", "purple", "violet"}), QColor(178, 92, 255), QColor(92, 72, 255)},
        {words({"绿", "green"}), QColor(42, 218, 105), QColor(166, 255, 120)},
        {words({"金", "黄", "gold", "yellow"}), QColor(255, 204, 38), QColor(255, 246, 154)},
        {words({"红", "red"}), QColor(255, 44, 54), QColor(255, 146, 84)},
        {words({"白", "white"}), QColor(245, 245, 255), QColor(150, 220, 255)},
        {words({"青", "cyan"}), QColor(0, 224, 220), QColor(116, 255, 255)},
        {words({"黑", "black"}), QColor(48, 48, 72), QColor(178, 178, 210)},
        {words({"棕", "brown"}), QColor(150, 86, 42), QColor(236, 166, 92)},
    };
    const QString text = prompt.toLower();
    AiColorFamily result;
    for (const Family& f : families) {
        if (containsAnyKeyword(text, f.words)) {
            result.found = true;
            result.colorA = f.a;
            result.colorB = f.b;
            break;
        }
    }
    return result;
}

void aiPostProcessSpec(AiEffectSpec* spec, const QString& prompt)
{
    if (!spec)
        return;
    const int count = aiObjectCountFromPrompt(prompt);
    const QString mask = aiObjectMaskFromPrompt(prompt, spec->mode);
    const int mode = modeFromPrompt(prompt, mask, spec->mode);
    const AiColorFamily colors = colorFamilyFromPrompt(prompt);

    AiObjectPreset preset;
    const bool havePreset = matchAiObjectPreset(prompt, &preset) || findAiObjectPreset(spec->templateId, &preset)
                            || findAiObjectPreset(mask, &preset) || findAiObjectPreset(spec->maskId, &preset);

    spec->mode = mode;
    if (AiEffectParam* p = spec->findParam(QStringLiteral("count"))) {
        p->value = std::max(std::min(double(count), p->max), p->min);
    } else {
        spec->parameters.append(AiEffectParam(QStringLiteral("count"), QStringLiteral("数量"), 1, 64, count));
    }

    if (havePreset) {
        applyAiObjectPreset(spec, preset);
    } else if (!mask.isEmpty()) {
        if (!spec->imageAsset.hasImage() || spec->maskId.trimmed().isEmpty())
            spec->maskId = mask;
    }
    if (colors.found) {
        spec->colorA = colors.colorA;
        spec->colorB = colors.colorB;
    }
    if (spec->blendMode.trimmed().isEmpty())
        spec->blendMode = QStringLiteral("screen");
    if (spec->title.trimmed().isEmpty()) {
        const QString p = prompt.trimmed();
        spec->title = p.isEmpty() ? QStringLiteral("AI 图片特效") : p.left(24);
    }
    if (spec->imageAsset.hasImage()) {
        AiImageAsset& a = spec->imageAsset;
        a.alphaThreshold = spec->paramValue(QStringLiteral("alpha_threshold"), a.alphaThreshold);
        a.edgeGlow = spec->paramValue(QStringLiteral("edge_glow"), a.edgeGlow);
        a.depthStrength = spec->paramValue(QStringLiteral("depth_strength"), a.depthStrength);
        a.scanStrength = spec->paramValue(QStringLiteral("scan_strength"), a.scanStrength);
    }
}
