// The RItem element of an effect layer: exact output, round trip, the limits
// the reader applies, and broken or hostile input.
#include "EffectTestSupport.h"
#include "IEffect.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>
#include <memory>

namespace {

// A pixel effect with one child element of its own, the way concrete effects
// extend the shared part.
class SpeedEffect : public IRender
{
public:
    QString* WriteSettingOut(QXmlStreamWriter* w) override
    {
        if (!w)
            return new QString(QStringLiteral("SpeedEffect::WriteSettingOut(): xml_w is nullptr"));
        delete IRender::WriteSettingOut(w);
        w->writeTextElement(QStringLiteral("Speed"), QString::number(ownSpeed));
        w->writeEndElement();
        return nullptr;
    }
    int ownSpeed = 0;
};

QString writeLayer(IEffect& e, QString* status = nullptr)
{
    QString out;
    QXmlStreamWriter w(&out);
    std::unique_ptr<QString> text(e.WriteSettingOut(&w));
    if (status)
        *status = text ? *text : QString();
    w.writeEndElement();
    return out;
}

// Moves the reader to the n-th RItem start tag of the document.
bool seekRItem(QXmlStreamReader& r, int n = 0)
{
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("RItem") && n-- == 0)
            return true;
    }
    return false;
}

struct ReadResult
{
    IEffect* returned = nullptr;
    QXmlStreamReader::TokenType token = QXmlStreamReader::NoToken;
    QString name;
};

ReadResult readFirst(IEffect& e, const QString& xml)
{
    QXmlStreamReader r(xml);
    ReadResult res;
    if (!seekRItem(r)) {
        ADD_FAILURE() << "no RItem in " << qPrintable(xml);
        return res;
    }
    res.returned = e.ReadSettingIn(&r);
    res.token = r.tokenType();
    res.name = r.name().toString();
    return res;
}

QString item(const QString& attrs, const QString& children)
{
    return QStringLiteral("<L><RItem %1>%2</RItem></L>").arg(attrs, children);
}

const char* const kGoldenDefault =
    "<RItem RType=\"2\" MapPos=\"0,0,0\">"
    "<Alpha>255</Alpha><OutputBrightness>255</OutputBrightness><LayerBlendMode>0</LayerBlendMode>"
    "<CommonBlur>0</CommonBlur><CommonBrightnessMap>0</CommonBrightnessMap>"
    "<CommonColorCorrection>0</CommonColorCorrection><CommonColorSwap></CommonColorSwap>"
    "<CommonColorMask></CommonColorMask><CommonKaleidoscope>0</CommonKaleidoscope>"
    "<CommonQuantize>0</CommonQuantize><CommonStyle>0</CommonStyle><CommonMirror>0</CommonMirror>"
    "<CommonExchange>0</CommonExchange><MapSize>100,100,100</MapSize><MapRotation>0,0,0</MapRotation>"
    "<MapTileCount>1</MapTileCount><MapTilePos>0,0,0</MapTilePos><MapTileSize>100,100,100</MapTileSize>"
    "<MapTileOffset>0,0,0</MapTileOffset><MapTileMode>0</MapTileMode><MapMirrorMode>0</MapMirrorMode>"
    "<MapUnitMode>0</MapUnitMode><MapRotationMode>0,0,0</MapRotationMode><MapRotationAA>0</MapRotationAA>"
    "</RItem>";

} // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(RItemWrite, DefaultLayerMatchesTheGoldenElement)
{
    IRender e;
    e.setRType(2);
    QString status;
    EXPECT_EQ(writeLayer(e, &status), QString::fromLatin1(kGoldenDefault));
    EXPECT_EQ(status, QStringLiteral("base finished"));
    EXPECT_EQ(e.WriteSettingOut(nullptr), nullptr);

    SpeedEffect own;
    std::unique_ptr<QString> failure(own.WriteSettingOut(nullptr));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QLatin1String("xml_w is nullptr")));
}

