#include "AiLayoutSpec.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <climits>
#include <QtMath>

#include <cmath>

namespace ailayout {

// Limits past the record's own rules: a reply from a chat service is outside
// input, and sizes, radii and counts size loops and lists. Cells stay within
// +-2048 so that the uniqueness key (21 bits per axis) stays exact.
constexpr int kMaxExtent = 500;
constexpr int kCoordLimit = 2048;
constexpr int kMaxLampPoints = 174080;
constexpr double kMaxCells = 1000000.0;
constexpr double kAngleLimit = 6.283184307179586; // 2*pi - 1e-6

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

int nearest(double v)
{
    return int(std::floor(v + 0.5));
}

int nearestSingle(float v)
{
    return int(std::floor(v + 0.5f));
}

bool finiteWithin(float v, double limit)
{
    return std::isfinite(v) && std::fabs(double(v)) <= limit;
}

quint64 cellKey(int x, int y, int z)
{
    return (quint64(x + 2048) << 42) | (quint64(y + 2048) << 21) | quint64(z + 2048);
}

struct Range
{
    double lo = 0;
    double hi = 0;
};

// Footprint of one copy in the copies grid.
void copyFootprint(const AiLayoutSpec& s, double* w, double* h)
{
    switch (s.type) {
    case AiShapeRect:
    case AiShapeCube:
        *w = qMax(1.0, double(s.spacing) * s.sizeX);
        *h = qMax(1.0, double(s.spacing) * s.sizeY);
        return;
    case AiShapeLine:
        *w = qMax(1, s.sizeX);
        *h = qMax(1, s.sizeY);
        return;
    case AiShapePoints: {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int i = 0; i < s.lampPoints.size(); ++i) {
            const QVector3D& p = s.lampPoints.at(i);
            if (i == 0 || p.x() < minX)
                minX = p.x();
            if (i == 0 || p.x() > maxX)
                maxX = p.x();
            if (i == 0 || p.y() < minY)
                minY = p.y();
            if (i == 0 || p.y() > maxY)
                maxY = p.y();
        }
        *w = qMax(1.0, maxX - minX + 1);
        *h = qMax(1.0, maxY - minY + 1);
        return;
    }
    default:
        *w = *h = qMax(1.0, 2.0 * s.radius + 3);
        return;
    }
}

struct Grid
{
    int cols = 1;
    int rows = 1;
    double w = 1, h = 1, gap = 1, x0 = 0, y0 = 0;
};

Grid copiesGrid(const AiLayoutSpec& s)
{
    Grid g;
    copyFootprint(s, &g.w, &g.h);
    g.cols = int(std::ceil(std::sqrt(double(s.count))));
    g.rows = qMax(1, (s.count + g.cols - 1) / g.cols);
    g.gap = s.spacing > 1 ? s.spacing : 1;
    g.x0 = -((g.cols - 1) * g.gap + g.cols * g.w) / 2;
    g.y0 = -((g.rows - 1) * g.gap + g.rows * g.h) / 2;
    return g;
}

// A generous bound of the template's cells relative to the origin.
void templateBounds(const AiLayoutSpec& s, Range* x, Range* y, Range* z)
{
    *z = Range();
    switch (s.type) {
    case AiShapeRect:
    case AiShapeCube:
        *x = {0, double(s.spacing) * (s.sizeX - 1)};
        *y = {0, double(s.spacing) * (s.sizeY - 1)};
        if (s.type == AiShapeCube)
            *z = {0, double(s.sizeZ - 1)};
        return;
    case AiShapeLine:
        *x = {0, double(s.sizeX - 1)};
        *y = {0, double(s.sizeY - 1)};
        return;
    case AiShapeHeart:
        *x = {-2.0 * s.radius, 2.0 * s.radius};
        *y = *x;
        return;
    case AiShapePoints: {
        *x = *y = *z = Range();
        for (int i = 0; i < s.lampPoints.size(); ++i) {
            const QVector3D& p = s.lampPoints.at(i);
            const double v[3] = {p.x(), p.y(), p.z()};
            Range* r[3] = {x, y, z};
            for (int a = 0; a < 3; ++a) {
                if (i == 0 || v[a] - 1 < r[a]->lo)
                    r[a]->lo = v[a] - 1;
                if (i == 0 || v[a] + 1 > r[a]->hi)
                    r[a]->hi = v[a] + 1;
            }
        }
        return;
    }
    default:
        *x = {-double(s.radius) - 1, double(s.radius) + 1};
        *y = *x;
        return;
    }
}

