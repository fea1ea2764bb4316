// The free-text layout description: a fixed sequence of pattern searches and
// keyword tests over the whole text, later steps overriding earlier ones.

#include "MapLayout.h"

#include "AiLayoutSpec.h"

#include <QRegularExpression>

namespace layoutdescription {

// The first match of the pattern anywhere in the text.
QRegularExpressionMatch firstMatch(const QString& text, const char* pattern)
{
    const QRegularExpression re(QString::fromUtf8(pattern));
    return re.match(text);
}

// A captured decimal number; one too large for 32 bits reads as 0.
int number(const QRegularExpressionMatch& m, int group)
{
    bool ok = false;
    const int v = m.captured(group).toInt(&ok, 10);
    return ok ? v : 0;
}

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* w : list)
        out.append(QString::fromUtf8(w));
    return out;
}

int defaultRadius(int m)
{
    return m > 19 ? m / 4 : 4;
}

} // namespace layoutdescription

bool MapLayout::parseLayoutDescription(const QString& input, AiLayoutSpec* out, QString* error) const
{
    using namespace layoutdescription;
    if (!out)
        return false;
    auto failWith = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString text = input.trimmed();
    if (text.isEmpty())
        return failWith(QStringLiteral("请输入布局描述。"));

    AiLayoutSpec spec;
    bool recognised = false;

    QRegularExpressionMatch m = firstMatch(text, "(\\d+)\\s*[*×xX]\\s*(\\d+)(?:\\s*[*×xX]\\s*(\\d+))?");
    if (m.hasMatch()) {
        spec.type = AiShapeRect;
        spec.sizeX = number(m, 1);
        spec.sizeY = number(m, 2);
        spec.sizeZ = m.capturedStart(3) >= 0 ? number(m, 3) : 1;
        if (spec.sizeZ > 1)
            spec.type = AiShapeCube;
        recognised = true;
    }
    m = firstMatch(text, "(\\d+)\\s*行");
    if (m.hasMatch()) {
        spec.sizeY = number(m, 1);
        recognised = true;
    }
    m = firstMatch(text, "(\\d+)\\s*列");
    if (m.hasMatch()) {
        spec.sizeX = number(m, 1);
        recognised = true;
    }
    m = firstMatch(text, "(?:间隔|间距|spacing)\\s*(\\d+)");
    if (m.hasMatch()) {
        spec.spacing = qMax(1, number(m, 1));
        recognised = true;
    }

    const struct
    {
        const char* words[4];
        int type;
        int points;
    } shapes[] = {
        {{"五角星", "五角"}, AiShapeStar, 5},
        {{"六角星", "六角"}, AiShapeStar, 6},
        {{"三角星", "三角形"}, AiShapeStar, 3},
        {{"圆环", "ring"}, AiShapeRing, 0},
        {{"圆形", "圆圈", "circle"}, AiShapeCircle, 0},
        {{"心形", "爱心", "heart"}, AiShapeHeart, 0},
        {{"螺旋", "spiral"}, AiShapeSpiral, 0},
        {{"直线", "line"}, AiShapeLine, 0},
        {{"立方体", "正方体", "cube"}, AiShapeCube, 0},
        {{"矩形", "方形", "矩阵", "rect"}, AiShapeRect, 0},
    };
    for (const auto& shape : shapes) {
        QStringList list;
        for (const char* w : shape.words)
            if (w)
                list.append(QString::fromUtf8(w));
        if (containsAnyOf(text, list)) {
            spec.type = shape.type;
            if (shape.points > 0)
                spec.points = shape.points;
            recognised = true;
            break;
        }
    }

    m = firstMatch(text, "半径\\s*(\\d+)");
    if (m.hasMatch())
        spec.radius = number(m, 1);
    m = firstMatch(text, "直径\\s*(\\d+)");
    if (m.hasMatch())
        spec.radius = qMax(1, number(m, 1) / 2);
    m = firstMatch(text, "(?:从|起始|start)?\\s*(?:第)?\\s*(\\d+)\\s*(?:个)?\\s*(?:univ|universe|U|域|地址|灯库)");
    if (m.hasMatch()) {
        spec.universeStart = number(m, 1);
        recognised = true;
    }
    m = firstMatch(text, "(?:从|起始)?\\s*(?:第)?\\s*(\\d+)\\s*(?:个)?\\s*(?:通道|channel|chan|ch)");
    if (m.hasMatch()) {
        spec.channelStart = number(m, 1);
        recognised = true;
    }
    m = firstMatch(text,
        "(\\d+)\\s*(?:个|颗|只|座|组)\\s*(?=(?:五角星|六角星|三角星|三角形|心形|爱心|圆环|圆形|圆圈|螺旋|直线|立方体|正方体|矩形|"
        "方形|矩阵|circle|heart|star|ring|spiral|cube|rect))");
    if (m.hasMatch()) {
        spec.count = qBound(1, number(m, 1), 500);
        recognised = true;
    }

    if (containsAnyOf(text, words({"轮廓", "边框", "空心", "outline"})))
        spec.fill = false;
    else if (containsAnyOf(text, words({"实心", "填满", "solid"})))
        spec.fill = true;
    if (containsAnyOf(text, words({"清空", "替换", "覆盖", "重新", "布局一个", "新布局", "生成"})))
        spec.replaceExisting = true;
    if (containsAnyOf(text, words({"RGBW", "rgbw"})))
        spec.rgbType = AiLayoutRGBW;
    else if (containsAnyOf(text, words({"RGB", "rgb"})))
        spec.rgbType = AiLayoutRGB;

    m = firstMatch(text, "(?:中心|位置)\\s*(?:在)?\\s*[（(]?\\s*(\\d+)\\s*[,，]\\s*(\\d+)");
    if (m.hasMatch()) {
        spec.origin = QVector3D(float(number(m, 1)), float(number(m, 2)), 1.0f);
        spec.hasOrigin = true;
    }

    if (!recognised)
        return failWith(QStringLiteral("未识别出可生成的布局要素（尺寸/形状/univ 等）。"));

    const int mx = LengthX;
    const int my = WidthY;
    const int mz = HeightZ;
    const int smaller = qMin(mx, my);
    switch (spec.type) {
    case AiShapeRect:
    case AiShapeCube:
        if (spec.sizeX <= 0)
            spec.sizeX = qMax(1, mx);
        if (spec.sizeY <= 0)
            spec.sizeY = qMax(1, my);
        if (spec.sizeZ <= 0)
            spec.sizeZ = spec.type == AiShapeCube ? qMax(1, mz) : 1;
        break;
    case AiShapeLine:
        if (spec.sizeX <= 0)
            spec.sizeX = mx > 19 ? 20 : qMax(1, mx);
        if (spec.sizeY <= 0)
            spec.sizeY = 1;
        break;
    case AiShapeStar:
        if (spec.radius <= 0)
            spec.radius = defaultRadius(smaller);
        if (spec.points <= 0)
            spec.points = 5;
        break;
    case AiShapeCircle:
    case AiShapeRing:
    case AiShapeHeart:
    case AiShapeSpiral:
        if (spec.radius <= 0)
            spec.radius = defaultRadius(smaller);
        break;
    default:
        break;
    }

    QString why;
    if (!spec.validate(&why))
        return failWith(why);
    *out = spec;
    return true;
}
