// The quick XML reader must either hand out exactly what QXmlStreamReader
// does, or refuse the document as a whole so that QXmlStreamReader reads it.

#include "QuickXmlReader.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QXmlStreamReader>

namespace {

// Start and end elements with their attributes as text, one line each.
QStringList qtTokens(const QByteArray& doc, bool* error)
{
    QStringList out;
    QXmlStreamReader xml(doc);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            QString line = QStringLiteral("<") + xml.name().toString();
            for (const QXmlStreamAttribute& a : xml.attributes())
                line += QStringLiteral(" %1=[%2]").arg(a.name().toString(), a.value().toString());
            out << line;
        } else if (t == QXmlStreamReader::EndElement) {
            out << QStringLiteral("/") + xml.name().toString();
        }
    }
    *error = xml.hasError();
    return out;
}

QStringList quickTokens(const QByteArray& doc)
{
    QStringList out;
    QuickXmlReader xml(doc.constData(), doc.size());
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            QString line = QStringLiteral("<") + xml.name().toString();
            for (const QuickXmlAttribute& a : xml.attributes())
                line += QStringLiteral(" %1=[%2]").arg(a.name().toString(), a.value().toString());
            out << line;
        } else if (t == QXmlStreamReader::EndElement) {
            out << QStringLiteral("/") + xml.name().toString();
        }
    }
    EXPECT_FALSE(xml.hasError());
    return out;
}

// `elements` elements with the names n0..n19 in order; the last one gets one
// more attribute, repeating n<repeat> (none when repeat is -1).
QByteArray manyNames(int count, int repeat, int elements)
{
    QByteArray doc = "<r>";
    for (int e = 0; e < elements; ++e) {
        doc += "<c";
        for (int i = 0; i < count; ++i)
            doc += " n" + QByteArray::number(i) + "=\"" + QByteArray::number(e) + "\"";
        if (e == elements - 1 && repeat >= 0)
            doc += " n" + QByteArray::number(repeat) + "=\"x\"";
        doc += "/>";
    }
    return doc + "</r>";
}

struct Doc
{
    const char* name;
    QByteArray bytes;
};

std::ostream& operator<<(std::ostream& os, const Doc& d)
{
    return os << d.name;
}

class QuickXmlAccepts : public ::testing::TestWithParam<Doc>
{
};

TEST_P(QuickXmlAccepts, HandsOutWhatQtReads)
{
    const QByteArray& doc = GetParam().bytes;
    ASSERT_TRUE(QuickXmlReader::check(doc.constData(), doc.size()));
    bool qtError = true;
    const QStringList expected = qtTokens(doc, &qtError);
    ASSERT_FALSE(qtError);
    EXPECT_EQ(quickTokens(doc), expected);
}

INSTANTIATE_TEST_SUITE_P(Documents, QuickXmlAccepts,
    ::testing::Values(
        Doc{"WriterOutput",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n    <Layout_Property LengthX=\"10\" "
            "BackgroundImage=\"\">\n        <Item RGB=\"RGB\" ID=\"1\" DN=\"RGB_light #0001\"/>\n"
            "    </Layout_Property>\n</Effect>\n"},
        Doc{"References", "<a v=\"&amp;&lt;&gt;&quot;&apos;\" w='&#65;&#x42;&#x1F600;x' "
                          "z=\"Stage &lt;left&gt; &amp; &quot;right&quot;\">t &amp; &#10; u</a>"},
        Doc{"NonAsciiValuesAndText", "<a DN=\"灯 #1 ✓\" e=\"é\">舞台 😀</a>"},
        Doc{"ByteOrderMarkAndDeclarationForms",
            "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes' ?><r/>"},
        Doc{"NoDeclaration", "  \n<r x=\"1\"></r>\n"},
        Doc{"CommentsAndInstructions",
            "<?xml version=\"1.0\"?><!-- a - b --><?style x?><r><!----><?p?><c/>text<?q a b?></r><!-- end -->\n"},
        Doc{"SpacesAroundTheEqualsAndInEndTags", "<r  a = \"1\"\tb\n=\n'2' ><c ></c\n></r >"},
        Doc{"NamesWithDotsDashesDigits", "<r.x-1 _a.b-2=\"v\"><_/></r.x-1>"},
        Doc{"GreaterThanInTextAndValues", "<r a=\"x>y\">a > b ]] c</r>"},
        Doc{"LineEndsOutsideValues", "<r\r\n a=\"1\"\r\n>\r\n<c/>\r</r>\r\n"},
        Doc{"ElementsWithTheSameNames",
            "<r><c a=\"1\" b=\"2\" c=\"3\"/><c a=\"4\" b=\"5\" c=\"6\"/><c a=\"7\" b=\"8\"/>"
            "<c a=\"9\" b=\"10\" c=\"11\" d=\"12\"/><c b=\"1\" a=\"2\"/><d/><c a=\"1\" b=\"2\" c=\"3\" d=\"4\"/></r>"},
        Doc{"ManyNamesRepeatedByElements", manyNames(20, -1, 3)}),
    [](const ::testing::TestParamInfo<Doc>& info) { return std::string(info.param.name); });