bool withinLimit(const Range& r)
{
    return r.lo >= -kCoordLimit && r.hi <= kCoordLimit;
}

// Whole numbers of the JSON form, kept within 32 bits.
int wholeNumber(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d)
        return fallback;
    if (d > double(INT_MAX))
        return INT_MAX;
    if (d < double(INT_MIN))
        return INT_MIN;
    return int(d);
}

float singleNumber(const QJsonValue& value, float fallback)
{
    return value.isDouble() ? float(value.toDouble()) : fallback;
}

QString rgbTypeName(int rgbType)
{
    switch (rgbType) {
    case AiLayoutR:
        return QStringLiteral("R");
    case AiLayoutRG:
        return QStringLiteral("RG");
    case AiLayoutRGBW:
        return QStringLiteral("RGBW");
    default:
        return QStringLiteral("RGB");
    }
}

// A text this long is no layout description: the largest valid one (174,080
// points, indented, with long fractions) stays far below it.
constexpr int kMaxJsonChars = 64 * 1024 * 1024;

// The text of a JSON string starting at its opening quote, escapes decoded;
// *end is the index after the closing quote (text size when unterminated).
QString jsonStringAt(const QChar* text, int size, int start, int* end)
{
    QString out;
    int i = start + 1;
    while (i < size && text[i] != QLatin1Char('"')) {
        if (text[i] != QLatin1Char('\\')) {
            out.append(text[i++]);
            continue;
        }
        if (++i >= size)
            break;
        const QChar c = text[i++];
        switch (c.unicode()) {
        case 'u': {
            bool ok = false;
            const ushort code = QString(text + i, qMin(4, size - i)).toUShort(&ok, 16);
            out.append(ok ? QChar(code) : QChar(QChar::ReplacementCharacter));
            i += 4;
            break;
        }
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case 'b':
            out.append(QLatin1Char('\b'));
            break;
        case 'f':
            out.append(QLatin1Char('\f'));
            break;
        default:
            out.append(c);
            break;
        }
    }
    *end = qMin(size, i + 1);
    return out;
}

// The largest element count of a "lampPoints" array in the top-level "shape"
// object, counted on the raw text before anything is parsed or built; the
// count stops a little above limit. A text that is not well-formed JSON
// gives whatever its brackets suggest: the parser refuses it afterwards.
int lampPointElements(const QString& json, int limit)
{
    const QChar* text = json.constData();
    const int size = json.size();
    // Path of open containers; a key is remembered only on the levels where
    // it can lead to the list (root and shape).
    struct Level
    {
        bool object;
        bool onPath; // root, root.shape, root.shape.lampPoints
        bool expectKey;
        QString key;
        int elements;
        bool empty;
    };
    QVector<Level> stack;
    int largest = 0;
    for (int i = 0; i < size;) {
        const ushort c = text[i].unicode();
        Level* top = stack.isEmpty() ? nullptr : &stack.last();
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
            continue;
        }
        const bool counting = top && !top->object && top->onPath && stack.size() == 3;
        if (counting && top->empty && c != ']') {
            top->empty = false;
            top->elements = 1;
        }
        if (c == '"') {
            const bool isKey = top && top->object && top->expectKey;
            if (isKey && top->onPath) {
                top->key = jsonStringAt(text, size, i, &i);
            } else {
                // Skip the string without building it.
                ++i;
                while (i < size && text[i] != QLatin1Char('"'))
                    i += text[i] == QLatin1Char('\\') ? 2 : 1;
                ++i;
            }
            if (isKey)
                top->expectKey = false;
            continue;
        }
        if (c == '{' || c == '[') {
            bool onPath = false;
            if (stack.isEmpty())
                onPath = c == '{';
            else if (top->onPath && top->object && stack.size() == 1)
                onPath = c == '{' && top->key == QLatin1String("shape");
            else if (top->onPath && top->object && stack.size() == 2)
                onPath = c == '[' && top->key == QLatin1String("lampPoints");
            stack.append({c == '{', onPath, c == '{', QString(), 0, true});
        } else if (c == '}' || c == ']') {
            if (counting)
                largest = qMax(largest, top->elements);
            if (!stack.isEmpty())
                stack.removeLast();
        } else if (c == ',') {
            if (counting && ++top->elements > limit)
                return top->elements;
            if (top && top->object)
                top->expectKey = true;
        }
        ++i;
    }
    return largest;
}