TEST(RItemWrite, TypeAttributeAndNumberFormat)
{
    const struct { int type; const char* startTag; } types[] = {
        {0, "<RItem RType=\"0\""}, {98, "<RItem RType=\"98\""}, {99, "<RItem VRType=\"99\""},
    };
    for (const auto& t : types) {
        IRender e;
        e.setRType(t.type);
        const QString xml = writeLayer(e);
        EXPECT_TRUE(xml.startsWith(QLatin1String(t.startTag))) << qPrintable(xml);
        EXPECT_EQ(xml.count(QLatin1String("RType=")), 1) << "exactly one type attribute";
    }

    IRender e;
    e.setPosition(-12, 3, 1234567);
    {
        auto lock = e.lockSettings();
        e.MapSize[0] = 1234567; e.MapSize[1] = 12.5; e.MapSize[2] = 100;
        e.MapRotationMode[0] = 1; e.MapRotationMode[2] = 1;
        e.CommonColorSwap = QStringLiteral("a<b&c");
    }
    const QString xml = writeLayer(e);
    EXPECT_TRUE(xml.contains(QLatin1String("MapPos=\"-12,3,1.23457e+06\""))) << qPrintable(xml);
    EXPECT_TRUE(xml.contains(QLatin1String("<MapSize>1.23457e+06,12.5,100</MapSize>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<MapRotationMode>1,0,1</MapRotationMode>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<CommonColorSwap>a&lt;b&amp;c</CommonColorSwap>")));
}

// ---------------------------------------------------------------------------
// Round trip

TEST(RItemRoundTrip, EverySharedValueComesBack)
{
    SpeedEffect src;
    src.setRType(12);
    src.ownSpeed = 7;
    src.setPosition(-4, 9, 2);
    src.setOpacity(400);
    src.setOutputBrightness(31);
    lumensdk::CommonFxSettings s;
    s.CommonBlur = 5; s.CommonBrightnessMap = 6; s.CommonColorCorrection = 3;
    s.CommonColorSwap = QStringLiteral("WBGR"); s.CommonColorMask = QStringLiteral("GB");
    s.CommonKaleidoscope = 12; s.CommonQuantize = 3; s.CommonStyle = 4; s.CommonMirror = 7;
    s.CommonExchange = 2; s.mapPosition = QVector3D(-4, 9, 2);
    s.MapSize[0] = 50; s.MapSize[1] = 12.5; s.MapSize[2] = 100;
    s.MapRotation[0] = -180; s.MapRotation[1] = 0.25; s.MapRotation[2] = 36;
    s.MapTileCount = 4;
    s.MapTilePos[0] = 1.5; s.MapTilePos[1] = -2; s.MapTilePos[2] = 0;
    s.MapTileSize[0] = 33.3333; s.MapTileSize[1] = 100; s.MapTileSize[2] = 0.01;
    s.MapTileOffset[0] = -3; s.MapTileOffset[1] = 4; s.MapTileOffset[2] = 5;
    s.MapTileMode = 8; s.MapMirrorMode = 3; s.MapUnitMode = 1;
    s.MapRotationMode[0] = 1; s.MapRotationMode[1] = 0; s.MapRotationMode[2] = 1;
    s.MapRotationAA = 1;
    src.setCommonFxSettings(s);
    {
        auto lock = src.lockSettings();
        src.LayerBlendMode = 16;
    }

    IRender dst;
    const ReadResult res = readFirst(dst, QStringLiteral("<L>%1</L>").arg(writeLayer(src)));
    EXPECT_EQ(res.returned, &dst);
    EXPECT_EQ(res.token, QXmlStreamReader::StartElement);
    EXPECT_EQ(res.name, QStringLiteral("Speed")) << "stops at the effect's own first child";

    const lumensdk::CommonFxSettings got = dst.commonFxSettings();
    EXPECT_EQ(got.CommonColorSwap, s.CommonColorSwap);
    EXPECT_EQ(got.CommonColorMask, s.CommonColorMask);
    const int ints[][2] = {
        {got.CommonBlur, s.CommonBlur}, {got.CommonBrightnessMap, s.CommonBrightnessMap},
        {got.CommonColorCorrection, s.CommonColorCorrection}, {got.CommonKaleidoscope, s.CommonKaleidoscope},
        {got.CommonQuantize, s.CommonQuantize}, {got.CommonStyle, s.CommonStyle},
        {got.CommonMirror, s.CommonMirror}, {got.CommonExchange, s.CommonExchange},
        {got.MapTileCount, s.MapTileCount}, {got.MapTileMode, s.MapTileMode},
        {got.MapMirrorMode, s.MapMirrorMode}, {got.MapUnitMode, s.MapUnitMode},
        {got.MapRotationAA, s.MapRotationAA},
    };
    for (const auto& pair : ints)
        EXPECT_EQ(pair[0], pair[1]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(got.MapSize[i], s.MapSize[i]);
        EXPECT_DOUBLE_EQ(got.MapRotation[i], s.MapRotation[i]);
        EXPECT_DOUBLE_EQ(got.MapTilePos[i], s.MapTilePos[i]);
        EXPECT_DOUBLE_EQ(got.MapTileSize[i], s.MapTileSize[i]);
        EXPECT_DOUBLE_EQ(got.MapTileOffset[i], s.MapTileOffset[i]);
        EXPECT_EQ(got.MapRotationMode[i], s.MapRotationMode[i]);
    }
    EXPECT_EQ(got.mapPosition, QVector3D(-4, 9, 2));
    EXPECT_EQ(dst.mapPosition(), QVector3D(-4, 9, 2));
    EXPECT_EQ(dst.Opacity(), 400);
    EXPECT_EQ(dst.outputBrightness(), 31);
    EXPECT_EQ(dst.LayerBlendMode, 16);
    EXPECT_EQ(dst.getRType(), 0) << "the type attribute is the layer stack's to read";
}