class QuickXmlRefuses : public ::testing::TestWithParam<Doc>
{
};

// Each of these is either not XML or a form whose reading differs from a
// plain byte copy (white space normalisation, namespaces, a DTD): the whole
// document goes to QXmlStreamReader.
TEST_P(QuickXmlRefuses, LeavesTheDocumentToQt)
{
    const QByteArray& doc = GetParam().bytes;
    EXPECT_FALSE(QuickXmlReader::check(doc.constData(), doc.size()));
}

INSTANTIATE_TEST_SUITE_P(Documents, QuickXmlRefuses,
    ::testing::Values(Doc{"Empty", ""}, Doc{"OnlySpace", "  \n"}, Doc{"Truncated", "<r><c a=\"1\"/><c a="},
        Doc{"UnclosedRoot", "<r><c/>"}, Doc{"MismatchedEnd", "<r><c></d></r>"},
        Doc{"EndWithoutStart", "<r/></r>"}, Doc{"SecondRoot", "<r/><s/>"},
        Doc{"TextOutsideTheRoot", "<r/>x"}, Doc{"TextBeforeTheRoot", "x<r/>"},
        Doc{"DuplicateAttribute", "<r a=\"1\" a=\"2\"/>"}, Doc{"AttributesWithoutSpace", "<r a=\"1\"b=\"2\"/>"},
        Doc{"UnquotedValue", "<r a=1/>"}, Doc{"LessThanInValue", "<r a=\"<\"/>"},
        Doc{"RawNewlineInValue", "<r a=\"x\ny\"/>"}, Doc{"RawTabInValue", "<r a=\"x\ty\"/>"},
        Doc{"UnknownEntity", "<r a=\"&nbsp;\"/>"}, Doc{"BareAmpersandInText", "<r>a & b</r>"},
        Doc{"ReferenceToAForbiddenCharacter", "<r a=\"&#1;\"/>"},
        Doc{"ReferenceBeyondUnicode", "<r a=\"&#x110000;\"/>"}, Doc{"EmptyCharacterReference", "<r a=\"&#;\"/>"},
        Doc{"CdataEnd", "<r>a ]]> b</r>"}, Doc{"Cdata", "<r><![CDATA[x]]></r>"},
        Doc{"Doctype", "<!DOCTYPE r [<!ENTITY e \"x\">]><r a=\"&e;\"/>"},
        Doc{"NamespacePrefix", "<p:r xmlns:p=\"u\"/>"}, Doc{"DefaultNamespace", "<r xmlns=\"u\"/>"},
        Doc{"NonAsciiName", "<räume/>"}, Doc{"DoubleDashInComment", "<r><!-- a -- b --></r>"},
        Doc{"LateDeclaration", "<r/><?xml version=\"1.0\"?>"},
        Doc{"OtherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>"},
        Doc{"OtherVersion", "<?xml version=\"1.1\"?><r/>"},
        Doc{"DeclarationOutOfOrder", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><r/>"},
        Doc{"InvalidUtf8", "<r a=\"\xC3\x28\"/>"}, Doc{"OverlongUtf8", "<r a=\"\xC0\xAF\"/>"},
        Doc{"EncodedSurrogate", "<r a=\"\xED\xA0\x80\"/>"}, Doc{"NonCharacter", "<r a=\"\xEF\xBF\xBF\"/>"},
        Doc{"ControlCharacter", QByteArray("<r a=\"\x01\"/>")},
        Doc{"NulByte", QByteArray("<r/>\0", 5)}, Doc{"CutMultiByte", "<r>\xE6\x88"},
        // A repeat in an element whose other names follow an earlier one's.
        Doc{"RepeatAfterTheSameNames", "<r><c a=\"1\" b=\"2\" c=\"3\"/><c a=\"1\" b=\"2\" c=\"3\" b=\"4\"/></r>"},
        Doc{"RepeatPastTheNamesBefore", "<r><c a=\"1\" b=\"2\"/><c a=\"1\" x=\"2\" a=\"3\"/></r>"},
        Doc{"RepeatAfterAShorterElement",
            "<r><c a=\"1\" b=\"2\" c=\"3\"/><c a=\"1\"/><c a=\"1\" b=\"2\" a=\"3\"/></r>"},
        Doc{"RepeatAmongManyLikeNames", manyNames(20, 2, 2)}),
    [](const ::testing::TestParamInfo<Doc>& info) { return std::string(info.param.name); });

TEST(QuickXmlReader, AbsentEmptyAndSkippedContent)
{
    const QByteArray doc = "<r a=\"\" b=\"x&amp;y\"><skip><deep a=\"1\"><x/></deep></skip><next/></r>";
    QuickXmlReader xml(doc.constData(), doc.size());
    ASSERT_EQ(xml.readNext(), QXmlStreamReader::StartElement);
    const QuickXmlAttributes& a = xml.attributes();
    EXPECT_FALSE(a.value(QLatin1String("a")).isNull());
    EXPECT_TRUE(a.value(QLatin1String("a")).isEmpty());
    EXPECT_TRUE(a.value(QLatin1String("missing")).isNull());
    EXPECT_EQ(a.value(QLatin1String("b")).toString(), QStringLiteral("x&y"));
    EXPECT_TRUE(a.value(QLatin1String("b")) == QLatin1String("x&y"));

    ASSERT_EQ(xml.readNext(), QXmlStreamReader::StartElement);
    EXPECT_EQ(xml.name(), QLatin1String("skip"));
    xml.skipCurrentElement();
    ASSERT_EQ(xml.readNext(), QXmlStreamReader::StartElement);
    EXPECT_EQ(xml.name(), QLatin1String("next"));
    EXPECT_EQ(xml.readNext(), QXmlStreamReader::EndElement);
    EXPECT_EQ(xml.readNext(), QXmlStreamReader::EndElement);
    EXPECT_EQ(xml.name(), QLatin1String("r"));
    EXPECT_EQ(xml.readNext(), QXmlStreamReader::EndDocument);
    EXPECT_TRUE(xml.atEnd());
}

// One element with a hundred thousand attributes: every name is kept, and a
// repeated name is found wherever it sits (among the first few, which are
// scanned, or far past them, where the set answers).
TEST(QuickXmlReader, ManyAttributesOnOneElement)
{
    constexpr int kCount = 100000;
    struct Case
    {
        const char* name;
        int repeatAt; // index whose name repeats an earlier one; -1 for none
        int repeats;
    };
    const Case cases[] = {
        {"AllDistinct", -1, 0},
        {"RepeatAmongTheFirst", 5, 2},
        {"RepeatJustPastTheScan", 16, 0},
        {"LastRepeatsTheFirst", kCount - 1, 0},
        {"LastRepeatsTheMiddle", kCount - 1, kCount / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray doc = "<Layout_Property><Item";
        doc.reserve(kCount * 16);
        for (int i = 0; i < kCount; ++i) {
            const int n = i == c.repeatAt ? c.repeats : i;
            doc += " a" + QByteArray::number(n) + "=\"" + QByteArray::number(i) + "\"";
        }
        doc += "/></Layout_Property>";
        const bool distinct = c.repeatAt < 0;
        EXPECT_EQ(QuickXmlReader::check(doc.constData(), doc.size()), distinct);
        if (!distinct)
            continue;
        QuickXmlReader xml(doc.constData(), doc.size());
        ASSERT_EQ(xml.readNext(), QXmlStreamReader::StartElement);
        ASSERT_EQ(xml.readNext(), QXmlStreamReader::StartElement);
        const QuickXmlAttributes& a = xml.attributes();
        ASSERT_EQ(a.size(), kCount);
        EXPECT_EQ(a.value(QLatin1String("a0")).toString(), QStringLiteral("0"));
        EXPECT_EQ(a.value(QLatin1String("a99999")).toString(), QStringLiteral("99999"));
        // The next element starts with an empty set.
        const QByteArray two = "<r><c a=\"1\" b=\"2\"/><c a=\"3\"/></r>";
        EXPECT_TRUE(QuickXmlReader::check(two.constData(), two.size()));
    }
}

// The bound that keeps documents outside the subset away from Qt's pairwise
// attribute check: the first start tag past it, with its line, in one pass.
TEST(QuickXmlReader, FindsTheFirstCrowdedTag)
{
    auto attributes = [](int n, const char* value = "x") {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += " a" + QByteArray::number(i) + "=\"" + value + "\"";
        return out;
    };
    struct Case
    {
        const char* name;
        QByteArray doc;
        qint64 offset; // -1: none
        int line;
    };
    const QByteArray crowded = "<r>\n<ok" + attributes(4) + "/>\n<Item" + attributes(5) + "/>\n</r>";
    const Case cases[] = {
        {"NoneOverTheBound", "<r>\n<ok" + attributes(4) + "/></r>", -1, 0},
        {"FirstOverTheBound", crowded, crowded.indexOf("<Item"), 3},
        {"EqualsInsideValuesDoNotCount", "<r a=\"1=2=3=4=5=6\" b='x=y'/>", -1, 0},
        {"EndTagsAndCommentsDoNotCount", "<r><!-- a=1 b=2 c=3 d=4 e=5 --></r a=1 b=2 c=3 d=4 e=5>", -1, 0},
        {"TabInAValueStillCounts", "<r" + attributes(5, "x\ty") + "/>", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int line = 0;
        EXPECT_EQ(QuickXmlReader::findCrowdedTag(c.doc.constData(), c.doc.size(), 4, &line), c.offset);
        if (c.offset >= 0) {
            EXPECT_EQ(line, c.line);
        }
    }
}

} // namespace
