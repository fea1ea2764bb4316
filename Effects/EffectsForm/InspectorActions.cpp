#include "InspectorActions.h"

#include "IEffect.h"
#include "LanguageNotifier.h"

namespace inspector_actions {

namespace {

const char* const kBlendNames[kBlendModeCount] = {
    "Normal",      "Darken",    "Multiply",   "Color Burn", "Linear Burn", "Lighten",
    "Screen",      "Color Dodge", "Linear Dodge", "Overlay", "Soft Light",  "Hard Light",
    "Difference",  "Exclusion", "Xor",        "Mask",       "Negative Mask",
};
const char* const kBlendNamesChinese[kBlendModeCount] = {
    "正常", "变暗", "正片叠底", "颜色加深", "线性加深", "变亮", "滤色", "颜色减淡", "线性减淡",
    "叠加", "柔光", "强光",     "差值",     "排除",     "异或", "遮罩", "反向遮罩",
};

int& memberOf(IEffect* layer, CommonFx member)
{
    switch (member) {
    case CommonFx::Blur: return layer->CommonBlur;
    case CommonFx::ColorCorrection: return layer->CommonColorCorrection;
    case CommonFx::Quantize: return layer->CommonQuantize;
    case CommonFx::Style: return layer->CommonStyle;
    case CommonFx::Mirror: return layer->CommonMirror;
    case CommonFx::Exchange: return layer->CommonExchange;
    case CommonFx::Kaleidoscope: break;
    }
    return layer->CommonKaleidoscope;
}

// The seven patterns of the mirror and swap effects: 1..7 act on x, y,
// x + y, z, x + z, y + z and all three axes.
QVector<CommonFxItem> axisPatterns(const QString& verb)
{
    static const char* const suffix[] = {"H", "V", "HV", "D", "HD", "VD", "HVD"};
    QVector<CommonFxItem> out;
    for (int i = 0; i < 7; ++i)
        out.append({i + 1, verb + QLatin1Char(' ') + QLatin1String(suffix[i])});
    return out;
}

} // namespace

QString blendModeName(int mode)
{
    if (mode < 0 || mode >= kBlendModeCount)
        return QString();
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(kBlendNamesChinese[mode])
                                         : QString::fromLatin1(kBlendNames[mode]);
}

void applyBlendMode(IEffect* layer, int mode)
{
    if (!layer || mode < 0 || mode >= kBlendModeCount)
        return;
    {
        IEffect::SettingsLock lock = layer->lockSettings();
        layer->LayerBlendMode = mode;
    }
    layer->AnimateReset();
}

const QVector<CommonFxGroup>& commonFxGroups()
{
    static const QVector<CommonFxGroup> groups = {
        {CommonFx::Blur, QStringLiteral("模糊/锐化"), QStringLiteral("Blur/Sharpen"),
         {{1, QStringLiteral("Blur")},
          {2, QStringLiteral("B-Spline Blur")},
          {3, QStringLiteral("Catmull-Rom Blur")},
          {4, QStringLiteral("Gaussian Blur")},
          {5, QStringLiteral("Mitchell Blur")},
          {6, QStringLiteral("Sharpen")}}},
        {CommonFx::ColorCorrection, QStringLiteral("色彩校正"), QStringLiteral("Color Correction"),
         {{1, QStringLiteral("Brighten")},
          {2, QStringLiteral("Darken")},
          {3, QStringLiteral("Gray")},
          {4, QStringLiteral("Invert")}}},
        {CommonFx::Quantize, QStringLiteral("量化"), QStringLiteral("Quantize"),
         {{1, QStringLiteral("Low")}, {2, QStringLiteral("Medium")}, {3, QStringLiteral("High")}}},
        {CommonFx::Style, QStringLiteral("风格"), QStringLiteral("Style"),
         {{1, QStringLiteral("Edge")},
          {2, QStringLiteral("Edge Enhance")},
          {3, QStringLiteral("Emboss")},
          {4, QStringLiteral("Emboss Enhance")}}},
        {CommonFx::Mirror, QStringLiteral("镜像"), QStringLiteral("Mirror"), axisPatterns(QStringLiteral("Mirror"))},
        {CommonFx::Exchange, QStringLiteral("交换"), QStringLiteral("Swap"), axisPatterns(QStringLiteral("Swap"))},
        {CommonFx::Kaleidoscope, QStringLiteral("万花筒"), QStringLiteral("Kaleidoscope"),
         {{6, QStringLiteral("6x")}, {8, QStringLiteral("8x")}, {12, QStringLiteral("12x")}}},
    };
    return groups;
}

QString noneText()
{
    return QStringLiteral("None");
}

int commonFxValue(IEffect* layer, CommonFx member)
{
    if (!layer)
        return 0;
    IEffect::SettingsLock lock = layer->lockSettings();
    return memberOf(layer, member);
}

void applyCommonFx(IEffect* layer, CommonFx member, int value)
{
    if (!layer)
        return;
    {
        IEffect::SettingsLock lock = layer->lockSettings();
        memberOf(layer, member) = value;
    }
    layer->AnimateReset();
}

void clearCommonFx(IEffect* layer)
{
    if (!layer)
        return;
    layer->resetCommonFx();
    layer->AnimateReset();
}

QStringList axisOrders()
{
    return {QStringLiteral("XYZ"), QStringLiteral("XZY"), QStringLiteral("YXZ"),
            QStringLiteral("YZX"), QStringLiteral("ZXY"), QStringLiteral("ZYX")};
}

QStringList channelOrders()
{
    return {QStringLiteral("RBG"), QStringLiteral("GRB"), QStringLiteral("GBR"),
            QStringLiteral("BRG"), QStringLiteral("BGR"), QStringLiteral("WBGR")};
}

QStringList channelMasks()
{
    return {QStringLiteral("R"),  QStringLiteral("G"),  QStringLiteral("B"),  QStringLiteral("RG"),
            QStringLiteral("RB"), QStringLiteral("GB"), QStringLiteral("GBW")};
}

void applyBrightnessMap(IEffect* layer, int order)
{
    if (!layer || order < 0 || order > 6)
        return;
    {
        IEffect::SettingsLock lock = layer->lockSettings();
        layer->CommonBrightnessMap = order;
    }
    layer->AnimateReset();
}

void applyColorSwap(IEffect* layer, const QString& order)
{
    if (!layer)
        return;
    {
        IEffect::SettingsLock lock = layer->lockSettings();
        layer->CommonColorSwap = IEffect::unsharedCopy(order);
    }
    layer->AnimateReset();
}

void applyColorMask(IEffect* layer, const QString& mask)
{
    if (!layer)
        return;
    {
        IEffect::SettingsLock lock = layer->lockSettings();
        layer->CommonColorMask = IEffect::unsharedCopy(mask);
    }
    layer->AnimateReset();
}

} // namespace inspector_actions