QJsonObject xyz(double x, double y, double z)
{
    QJsonObject o;
    o.insert(QStringLiteral("x"), x);
    o.insert(QStringLiteral("y"), y);
    o.insert(QStringLiteral("z"), z);
    return o;
}

} // namespace ailayout

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

int layoutShapeTypeFromName(const QString& name)
{
    const QString key = name.trimmed().toLower();
    static const struct
    {
        const char* name;
        int type;
    } names[] = {
        {"rect", AiShapeRect}, {"rectangle", AiShapeRect}, {"square", AiShapeRect}, {"cube", AiShapeCube},
        {"box", AiShapeCube}, {"cuboid", AiShapeCube}, {"line", AiShapeLine}, {"circle", AiShapeCircle},
        {"ring", AiShapeRing}, {"star", AiShapeStar}, {"heart", AiShapeHeart}, {"spiral", AiShapeSpiral},
        {"points", AiShapePoints}, {"custom", AiShapePoints},
    };
    for (const auto& n : names)
        if (key == QLatin1String(n.name))
            return n.type;
    return AiShapeInvalid;
}

QString layoutShapeTypeName(int type)
{
    static const char* const names[] = {"invalid", "rect", "cube", "line", "circle", "ring", "star", "heart",
        "spiral", "points"};
    if (type < 0 || type > AiShapePoints)
        return QStringLiteral("invalid");
    return QLatin1String(names[type]);
}

int layoutRgbTypeFromName(const QString& name)
{
    const QString key = name.trimmed().toUpper();
    if (key == QLatin1String("R"))
        return AiLayoutR;
    if (key == QLatin1String("RG"))
        return AiLayoutRG;
    if (key == QLatin1String("RGBW"))
        return AiLayoutRGBW;
    return AiLayoutRGB;
}

QString AiLayoutSpec::shapeDisplayName() const
{
    switch (type) {
    case AiShapeRect:
        return QStringLiteral("矩形");
    case AiShapeCube:
        return QStringLiteral("立方体");
    case AiShapeLine:
        return QStringLiteral("直线");
    case AiShapeCircle:
        return QStringLiteral("圆");
    case AiShapeRing:
        return QStringLiteral("圆环");
    case AiShapeStar:
        return QStringLiteral("星形");
    case AiShapeHeart:
        return QStringLiteral("心形");
    case AiShapeSpiral:
        return QStringLiteral("螺旋");
    case AiShapePoints:
        return QStringLiteral("自定义点阵");
    default:
        return QStringLiteral("未识别");
    }
}

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