TEST(RItemRoundTrip, SixDigitNumbersLoseTheirTail)
{
    IRender src;
    src.MapSize[0] = 1234567;
    IRender dst;
    readFirst(dst, QStringLiteral("<L>%1</L>").arg(writeLayer(src)));
    EXPECT_EQ(dst.MapSize[0], 1234570.0);
}

TEST(RItemRoundTrip, WithoutOwnChildrenTheReaderStandsOnTheEndTag)
{
    IRender src;
    IRender dst;
    const ReadResult res = readFirst(dst, QStringLiteral("<L>%1</L>").arg(writeLayer(src)));
    EXPECT_EQ(res.returned, &dst);
    EXPECT_EQ(res.token, QXmlStreamReader::EndElement);
    EXPECT_EQ(res.name, QStringLiteral("RItem"));
}

// ---------------------------------------------------------------------------
// Values the reader limits or rejects

TEST(RItemRead, ValuesAreLimitedWhereTheFormatSaysSo)
{
    using Get = std::function<QString(IRender&)>;
    const Get blend = [](IRender& e) { return QString::number(e.LayerBlendMode); };
    const Get tileMode = [](IRender& e) { return QString::number(e.MapTileMode); };
    const Get mirror = [](IRender& e) { return QString::number(e.MapMirrorMode); };
    const Get aa = [](IRender& e) { return QString::number(e.MapRotationAA); };
    const Get tiles = [](IRender& e) { return QString::number(e.MapTileCount); };
    const Get unit = [](IRender& e) { return QString::number(e.MapUnitMode); };
    const Get alpha = [](IRender& e) { return QString::number(e.Opacity()); };
    const Get bright = [](IRender& e) { return QString::number(e.outputBrightness()); };
    const Get blur = [](IRender& e) { return QString::number(e.CommonBlur); };
    const Get swap = [](IRender& e) { return e.CommonColorSwap; };
    const Get mask = [](IRender& e) { return e.CommonColorMask; };
    const Get size = [](IRender& e) {
        return QStringLiteral("%1,%2,%3").arg(e.MapSize[0]).arg(e.MapSize[1]).arg(e.MapSize[2]);
    };
    const Get rotMode = [](IRender& e) {
        return QStringLiteral("%1,%2,%3").arg(e.MapRotationMode[0]).arg(e.MapRotationMode[1]).arg(e.MapRotationMode[2]);
    };
    const Get pos = [](IRender& e) {
        const QVector3D p = e.mapPosition();
        return QStringLiteral("%1,%2,%3").arg(p.x()).arg(p.y()).arg(p.z());
    };

    const struct {
        const char* attrs;
        const char* children;
        Get get;
        const char* expected;
    } cases[] = {
        // limited
        {"", "<LayerBlendMode>40</LayerBlendMode>", blend, "16"},
        {"", "<LayerBlendMode>-3</LayerBlendMode>", blend, "0"},
        {"", "<MapTileMode>12</MapTileMode>", tileMode, "8"},
        {"", "<MapMirrorMode>9</MapMirrorMode>", mirror, "7"},
        {"", "<MapMirrorMode>-1</MapMirrorMode>", mirror, "0"},
        {"", "<MapRotationAA>5</MapRotationAA>", aa, "2"},
        {"", "<MapTileCount>0</MapTileCount>", tiles, "1"},
        {"", "<MapTileCount>2147483647</MapTileCount>", tiles, "100"},
        {"", "<MapUnitMode>7</MapUnitMode>", unit, "1"},
        {"", "<MapUnitMode>-7</MapUnitMode>", unit, "0"},
        {"", "<OutputBrightness>400</OutputBrightness>", bright, "255"},
        {"", "<Alpha>400</Alpha>", alpha, "400"},
        {"", "<Alpha>-20</Alpha>", alpha, "-20"},
        {"", "<MapRotationMode>5,-1,abc</MapRotationMode>", rotMode, "1,0,0"},
        // texts
        {"", "<CommonColorSwap>  bgR  </CommonColorSwap>", swap, "bgR"},
        {"", "<CommonColorMask>\n R \t G </CommonColorMask>", mask, "R G"},
        {"", "<CommonColorSwap/>", swap, ""},
        // garbage numbers read as 0
        {"", "<Alpha>abc</Alpha>", alpha, "0"},
        {"", "<Alpha>99999999999</Alpha>", alpha, "0"},
        {"", "<Alpha> 42 </Alpha>", alpha, "42"},
        {"", "<CommonBlur>0x10</CommonBlur>", blur, "0"},
        {"", "<CommonBlur>2.5</CommonBlur>", blur, "0"},
        {"", "<MapSize>x,1e400,nan</MapSize>", size, "0,0,0"},
        {"", "<MapSize>inf,-inf,7</MapSize>", size, "0,0,7"},
        {"", "<MapSize>1,2,3,4</MapSize>", size, "1,2,3"},
        {"", "<MapSize>,,</MapSize>", size, "0,0,0"},
        // too short: left as it was
        {"", "<MapSize>10,20</MapSize>", size, "100,100,100"},
        {"", "<MapSize></MapSize>", size, "100,100,100"},
        {"", "<MapRotationMode>1,1</MapRotationMode>", rotMode, "0,0,0"},
        // the last of repeated elements wins
        {"", "<Alpha>1</Alpha><Alpha>2</Alpha>", alpha, "2"},
        // map position attribute
        {"MapPos=\"3,4\"", "", pos, "9,9,9"},
        {"", "", pos, "9,9,9"},
        {"MapPos=\"1.5,2,3\"", "", pos, "0,2,3"},
        {"MapPos=\"-1,,99999999999,5\"", "", pos, "-1,0,0"},
    };
    for (const auto& c : cases) {
        IRender e;
        e.setPosition(9, 9, 9);
        const QString xml = item(QString::fromUtf8(c.attrs), QString::fromUtf8(c.children));
        const ReadResult res = readFirst(e, xml);
        EXPECT_EQ(res.returned, &e) << qPrintable(xml);
        EXPECT_EQ(c.get(e), QString::fromUtf8(c.expected)) << qPrintable(xml);
    }
}

