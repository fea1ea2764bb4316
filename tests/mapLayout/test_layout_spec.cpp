// Layout descriptions: validation, the JSON form, the point generator and
// the free-text description parser.

#include "LayoutTestSupport.h"

#include "AiLayoutSpec.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>
#include <limits>
#include "WorkClock.h"

using layout_test::makeLayout;

namespace {

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

struct Cell
{
    int x, y, z;
    bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
};

std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "(" << c.x << ", " << c.y << ", " << c.z << ")";
}

std::vector<Cell> cellsOf(const QVector<QVector3D>& points)
{
    std::vector<Cell> out;
    for (const QVector3D& p : points)
        out.push_back({int(p.x()), int(p.y()), int(p.z())});
    return out;
}

std::vector<Cell> generate(const AiLayoutSpec& spec)
{
    QVector<QVector3D> points;
    QString error;
    EXPECT_TRUE(spec.generateLampPoints(&points, &error)) << error.toStdString();
    return cellsOf(points);
}

AiLayoutSpec shape(int type)
{
    AiLayoutSpec s;
    s.type = type;
    return s;
}

} // namespace

// --- validation --------------------------------------------------------------

struct ValidationCase
{
    const char* name;
    std::function<void(AiLayoutSpec&)> edit;
    const char* message; // null: valid
};

class SpecValidation : public ::testing::TestWithParam<ValidationCase>
{
};