bool AiLayoutSpec::validate(QString* error) const
{
    using namespace ailayout;
    if (type == AiShapeInvalid)
        return fail(error, QStringLiteral("未识别的形状类型。"));
    if (universeStart < 1 || universeStart > 1025)
        return fail(error, QStringLiteral("universeStart 超出范围（1..1025）。"));
    if (channelStart < 1 || channelStart > 512)
        return fail(error, QStringLiteral("channelStart 超出范围（1..512）。"));
    if (rgbType < AiLayoutR || rgbType > AiLayoutRGBW)
        return fail(error, QStringLiteral("rgbType 无效。"));
    if (hasMatrixSize && (matrixSize.x < 1 || matrixSize.y < 1 || matrixSize.z < 1))
        return fail(error, QStringLiteral("matrixSize 必须为正数。"));
    if (spacing < 1)
        return fail(error, QStringLiteral("spacing 必须 ≥1。"));
    if (spacing > kMaxExtent)
        return fail(error, QStringLiteral("spacing 不能超过 500。"));
    if (count < 1 || count > 500)
        return fail(error, QStringLiteral("count（数量）必须在 1..500 内。"));
    if (!finiteWithin(origin.x(), kCoordLimit) || !finiteWithin(origin.y(), kCoordLimit)
        || !finiteWithin(origin.z(), kCoordLimit))
        return fail(error, QStringLiteral("origin 坐标必须为 ±2048 内的有限数。"));

    switch (type) {
    case AiShapeRect:
        if (sizeX < 1 || sizeY < 1)
            return fail(error, QStringLiteral("矩形尺寸 sizeX/sizeY 必须 ≥1。"));
        if (sizeX > kMaxExtent || sizeY > kMaxExtent)
            return fail(error, QStringLiteral("矩形尺寸 sizeX/sizeY 不能超过 500。"));
        break;
    case AiShapeCube:
        if (sizeX < 1 || sizeY < 1 || sizeZ < 1)
            return fail(error, QStringLiteral("立方体尺寸 sizeX/sizeY/sizeZ 必须 ≥1。"));
        if (sizeX > kMaxExtent || sizeY > kMaxExtent || sizeZ > kMaxExtent)
            return fail(error, QStringLiteral("立方体尺寸 sizeX/sizeY/sizeZ 不能超过 500。"));
        break;
    case AiShapeLine:
        if (sizeX < 1 || sizeY < 1)
            return fail(error, QStringLiteral("直线长度 sizeX/sizeY 必须 ≥1。"));
        if (sizeX > kMaxExtent || sizeY > kMaxExtent)
            return fail(error, QStringLiteral("直线长度 sizeX/sizeY 不能超过 500。"));
        break;
    case AiShapeCircle:
    case AiShapeHeart:
    case AiShapeSpiral:
        if (radius < 1)
            return fail(error, QStringLiteral("半径 radius 必须 ≥1。"));
        if (radius > kMaxExtent)
            return fail(error, QStringLiteral("半径 radius 不能超过 500。"));
        if (type == AiShapeSpiral && points > kMaxExtent)
            return fail(error, QStringLiteral("螺旋圈数 points 不能超过 500。"));
        break;
    case AiShapeRing:
        if (radius < 1)
            return fail(error, QStringLiteral("圆环外径 radius 必须 ≥1。"));
        if (radius > kMaxExtent)
            return fail(error, QStringLiteral("圆环外径 radius 不能超过 500。"));
        if (innerRadius < 0 || innerRadius >= radius)
            return fail(error, QStringLiteral("圆环内径 innerRadius 应在 [0, radius) 内。"));
        break;
    case AiShapeStar:
        if (radius < 1)
            return fail(error, QStringLiteral("星形外半径 radius 必须 ≥1。"));
        if (radius > kMaxExtent)
            return fail(error, QStringLiteral("星形外半径 radius 不能超过 500。"));
        if (points < 3)
            return fail(error, QStringLiteral("星形角数 points 必须 ≥3。"));
        if (points > kMaxExtent)
            return fail(error, QStringLiteral("星形角数 points 不能超过 500。"));
        if (innerRadius < 0 || innerRadius >= radius)
            return fail(error, QStringLiteral("星形内半径 innerRadius 应在 [0, radius) 内。"));
        break;
    case AiShapePoints:
        if (lampPoints.isEmpty())
            return fail(error, QStringLiteral("points 形状需要 lampPoints 列表。"));
        if (lampPoints.size() > kMaxLampPoints)
            return fail(error, QStringLiteral("lampPoints 不能超过 174080 个。"));
        for (const QVector3D& p : lampPoints)
            if (!finiteWithin(p.x(), kCoordLimit) || !finiteWithin(p.y(), kCoordLimit)
                || !finiteWithin(p.z(), kCoordLimit))
                return fail(error, QStringLiteral("lampPoints 坐标必须为 ±2048 内的有限数。"));
        break;
    default:
        return fail(error, QStringLiteral("未识别的形状类型。"));
    }

    if (type == AiShapeRect || type == AiShapeCube) {
        const double cells = double(sizeX) * sizeY * (type == AiShapeCube ? sizeZ : 1) * count;
        if (cells > kMaxCells)
            return fail(error, QStringLiteral("灯位数量不能超过 1000000 个。"));
    }

    // Every cell, copies included, within +-2048.
    Range tx, ty, tz;
    templateBounds(*this, &tx, &ty, &tz);
    Range gx, gy;
    if (count > 1) {
        const Grid g = copiesGrid(*this);
        gx = {double(nearest(g.x0)), double(nearest((g.cols - 1) * (g.w + g.gap) + g.x0))};
        gy = {double(nearest(g.y0)), double(nearest((g.rows - 1) * (g.h + g.gap) + g.y0))};
    }
    const double ox = nearestSingle(origin.x());
    const double oy = nearestSingle(origin.y());
    const double oz = nearestSingle(origin.z());
    const Range ax{ox + tx.lo + gx.lo, ox + tx.hi + gx.hi};
    const Range ay{oy + ty.lo + gy.lo, oy + ty.hi + gy.hi};
    const Range az{oz + tz.lo, oz + tz.hi};
    if (!withinLimit(ax) || !withinLimit(ay) || !withinLimit(az)) {
        if (count > 1)
            return fail(error, QStringLiteral("复制网格超出 ±2048 范围。"));
        return fail(error, QStringLiteral("灯位坐标超出 ±2048 范围。"));
    }
    return true;
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

QString AiLayoutSpec::toJson(QJsonDocument::JsonFormat format) const
{
    QJsonObject root;
    root.insert(QStringLiteral("version"), version);
    root.insert(QStringLiteral("title"), title);
    root.insert(QStringLiteral("description"), description);
    root.insert(QStringLiteral("replaceExisting"), replaceExisting);
    if (hasMatrixSize)
        root.insert(QStringLiteral("matrixSize"), ailayout::xyz(matrixSize.x, matrixSize.y, matrixSize.z));
    root.insert(QStringLiteral("universeStart"), universeStart);
    root.insert(QStringLiteral("channelStart"), channelStart);
    root.insert(QStringLiteral("rgbType"), ailayout::rgbTypeName(rgbType));
    if (hasOrigin)
        root.insert(QStringLiteral("origin"),
            ailayout::xyz(double(origin.x()), double(origin.y()), double(origin.z())));

    QJsonObject shape;
    shape.insert(QStringLiteral("type"), layoutShapeTypeName(type));
    const struct
    {
        const char* key;
        int value;
    } sizes[] = {{"sizeX", sizeX}, {"sizeY", sizeY}, {"sizeZ", sizeZ}, {"radius", radius},
        {"innerRadius", innerRadius}, {"points", points}};
    for (const auto& s : sizes)
        if (s.value > 0)
            shape.insert(QLatin1String(s.key), s.value);
    if (rotAngle != 0.0)
        shape.insert(QStringLiteral("rotAngle"), rotAngle);
    shape.insert(QStringLiteral("fill"), fill ? QStringLiteral("solid") : QStringLiteral("outline"));
    if (spacing > 1)
        shape.insert(QStringLiteral("spacing"), spacing);
    if (count > 1)
        shape.insert(QStringLiteral("count"), count);
    if (type == AiShapePoints && !lampPoints.isEmpty()) {
        QJsonArray list;
        for (const QVector3D& p : lampPoints)
            list.append(QJsonArray{double(p.x()), double(p.y()), double(p.z())});
        shape.insert(QStringLiteral("lampPoints"), list);
    }
    root.insert(QStringLiteral("shape"), shape);
    return QString::fromUtf8(QJsonDocument(root).toJson(format));
}

bool AiLayoutSpec::fromJson(const QString& text, QString* error)
{
    using ailayout::singleNumber;
    using ailayout::wholeNumber;
    // Sizes first: an oversized text or point list is refused before
    // anything is parsed or built.
    if (text.size() > ailayout::kMaxJsonChars)
        return ailayout::fail(error, QStringLiteral("布局 JSON 过大（超过 64 MiB）。"));
    if (ailayout::lampPointElements(text, ailayout::kMaxLampPoints) > ailayout::kMaxLampPoints)
        return ailayout::fail(error, QStringLiteral("lampPoints 不能超过 174080 个。"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return ailayout::fail(error, QStringLiteral("布局 JSON 无法解析：%1").arg(parseError.errorString()));
    const QJsonObject root = doc.object();

    version = wholeNumber(root.value(QStringLiteral("version")), 1);
    title = root.value(QStringLiteral("title")).toString();
    description = root.value(QStringLiteral("description")).toString();
    replaceExisting = root.value(QStringLiteral("replaceExisting")).toBool(false);
    const QJsonValue matrix = root.value(QStringLiteral("matrixSize"));
    if (matrix.isObject()) {
        const QJsonObject m = matrix.toObject();
        hasMatrixSize = true;
        matrixSize.x = wholeNumber(m.value(QStringLiteral("x")), 0);
        matrixSize.y = wholeNumber(m.value(QStringLiteral("y")), 0);
        matrixSize.z = wholeNumber(m.value(QStringLiteral("z")), 0);
    }
    universeStart = wholeNumber(root.value(QStringLiteral("universeStart")), 1);
    channelStart = wholeNumber(root.value(QStringLiteral("channelStart")), 1);
    if (root.contains(QStringLiteral("rgbType"))) {
        const QJsonValue v = root.value(QStringLiteral("rgbType"));
        rgbType = v.isString() ? layoutRgbTypeFromName(v.toString()) : wholeNumber(v, AiLayoutRGB);
    }
    const QJsonValue originValue = root.value(QStringLiteral("origin"));
    if (originValue.isObject()) {
        const QJsonObject o = originValue.toObject();
        origin = QVector3D(singleNumber(o.value(QStringLiteral("x")), 0), singleNumber(o.value(QStringLiteral("y")), 0),
            singleNumber(o.value(QStringLiteral("z")), 0));
        hasOrigin = true;
    }

    type = AiShapeInvalid;
    const QJsonValue shapeValue = root.value(QStringLiteral("shape"));
    if (shapeValue.isObject()) {
        const QJsonObject shape = shapeValue.toObject();
        const QJsonValue t = shape.value(QStringLiteral("type"));
        type = t.isString() ? layoutShapeTypeFromName(t.toString()) : int(AiShapeInvalid);
        sizeX = wholeNumber(shape.value(QStringLiteral("sizeX")), 0);
        sizeY = wholeNumber(shape.value(QStringLiteral("sizeY")), 0);
        sizeZ = wholeNumber(shape.value(QStringLiteral("sizeZ")), 0);
        radius = wholeNumber(shape.value(QStringLiteral("radius")), 0);
        innerRadius = wholeNumber(shape.value(QStringLiteral("innerRadius")), 0);
        points = wholeNumber(shape.value(QStringLiteral("points")), 5);
        const QJsonValue rot = shape.value(QStringLiteral("rotAngle"));
        rotAngle = rot.isDouble() ? rot.toDouble() : 0.0;
        fill = shape.value(QStringLiteral("fill")).toString() != QLatin1String("outline");
        spacing = wholeNumber(shape.value(QStringLiteral("spacing")), 1);
        count = qBound(1, wholeNumber(shape.value(QStringLiteral("count")), 1), 500);
        lampPoints.clear();
        const QJsonValue list = shape.value(QStringLiteral("lampPoints"));
        if (list.isArray()) {
            const QJsonArray items = list.toArray();
            for (const QJsonValue& item : items) {
                if (item.isArray()) {
                    const QJsonArray a = item.toArray();
                    if (a.size() < 2)
                        continue;
                    const float z = a.size() >= 3 ? singleNumber(a.at(2), 0) : 1.0f;
                    lampPoints.append(QVector3D(singleNumber(a.at(0), 0), singleNumber(a.at(1), 0), z));
                } else if (item.isObject()) {
                    const QJsonObject o = item.toObject();
                    lampPoints.append(QVector3D(singleNumber(o.value(QStringLiteral("x")), 0),
                        singleNumber(o.value(QStringLiteral("y")), 0), singleNumber(o.value(QStringLiteral("z")), 1)));
                }
            }
        }
    }
    return validate(error);
}

// ---------------------------------------------------------------------------
// Point generator
// ---------------------------------------------------------------------------

void layoutLinePoints(int x0, int y0, int x1, int y1, QVector<QVector3D>& out)
{
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x1 > x0 ? 1 : -1;
    const int sy = y1 > y0 ? 1 : -1;
    int err = dx - dy;
    int x = x0;
    int y = y0;
    for (;;) {
        out.append(QVector3D(float(x), float(y), 0.0f));
        if (x == x1 && y == y1)
            return;
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void layoutAddUniquePoint(QVector<QVector3D>& out, QSet<quint64>& seen, int x, int y, int z)
{
    const quint64 key = ailayout::cellKey(x, y, z);
    if (seen.contains(key))
        return;
    seen.insert(key);
    out.append(QVector3D(float(x), float(y), float(z)));
}

namespace ailayout {

// Adds the cells of a polyline through the vertices, closed.
void addClosedOutline(const QVector<QPoint>& vertices, QVector<QVector3D>& tmpl, QSet<quint64>& seen)
{
    QVector<QVector3D> cells;
    for (int j = 0; j < vertices.size(); ++j) {
        const QPoint a = vertices.at(j);
        const QPoint b = vertices.at((j + 1) % vertices.size());
        cells.clear();
        layoutLinePoints(a.x(), a.y(), b.x(), b.y(), cells);
        for (const QVector3D& c : qAsConst(cells))
            layoutAddUniquePoint(tmpl, seen, int(c.x()), int(c.y()), 0);
    }
}

void addCircleSweep(double r, double step, QVector<QVector3D>& tmpl, QSet<quint64>& seen)
{
    for (double t = 0; t < kAngleLimit; t += step)
        layoutAddUniquePoint(tmpl, seen, nearest(r * std::cos(t)), nearest(r * std::sin(t)), 0);
}

QVector<QVector3D> buildTemplate(const AiLayoutSpec& s)
{
    QVector<QVector3D> tmpl;
    QSet<quint64> seen;
    const int sp = s.spacing;
    switch (s.type) {
    case AiShapeRect:
    case AiShapeCube: {
        const int nx = s.sizeX;
        const int ny = s.sizeY;
        const int nz = s.type == AiShapeCube ? s.sizeZ : 1;
        tmpl.reserve(nx * ny * nz);
        for (int z = 0; z < nz; ++z)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nx; ++k) {
                    const bool face = k == 0 || k == nx - 1 || j == 0 || j == ny - 1 || z == 0 || z == nz - 1;
                    if (s.fill || face)
                        layoutAddUniquePoint(tmpl, seen, k * sp, j * sp, z);
                }
        break;
    }
    case AiShapeLine: {
        QVector<QVector3D> cells;
        layoutLinePoints(0, 0, s.sizeX - 1, s.sizeY - 1, cells);
        for (const QVector3D& c : qAsConst(cells))
            layoutAddUniquePoint(tmpl, seen, int(c.x()), int(c.y()), 0);
        break;
    }
    case AiShapeCircle:
    case AiShapeRing: {
        const double r = s.radius;
        const double step = r > 1 ? 1.0 / r : 1.0;
        addCircleSweep(r, step, tmpl, seen);
        if (s.type == AiShapeRing && s.innerRadius >= 1) {
            const double ri = s.innerRadius;
            addCircleSweep(ri, qMax(ri > 1 ? 1.0 / ri : 1.0, step), tmpl, seen);
        }
        break;
    }
    case AiShapeStar: {
        const int n = s.points;
        const double outer = s.radius;
        const double inner = s.innerRadius >= 1 ? double(s.innerRadius) : qMax(0.4 * outer, 1.0);
        const double rot = s.rotAngle * M_PI / 180.0;
        QVector<QPoint> vertices;
        for (int j = 0; j < 2 * n; ++j) {
            const double rr = j % 2 == 0 ? outer : inner;
            const double theta = j * M_PI / n - M_PI / 2 + rot;
            vertices.append(QPoint(nearest(rr * std::cos(theta)), nearest(rr * std::sin(theta))));
        }
        addClosedOutline(vertices, tmpl, seen);
        break;
    }
    case AiShapeHeart: {
        const double scale = s.radius * 0.0625;
        QVector<QPoint> vertices;
        double t = 0;
        for (int i = 0; i < 158; ++i) {
            const double st = std::sin(t);
            const double hx = 16 * st * st * st * scale;
            const double hy = -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t)) * scale;
            vertices.append(QPoint(nearest(hx), nearest(hy)));
            t += 0.04;
        }
        addClosedOutline(vertices, tmpl, seen);
        break;
    }
    case AiShapeSpiral: {
        const int turns = s.points > 0 ? s.points : 1;
        const double r = s.radius;
        int m = 2 * nearest(r);
        if (m < 16)
            m = 16;
        const int n = m * turns;
        const double total = 2 * M_PI * turns;
        for (int i = 0; i <= n; ++i) {
            const double theta = i * total / n;
            const double rho = r * theta / total;
            layoutAddUniquePoint(tmpl, seen, nearest(rho * std::cos(theta)), nearest(rho * std::sin(theta)), 0);
        }
        break;
    }
    case AiShapePoints:
        for (const QVector3D& p : s.lampPoints)
            layoutAddUniquePoint(tmpl, seen, nearestSingle(p.x()), nearestSingle(p.y()), nearestSingle(p.z()));
        break;
    default:
        break;
    }
    return tmpl;
}

} // namespace ailayout

bool AiLayoutSpec::generateLampPoints(QVector<QVector3D>* out, QString* error) const
{
    using namespace ailayout;
    if (!out)
        return false;
    out->clear();
    QString why;
    if (!validate(&why))
        return fail(error, why);
    if (type < AiShapeRect || type > AiShapePoints)
        return fail(error, QStringLiteral("未识别的形状类型。"));

    const QVector<QVector3D> tmpl = buildTemplate(*this);
    const int ox = nearestSingle(origin.x());
    const int oy = nearestSingle(origin.y());
    const int oz = nearestSingle(origin.z());
    QSet<quint64> seen;
    if (count <= 1) {
        out->reserve(tmpl.size());
        for (const QVector3D& p : tmpl)
            layoutAddUniquePoint(*out, seen, ox + int(p.x()), oy + int(p.y()), oz + int(p.z()));
        return true;
    }
    const Grid g = copiesGrid(*this);
    out->reserve(tmpl.size() * count);
    for (int c = 0; c < count; ++c) {
        const int col = c % g.cols;
        const int row = c / g.cols;
        const int dx = nearest(col * (g.w + g.gap) + g.x0);
        const int dy = nearest(row * (g.h + g.gap) + g.y0);
        for (const QVector3D& p : tmpl)
            layoutAddUniquePoint(*out, seen, ox + int(p.x()) + dx, oy + int(p.y()) + dy, oz + int(p.z()));
    }
    return true;
}