// ---------------------------------------------------------------------------
// Structure: where the reader stops, and broken documents

TEST(RItemRead, ALayerWithoutCoreValuesNeverReadsIntoTheNextLayer)
{
    const QString xml = QStringLiteral(
        "<Stack>"
        "<RItem RType=\"2\" MapPos=\"0,0,0\"><LayerBlendMode>3</LayerBlendMode></RItem>"
        "<RItem RType=\"2\" MapPos=\"5,6,7\"><Alpha>17</Alpha><OutputBrightness>99</OutputBrightness>"
        "<CommonBlur>4</CommonBlur></RItem>"
        "</Stack>");
    QXmlStreamReader r(xml);
    ASSERT_TRUE(seekRItem(r));

    IRender first;
    EXPECT_EQ(first.ReadSettingIn(&r), &first);
    EXPECT_TRUE(r.isEndElement());
    EXPECT_EQ(r.name(), QLatin1String("RItem"));
    EXPECT_EQ(first.LayerBlendMode, 3);
    EXPECT_EQ(first.Opacity(), 255);
    EXPECT_EQ(first.outputBrightness(), 255);
    EXPECT_EQ(first.CommonBlur, 0);
    EXPECT_EQ(first.mapPosition(), QVector3D(0, 0, 0));

    // The next layer is still there for its own reader.
    ASSERT_TRUE(seekRItem(r));
    IRender second;
    EXPECT_EQ(second.ReadSettingIn(&r), &second);
    EXPECT_EQ(second.Opacity(), 17);
    EXPECT_EQ(second.outputBrightness(), 99);
    EXPECT_EQ(second.CommonBlur, 4);
    EXPECT_EQ(second.mapPosition(), QVector3D(5, 6, 7));
}