TEST_P(SpecValidation, FirstFailingRuleGivesItsMessage)
{
    const ValidationCase& c = GetParam();
    AiLayoutSpec spec = shape(AiShapeRect);
    spec.sizeX = 3;
    spec.sizeY = 3;
    c.edit(spec);
    QString error = QStringLiteral("untouched");
    const bool ok = spec.validate(&error);
    if (!c.message) {
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(error, QStringLiteral("untouched"));
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, u8(c.message));
    }
    EXPECT_EQ(spec.validate(nullptr), ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecValidation,
    ::testing::Values(
        ValidationCase{"Valid", [](AiLayoutSpec&) {}, nullptr},
        ValidationCase{"NoShape", [](AiLayoutSpec& s) { s.type = 0; }, "未识别的形状类型。"},
        ValidationCase{"ShapeAboveNine", [](AiLayoutSpec& s) { s.type = 10; }, "未识别的形状类型。"},
        ValidationCase{"ShapeFirstOfAll", [](AiLayoutSpec& s) { s.type = 0; s.universeStart = 0; },
            "未识别的形状类型。"},
        ValidationCase{"Universe1025", [](AiLayoutSpec& s) { s.universeStart = 1025; }, nullptr},
        ValidationCase{"Universe0", [](AiLayoutSpec& s) { s.universeStart = 0; }, "universeStart 超出范围（1..1025）。"},
        ValidationCase{"Universe1026", [](AiLayoutSpec& s) { s.universeStart = 1026; },
            "universeStart 超出范围（1..1025）。"},
        ValidationCase{"Channel513", [](AiLayoutSpec& s) { s.channelStart = 513; }, "channelStart 超出范围（1..512）。"},
        ValidationCase{"RgbType4", [](AiLayoutSpec& s) { s.rgbType = 4; }, "rgbType 无效。"},
        ValidationCase{"MatrixZero", [](AiLayoutSpec& s) { s.hasMatrixSize = true; s.matrixSize = {5, 0, 1}; },
            "matrixSize 必须为正数。"},
        ValidationCase{"MatrixIgnoredWhenNotGiven", [](AiLayoutSpec& s) { s.matrixSize = {0, 0, 0}; }, nullptr},
        ValidationCase{"Spacing0", [](AiLayoutSpec& s) { s.spacing = 0; }, "spacing 必须 ≥1。"},
        ValidationCase{"Count501", [](AiLayoutSpec& s) { s.count = 501; }, "count（数量）必须在 1..500 内。"},
        ValidationCase{"RectSize", [](AiLayoutSpec& s) { s.sizeY = 0; }, "矩形尺寸 sizeX/sizeY 必须 ≥1。"},
        ValidationCase{"CubeSize", [](AiLayoutSpec& s) { s.type = AiShapeCube; s.sizeZ = 0; },
            "立方体尺寸 sizeX/sizeY/sizeZ 必须 ≥1。"},
        ValidationCase{"LineSize", [](AiLayoutSpec& s) { s.type = AiShapeLine; s.sizeX = 0; },
            "直线长度 sizeX/sizeY 必须 ≥1。"},
        ValidationCase{"CircleRadius", [](AiLayoutSpec& s) { s.type = AiShapeCircle; }, "半径 radius 必须 ≥1。"},
        ValidationCase{"CircleIgnoresSizes",
            [](AiLayoutSpec& s) { s.type = AiShapeCircle; s.radius = 2; s.sizeX = -3; }, nullptr},
        ValidationCase{"RingRadius", [](AiLayoutSpec& s) { s.type = AiShapeRing; }, "圆环外径 radius 必须 ≥1。"},
        ValidationCase{"RingInnerEqualsOuter",
            [](AiLayoutSpec& s) { s.type = AiShapeRing; s.radius = 4; s.innerRadius = 4; },
            "圆环内径 innerRadius 应在 [0, radius) 内。"},
        ValidationCase{"StarRadius", [](AiLayoutSpec& s) { s.type = AiShapeStar; }, "星形外半径 radius 必须 ≥1。"},
        ValidationCase{"StarPointsBeforeInner",
            [](AiLayoutSpec& s) { s.type = AiShapeStar; s.radius = 5; s.points = 2; s.innerRadius = 9; },
            "星形角数 points 必须 ≥3。"},
        ValidationCase{"StarInner",
            [](AiLayoutSpec& s) { s.type = AiShapeStar; s.radius = 5; s.innerRadius = -1; },
            "星形内半径 innerRadius 应在 [0, radius) 内。"},
        ValidationCase{"PointsEmpty", [](AiLayoutSpec& s) { s.type = AiShapePoints; },
            "points 形状需要 lampPoints 列表。"},
        // Bounds for outside input: sizes, loops and keys stay small.
        ValidationCase{"Spacing501", [](AiLayoutSpec& s) { s.spacing = 501; }, "spacing 不能超过 500。"},
        ValidationCase{"RectTooLarge", [](AiLayoutSpec& s) { s.sizeX = 501; }, "矩形尺寸 sizeX/sizeY 不能超过 500。"},
        ValidationCase{"CubeTooLarge",
            [](AiLayoutSpec& s) { s.type = AiShapeCube; s.sizeZ = 2147483647; },
            "立方体尺寸 sizeX/sizeY/sizeZ 不能超过 500。"},
        ValidationCase{"CubeTooManyCells",
            [](AiLayoutSpec& s) { s.type = AiShapeCube; s.sizeX = s.sizeY = s.sizeZ = 500; },
            "灯位数量不能超过 1000000 个。"},
        ValidationCase{"RadiusTooLarge", [](AiLayoutSpec& s) { s.type = AiShapeHeart; s.radius = 501; },
            "半径 radius 不能超过 500。"},
        ValidationCase{"StarTips", [](AiLayoutSpec& s) { s.type = AiShapeStar; s.radius = 5; s.points = 100000; },
            "星形角数 points 不能超过 500。"},
        ValidationCase{"SpiralTurns",
            [](AiLayoutSpec& s) { s.type = AiShapeSpiral; s.radius = 5; s.points = 1000000000; },
            "螺旋圈数 points 不能超过 500。"},
        ValidationCase{"NanOrigin",
            [](AiLayoutSpec& s) { s.origin.setX(std::numeric_limits<float>::quiet_NaN()); },
            "origin 坐标必须为 ±2048 内的有限数。"},
        ValidationCase{"FarOrigin", [](AiLayoutSpec& s) { s.origin.setY(-3000); },
            "origin 坐标必须为 ±2048 内的有限数。"},
        ValidationCase{"ShapeLeavesTheRange", [](AiLayoutSpec& s) { s.origin = QVector3D(2047, 0, 0); },
            "灯位坐标超出 ±2048 范围。"},
        ValidationCase{"FarLampPoint",
            [](AiLayoutSpec& s) { s.type = AiShapePoints; s.lampPoints = {QVector3D(0, 0, 0), QVector3D(5000, 0, 0)}; },
            "lampPoints 坐标必须为 ±2048 内的有限数。"},
        ValidationCase{"TooManyLampPoints",
            [](AiLayoutSpec& s) { s.type = AiShapePoints; s.lampPoints.fill(QVector3D(1, 1, 1), 174081); },
            "lampPoints 不能超过 174080 个。"},
        ValidationCase{"CopiesGridLeavesTheRange",
            [](AiLayoutSpec& s) { s.type = AiShapeCircle; s.radius = 100; s.count = 500; },
            "复制网格超出 ±2048 范围。"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

// --- names and JSON ----------------------------------------------------------

TEST(SpecNames, TablesAndFallbacks)
{
    EXPECT_EQ(layoutShapeTypeFromName(QStringLiteral("  Square ")), int(AiShapeRect));
    EXPECT_EQ(layoutShapeTypeFromName(QStringLiteral("cuboid")), int(AiShapeCube));
    EXPECT_EQ(layoutShapeTypeFromName(QStringLiteral("custom")), int(AiShapePoints));
    EXPECT_EQ(layoutShapeTypeFromName(QStringLiteral("invalid")), 0);
    EXPECT_EQ(layoutShapeTypeFromName(QStringLiteral("triangle")), 0);
    EXPECT_EQ(layoutShapeTypeName(AiShapeSpiral), QStringLiteral("spiral"));
    EXPECT_EQ(layoutShapeTypeName(0), QStringLiteral("invalid"));
    EXPECT_EQ(layoutShapeTypeName(12), QStringLiteral("invalid"));
    EXPECT_EQ(layoutRgbTypeFromName(QStringLiteral(" rg ")), int(AiLayoutRG));
    EXPECT_EQ(layoutRgbTypeFromName(QStringLiteral("r")), int(AiLayoutR));
    EXPECT_EQ(layoutRgbTypeFromName(QStringLiteral("rgbw")), int(AiLayoutRGBW));
    EXPECT_EQ(layoutRgbTypeFromName(QStringLiteral("GRB")), int(AiLayoutRGB));
    EXPECT_EQ(layoutRgbTypeFromName(QString()), int(AiLayoutRGB));
    const char* const display[] = {"未识别", "矩形", "立方体", "直线", "圆", "圆环", "星形", "心形", "螺旋", "自定义点阵",
        "未识别"};
    for (int t = 0; t <= 10; ++t)
        EXPECT_EQ(shape(t).shapeDisplayName(), u8(display[t])) << t;
}

struct JsonCase
{
    const char* name;
    const char* json;
    const char* message; // null: valid
    std::function<void(const AiLayoutSpec&)> check;
};

class SpecJson : public ::testing::TestWithParam<JsonCase>
{
};

TEST_P(SpecJson, ReadsAndValidates)
{
    const JsonCase& c = GetParam();
    AiLayoutSpec spec;
    QString error;
    const bool ok = spec.fromJson(u8(c.json), &error);
    if (c.message) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, u8(c.message));
    } else {
        EXPECT_TRUE(ok) << error.toStdString();
    }
    if (c.check)
        c.check(spec);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecJson,
    ::testing::Values(
        JsonCase{"NumberType", R"({"shape":{"type":4,"radius":3}})", "未识别的形状类型。", {}},
        JsonCase{"TypeWithBlanksAndCapitals", R"({"shape":{"type":" Square ","sizeX":2,"sizeY":2}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.type, int(AiShapeRect)); }},
        JsonCase{"TopLevelArray", R"([1, 2])", "布局 JSON 无法解析：no error occurred", {}},
        JsonCase{"CountClamped", R"({"shape":{"type":"rect","sizeX":2,"sizeY":2,"count":800}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.count, 500); }},
        JsonCase{"CountZero", R"({"shape":{"type":"rect","sizeX":2,"sizeY":2,"count":0}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.count, 1); }},
        JsonCase{"FractionalSize", R"({"shape":{"type":"rect","sizeX":3.5,"sizeY":2}})",
            "矩形尺寸 sizeX/sizeY 必须 ≥1。", [](const AiLayoutSpec& s) { EXPECT_EQ(s.sizeX, 0); }},
        JsonCase{"StringSize", R"({"shape":{"type":"rect","sizeX":"3","sizeY":2}})", "矩形尺寸 sizeX/sizeY 必须 ≥1。", {}},
        JsonCase{"HugeSize", R"({"shape":{"type":"rect","sizeX":1e12,"sizeY":2}})",
            "矩形尺寸 sizeX/sizeY 不能超过 500。", {}},
        JsonCase{"FillCapitalIsSolid", R"({"shape":{"type":"rect","sizeX":2,"sizeY":2,"fill":"Outline"}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_TRUE(s.fill); }},
        JsonCase{"FillOutline", R"({"shape":{"type":"rect","sizeX":2,"sizeY":2,"fill":"outline"}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_FALSE(s.fill); }},
        JsonCase{"RgbOtherOrder", R"({"rgbType":"GRB","shape":{"type":"line","sizeX":2,"sizeY":1}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.rgbType, int(AiLayoutRGB)); }},
        JsonCase{"RgbNumber7", R"({"rgbType":7,"shape":{"type":"line","sizeX":2,"sizeY":1}})", "rgbType 无效。",
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.rgbType, 7); }},
        JsonCase{"RgbNumber1", R"({"rgbType":1,"shape":{"type":"line","sizeX":2,"sizeY":1}})", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.rgbType, int(AiLayoutRG)); }},
        JsonCase{"DefaultsKept", R"({"shape":{"type":"line","sizeX":2,"sizeY":1}})", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.rgbType, int(AiLayoutRGB));
                EXPECT_FALSE(s.hasOrigin);
                EXPECT_FALSE(s.hasMatrixSize);
                EXPECT_EQ(s.points, 5);
            }},
        JsonCase{"LampPointForms",
            R"({"shape":{"type":"points","lampPoints":[[7],[3,4],{"x":2},"x",[1,"a",2,9]]}})", nullptr,
            [](const AiLayoutSpec& s) {
                ASSERT_EQ(s.lampPoints.size(), 3);
                EXPECT_EQ(s.lampPoints.at(0), QVector3D(3, 4, 1));
                EXPECT_EQ(s.lampPoints.at(1), QVector3D(2, 0, 1));
                EXPECT_EQ(s.lampPoints.at(2), QVector3D(1, 0, 2));
            }},
        JsonCase{"OnlySkippedLampPoints", R"({"shape":{"type":"points","lampPoints":[[1],5,null]}})",
            "points 形状需要 lampPoints 列表。", {}},
        JsonCase{"Universe1026", R"({"universeStart":1026,"shape":{"type":"line","sizeX":2,"sizeY":1}})",
            "universeStart 超出范围（1..1025）。", {}},
        JsonCase{"OriginAndMatrix",
            R"({"origin":{"x":1.5,"y":-2},"matrixSize":{"x":10,"y":20,"z":2.5},"shape":{"type":"circle","radius":2}})",
            "matrixSize 必须为正数。",
            [](const AiLayoutSpec& s) {
                EXPECT_TRUE(s.hasOrigin);
                EXPECT_EQ(s.origin, QVector3D(1.5f, -2, 0));
                EXPECT_TRUE(s.hasMatrixSize);
                EXPECT_EQ(s.matrixSize.y, 20);
                EXPECT_EQ(s.matrixSize.z, 0);
            }}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

TEST(SpecJson, ParseFailureLeavesTheRecord)
{
    AiLayoutSpec spec = shape(AiShapeCircle);
    spec.radius = 7;
    QString error;
    EXPECT_FALSE(spec.fromJson(QStringLiteral("{\"shape\": "), &error));
    EXPECT_TRUE(error.startsWith(u8("布局 JSON 无法解析："))) << error.toStdString();
    EXPECT_GT(error.size(), u8("布局 JSON 无法解析：").size());
    EXPECT_EQ(spec.radius, 7);
    EXPECT_EQ(spec.type, int(AiShapeCircle));
}

// Oversized texts are refused from their counts, before anything is parsed
// or built; the record stays as it was.
TEST(SpecJson, OversizedPointListsAreRefusedFirst)
{
    auto points = [](const char* key, int n, const char* item) {
        QString list;
        list.reserve(n * 9);
        for (int i = 0; i < n; ++i)
            list += (i ? QStringLiteral(",") : QString()) + QLatin1String(item);
        return QStringLiteral("{\"shape\":{\"type\":\"points\",\"%1\":[%2]}}").arg(QLatin1String(key), list);
    };
    const QString refused = u8("lampPoints 不能超过 174080 个。");
    const struct
    {
        const char* name;
        QString json;
        QString message; // empty: read
    } cases[] = {
        {"million points", points("lampPoints", 1000000, "[1,2,1]"), refused},
        {"one above the limit, as objects", points("lampPoints", 174081, "{\"x\":1}"), refused},
        {"escaped key", points("\\u006campPoints", 174081, "[1,2]"), refused},
        // The list is read whatever the shape, so it counts for every shape.
        {"ignored by a rect",
            QStringLiteral("{\"shape\":{\"type\":\"rect\",\"sizeX\":1,\"sizeY\":1,\"lampPoints\":[%1[0,0]]}}")
                .arg(QStringLiteral("[0,0],").repeated(174080)),
            refused},
        // Other arrays, nested deeper or under other keys, are not the list.
        {"other keys", QStringLiteral("{\"extra\":[%1 0],\"shape\":{\"type\":\"points\",\"lampPoints\":[[1,2,\"]\"],[3,4]],"
                                      "\"more\":{\"lampPoints\":[%1 0]}}}")
                           .arg(QStringLiteral("0,").repeated(200000)),
            QString()},
        {"huge text", QStringLiteral("{\"title\":\"%1\"}").arg(QString(64 * 1024 * 1024, QLatin1Char('a'))),
            u8("布局 JSON 过大（超过 64 MiB）。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AiLayoutSpec spec = shape(AiShapeCircle);
        spec.radius = 7;
        QString error;
        testing_env::WorkClock clock;
        clock.start();
        const bool ok = spec.fromJson(c.json, &error);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(spec.lampPoints.size(), 2);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(spec.type, int(AiShapeCircle));
        EXPECT_EQ(spec.radius, 7);
        EXPECT_TRUE(spec.lampPoints.isEmpty());
        EXPECT_TRUE(clock.within(5000)); // the refusal is a scan, not a parse
    }
}

TEST(SpecJson, WriterLeavesDefaultsOutAndReadsBack)
{
    AiLayoutSpec star = shape(AiShapeStar);
    star.title = QStringLiteral("t");
    star.radius = 6;
    star.points = 7;
    star.innerRadius = 2;
    star.rotAngle = 12.5;
    star.fill = false;
    star.hasOrigin = true;
    star.origin = QVector3D(0.1f, 2, 3);
    star.rgbType = AiLayoutRGBW;
    const QString text = star.toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains(QStringLiteral("\"fill\":\"outline\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"rgbType\":\"RGBW\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("spacing")));
    EXPECT_FALSE(text.contains(QStringLiteral("count")));
    EXPECT_FALSE(text.contains(QStringLiteral("matrixSize")));
    EXPECT_FALSE(text.contains(QStringLiteral("sizeX")));
    // Keys come out sorted.
    EXPECT_LT(text.indexOf(QStringLiteral("\"channelStart\"")), text.indexOf(QStringLiteral("\"description\"")));

    AiLayoutSpec back;
    QString error;
    ASSERT_TRUE(back.fromJson(text, &error)) << error.toStdString();
    EXPECT_EQ(back.type, star.type);
    EXPECT_EQ(back.radius, 6);
    EXPECT_EQ(back.points, 7);
    EXPECT_EQ(back.innerRadius, 2);
    EXPECT_DOUBLE_EQ(back.rotAngle, 12.5);
    EXPECT_FALSE(back.fill);
    EXPECT_EQ(back.origin, star.origin);
    EXPECT_EQ(back.rgbType, int(AiLayoutRGBW));
    EXPECT_EQ(back.title, QStringLiteral("t"));

    AiLayoutSpec circle = shape(AiShapeCircle);
    circle.radius = 3;
    circle.points = 0;
    AiLayoutSpec fresh;
    ASSERT_TRUE(fresh.fromJson(circle.toJson(), &error));
    EXPECT_EQ(fresh.points, 5);
    EXPECT_FALSE(fresh.hasOrigin);
    // Without "origin" a record keeps the origin it had.
    ASSERT_TRUE(back.fromJson(circle.toJson(), &error));
    EXPECT_TRUE(back.hasOrigin);

    AiLayoutSpec pts = shape(AiShapePoints);
    pts.lampPoints = {QVector3D(1.25f, 2, 3)};
    pts.count = 3;
    pts.spacing = 2;
    ASSERT_TRUE(back.fromJson(pts.toJson(), &error)) << error.toStdString();
    EXPECT_EQ(back.lampPoints, pts.lampPoints);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.spacing, 2);

    EXPECT_TRUE(shape(0).toJson().contains(QStringLiteral("\"invalid\"")));
    EXPECT_FALSE(back.fromJson(shape(0).toJson(), &error));
    EXPECT_EQ(error, u8("未识别的形状类型。"));
}

// --- point generator --------------------------------------------------------

TEST(LayoutPoints, LineCellsInEveryDirection)
{
    QVector<QVector3D> out;
    layoutLinePoints(0, 0, 3, 2, out);
    EXPECT_EQ(cellsOf(out), (std::vector<Cell>{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 2, 0}}));
    out.clear();
    layoutLinePoints(2, 1, -1, 1, out);
    EXPECT_EQ(cellsOf(out), (std::vector<Cell>{{2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}}));
    out.clear();
    layoutLinePoints(5, 5, 5, 5, out);
    EXPECT_EQ(cellsOf(out), (std::vector<Cell>{{5, 5, 0}}));
}

TEST(LayoutPoints, ExamplesOfEveryShape)
{
    AiLayoutSpec c1 = shape(AiShapeCircle);
    c1.radius = 1;
    EXPECT_EQ(generate(c1), (std::vector<Cell>{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}}));
    AiLayoutSpec c = shape(AiShapeCircle);
    c.radius = 2;
    EXPECT_EQ(generate(c).size(), 13u);
    c.radius = 10;
    EXPECT_EQ(generate(c).size(), 58u);

    AiLayoutSpec ring = shape(AiShapeRing);
    ring.radius = 5;
    ring.innerRadius = 3;
    EXPECT_EQ(generate(ring).size(), 47u);
    ring.innerRadius = 0;
    c.radius = 5;
    EXPECT_EQ(generate(ring), generate(c));

    AiLayoutSpec star = shape(AiShapeStar);
    star.radius = 5;
    const std::vector<Cell> starCells = generate(star);
    EXPECT_EQ(starCells.size(), 31u);
    EXPECT_EQ(starCells.front(), (Cell{0, -5, 0}));
    for (const Cell v : {Cell{0, -5, 0}, Cell{1, -2, 0}, Cell{5, -2, 0}, Cell{2, 1, 0}, Cell{3, 4, 0}, Cell{0, 2, 0},
             Cell{-3, 4, 0}, Cell{-2, 1, 0}, Cell{-5, -2, 0}, Cell{-1, -2, 0}})
        EXPECT_NE(std::find(starCells.begin(), starCells.end(), v), starCells.end()) << v;

    AiLayoutSpec heart = shape(AiShapeHeart);
    heart.radius = 16;
    EXPECT_EQ(generate(heart).size(), 99u);

    AiLayoutSpec spiral = shape(AiShapeSpiral);
    spiral.radius = 8;
    spiral.points = 1;
    const std::vector<Cell> sp = generate(spiral);
    ASSERT_EQ(sp.size(), 15u);
    EXPECT_EQ(std::vector<Cell>(sp.begin(), sp.begin() + 6),
        (std::vector<Cell>{{0, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 2, 0}, {-2, 2, 0}, {-3, 1, 0}}));

    AiLayoutSpec line = shape(AiShapeLine);
    line.sizeX = 4;
    line.sizeY = 3;
    line.spacing = 3; // not used by lines
    EXPECT_EQ(generate(line), (std::vector<Cell>{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 2, 0}}));
    line.sizeX = 5;
    line.sizeY = 1;
    EXPECT_EQ(generate(line), (std::vector<Cell>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));

    AiLayoutSpec rect = shape(AiShapeRect);
    rect.sizeX = 3;
    rect.sizeY = 2;
    rect.spacing = 2;
    rect.fill = false;
    EXPECT_EQ(generate(rect), (std::vector<Cell>{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {0, 2, 0}, {2, 2, 0}, {4, 2, 0}}));

    AiLayoutSpec cube = shape(AiShapeCube);
    cube.sizeX = cube.sizeY = cube.sizeZ = 3;
    cube.fill = false;
    EXPECT_EQ(generate(cube).size(), 26u);
    cube.fill = true;
    EXPECT_EQ(generate(cube).size(), 27u);

    AiLayoutSpec points = shape(AiShapePoints);
    points.lampPoints = {QVector3D(0.5f, 0.5f, 1), QVector3D(1.4f, 0.6f, 1), QVector3D(-0.5f, -1.5f, 0)};
    points.origin = QVector3D(10, 10, 0);
    points.hasOrigin = true;
    EXPECT_EQ(generate(points), (std::vector<Cell>{{11, 11, 1}, {10, 9, 0}}));
}

TEST(LayoutPoints, CopiesFormAGrid)
{
    AiLayoutSpec rect = shape(AiShapeRect);
    rect.sizeX = rect.sizeY = 2;
    rect.count = 4;
    const std::vector<Cell> cells = generate(rect);
    ASSERT_EQ(cells.size(), 16u);
    EXPECT_EQ(cells.front(), (Cell{-2, -2, 0}));
    for (const Cell& cell : cells) {
        EXPECT_NE(cell.x, 0);
        EXPECT_NE(cell.y, 0);
        EXPECT_GE(cell.x, -2);
        EXPECT_LE(cell.x, 2);
        EXPECT_GE(cell.y, -2);
        EXPECT_LE(cell.y, 2);
    }
}

TEST(LayoutPoints, RefusalsLeaveTheListEmpty)
{
    AiLayoutSpec bad = shape(AiShapeRect);
    bad.sizeX = bad.sizeY = 2;
    bad.count = 0;
    QVector<QVector3D> out{QVector3D(1, 1, 1)};
    QString error;
    EXPECT_FALSE(bad.generateLampPoints(&out, &error));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(error, u8("count（数量）必须在 1..500 内。"));

    error = QStringLiteral("untouched");
    bad.count = 1;
    EXPECT_FALSE(bad.generateLampPoints(nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
}

// --- free-text descriptions -------------------------------------------------

struct DescriptionCase
{
    const char* name;
    int x, y, z; // matrix
    const char* text;
    const char* message; // null: parsed
    std::function<void(const AiLayoutSpec&)> check;
};

class LayoutDescriptionText : public ::testing::TestWithParam<DescriptionCase>
{
};

TEST_P(LayoutDescriptionText, Parses)
{
    const DescriptionCase& c = GetParam();
    auto layout = makeLayout();
    ASSERT_TRUE(layout->ResizeMatrix(c.x, c.y, c.z));
    AiLayoutSpec spec;
    spec.title = QStringLiteral("kept on failure");
    QString error;
    const bool ok = layout->parseLayoutDescription(u8(c.text), &spec, &error);
    if (c.message) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, u8(c.message));
        EXPECT_EQ(spec.title, QStringLiteral("kept on failure"));
    } else {
        ASSERT_TRUE(ok) << error.toStdString();
        EXPECT_TRUE(spec.title.isEmpty());
        c.check(spec);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutDescriptionText,
    ::testing::Values(
        DescriptionCase{"Size", 100, 100, 1, "10x10", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.type, int(AiShapeRect));
                EXPECT_EQ(s.sizeX, 10);
                EXPECT_EQ(s.sizeZ, 1);
            }},
        DescriptionCase{"CubeSize", 100, 100, 1, "10x10x3", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.type, int(AiShapeCube));
                EXPECT_EQ(s.sizeZ, 3);
            }},
        DescriptionCase{"OneLayerStaysRect", 100, 100, 1, "10*10×1", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.type, int(AiShapeRect)); }},
        DescriptionCase{"RowsAndColumnsOnly", 100, 100, 1, "8行12列", "未识别的形状类型。", {}},
        DescriptionCase{"RectFromMatrix", 64, 32, 1, "矩形", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.sizeX, 64);
                EXPECT_EQ(s.sizeY, 32);
                EXPECT_EQ(s.sizeZ, 1);
            }},
        DescriptionCase{"StarBigMatrix", 100, 100, 1, "五角星", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.type, int(AiShapeStar));
                EXPECT_EQ(s.points, 5);
                EXPECT_EQ(s.radius, 25);
            }},
        DescriptionCase{"StarSmallMatrix", 16, 16, 1, "五角星", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.radius, 4); }},
        DescriptionCase{"BareCircleCharIsNoShape", 100, 100, 1, "圆 5x5", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.type, int(AiShapeRect)); }},
        DescriptionCase{"OutlineReadsAsLine", 100, 100, 1, "矩形 outline", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.type, int(AiShapeLine));
                EXPECT_FALSE(s.fill);
                EXPECT_EQ(s.sizeX, 20);
                EXPECT_EQ(s.sizeY, 1);
            }},
        DescriptionCase{"CubeOutlineReadsAsLine", 100, 100, 1, "立方体 outline", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.type, int(AiShapeLine)); }},
        DescriptionCase{"GenerateSetsReplace", 100, 100, 1, "生成 5x5", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_TRUE(s.replaceExisting); }},
        DescriptionCase{"Diameter3", 100, 100, 1, "心形 直径 3", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.radius, 1); }},
        DescriptionCase{"CircleOutline", 100, 100, 1, "圆形 outline", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.type, int(AiShapeCircle)); }},
        DescriptionCase{"LayoutOneSetsReplace", 100, 100, 1, "布局一个心形", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_TRUE(s.replaceExisting); }},
        DescriptionCase{"UniverseBeforeWord", 100, 100, 1, "五角星 从10个univ开始", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.universeStart, 10); }},
        DescriptionCase{"UniverseWordFirstIsNotRead", 100, 100, 1, "五角星 univ 10", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.universeStart, 1); }},
        DescriptionCase{"LowerU", 100, 100, 1, "10u", "未识别出可生成的布局要素（尺寸/形状/univ 等）。", {}},
        DescriptionCase{"UpperUWithoutShape", 100, 100, 1, "10U", "未识别的形状类型。", {}},
        DescriptionCase{"Diameter7", 100, 100, 1, "圆形 直径 7", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.radius, 3); }},
        DescriptionCase{"Diameter2", 100, 100, 1, "圆形 直径 2", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.radius, 1); }},
        DescriptionCase{"DiameterOverridesRadius", 100, 100, 1, "圆形 半径 6，直径 20", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.radius, 10); }},
        DescriptionCase{"Spacing0", 100, 100, 1, "5x5 间距 0", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.spacing, 1); }},
        DescriptionCase{"Copies", 100, 100, 1, "10个爱心", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.type, int(AiShapeHeart));
                EXPECT_EQ(s.count, 10);
            }},
        DescriptionCase{"CopiesClamped", 100, 100, 1, "800个爱心", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.count, 500); }},
        DescriptionCase{"Centre", 100, 100, 1, "圆形 中心（20，30）", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_TRUE(s.hasOrigin);
                EXPECT_EQ(s.origin, QVector3D(20, 30, 1));
            }},
        DescriptionCase{"CentreAlone", 100, 100, 1, "中心(20,30)", "未识别出可生成的布局要素（尺寸/形状/univ 等）。", {}},
        DescriptionCase{"RgbwWins", 100, 100, 1, "5x5 rgb RGBW", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.rgbType, int(AiLayoutRGBW)); }},
        DescriptionCase{"ChannelAndSpiral", 100, 100, 1, "螺旋 第7通道", nullptr,
            [](const AiLayoutSpec& s) {
                EXPECT_EQ(s.channelStart, 7);
                EXPECT_EQ(s.points, 5);
                EXPECT_EQ(s.radius, 25);
            }},
        DescriptionCase{"HugeNumberReadsAsZero", 100, 100, 1, "99999999999x5", nullptr,
            [](const AiLayoutSpec& s) { EXPECT_EQ(s.sizeX, 100); }},
        DescriptionCase{"Blanks", 100, 100, 1, "   ", "请输入布局描述。", {}}),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) { return std::string(info.param.name); });

TEST(LayoutDescriptionText, NoOutputRecord)
{
    auto layout = makeLayout();
    QString error = QStringLiteral("untouched");
    EXPECT_FALSE(layout->parseLayoutDescription(QStringLiteral("10x10"), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
}