TEST(RItemRead, BrokenAndHostileDocumentsStopCleanly)
{
    QString deep;
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<x>");
    deep += QStringLiteral("<CommonBlur>2</CommonBlur>");
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("</x>");

    const struct {
        const char* what;
        QString xml;
        bool returnsEffect;
        int alpha;
        int blur;
        const char* stopName;  // current token name after the call, for an effect result
    } cases[] = {
        {"known element with a child element",
         item("", "<Alpha>7<b>x</b></Alpha><CommonBlur>1</CommonBlur>"), true, 7, 1, "RItem"},
        {"known values inside an unknown wrapper before the core values",
         item("", "<Foo><CommonBlur>3</CommonBlur></Foo><Alpha>9</Alpha>"), true, 9, 3, "RItem"},
        {"the effect's own child ends the shared part",
         item("", "<Alpha>1</Alpha><Own/><CommonBlur>5</CommonBlur>"), true, 1, 0, "Own"},
        {"a nested RItem inside an unknown element stays inside this layer",
         QStringLiteral("<L><RItem><Foo><RItem><Alpha>3</Alpha></RItem></Foo></RItem>"
                        "<RItem><Alpha>8</Alpha><CommonBlur>6</CommonBlur></RItem></L>"),
         true, 3, 0, "RItem"},
        {"empty element", QStringLiteral("<L><RItem/><RItem><Alpha>4</Alpha></RItem></L>"), true, 255, 0, "RItem"},
        {"deeply nested unknown elements", item("", deep), true, 255, 2, "RItem"},
        {"document cut after a value",
         QStringLiteral("<L><RItem><Alpha>12</Alpha><CommonBlur>4"), false, 12, 0, nullptr},
        {"document cut inside the first value", QStringLiteral("<L><RItem><Alpha>25"), false, 255, 0, nullptr},
        {"mismatched end tag",
         QStringLiteral("<L><RItem><Alpha>5</Alpha><CommonBlur>2</Wrong></RItem></L>"), false, 5, 0, nullptr},
        {"end of document without closing tags", QStringLiteral("<L><RItem>"), false, 255, 0, nullptr},
        {"garbage after the start tag",
         QStringLiteral("<L><RItem><Alpha>6</Alpha>&bogus;</RItem></L>"), false, 6, 0, nullptr},
    };
    for (const auto& c : cases) {
        IRender e;
        const ReadResult res = readFirst(e, c.xml);
        EXPECT_EQ(res.returned, c.returnsEffect ? &e : nullptr) << c.what;
        EXPECT_EQ(e.Opacity(), c.alpha) << c.what;
        EXPECT_EQ(e.CommonBlur, c.blur) << c.what;
        if (c.stopName) {
            EXPECT_EQ(res.name, QString::fromLatin1(c.stopName)) << c.what;
        }
    }
}

TEST(RItemRead, MisuseOfTheReaderIsRefused)
{
    IRender e;
    EXPECT_EQ(e.ReadSettingIn(nullptr), nullptr);

    QXmlStreamReader r(QStringLiteral("<RItem MapPos=\"1,2,3\"><Alpha>1</Alpha></RItem>"));
    EXPECT_EQ(e.ReadSettingIn(&r), nullptr) << "not on a start tag";
    EXPECT_EQ(e.Opacity(), 255);
    EXPECT_EQ(e.mapPosition(), QVector3D(0, 0, 0));
}

TEST(RItemRead, EveryTruncationOfAWrittenLayerEndsWithoutHarm)
{
    SpeedEffect src;
    src.setPosition(1, 2, 3);
    src.setOpacity(200);
    src.CommonColorSwap = QStringLiteral("BGR");
    src.MapSize[0] = 25;
    const QString whole = QStringLiteral("<L>%1</L>").arg(writeLayer(src));
    const int rItemStart = whole.indexOf(QLatin1String("<RItem"));

    for (int cut = rItemStart + 1; cut <= whole.size(); ++cut) {
        IRender e;
        QXmlStreamReader r(whole.left(cut));
        if (!seekRItem(r))
            continue;  // the start tag itself is incomplete
        IEffect* got = e.ReadSettingIn(&r);
        EXPECT_TRUE(got == nullptr || got == &e) << cut;
        // Whatever was read is exactly what was written.
        EXPECT_TRUE(e.Opacity() == 255 || e.Opacity() == 200) << cut;
        EXPECT_TRUE(e.MapSize[0] == 100 || e.MapSize[0] == 25) << cut;
        EXPECT_TRUE(e.CommonColorSwap.isEmpty() || e.CommonColorSwap == QLatin1String("BGR")) << cut;
    }
}
