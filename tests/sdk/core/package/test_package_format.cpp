// Manifest, version numbers, revocation list and package signature.

#include <gtest/gtest.h>

#include "PluginManifest.h"
#include "RevocationList.h"
#include "Signature.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject parseObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// ---------------------------------------------------------------- manifest

TEST(PluginManifestTest, ReadsEveryFieldOfTheExampleManifest)
{
    const QJsonObject o = parseObject(R"({
        "manifestVersion": 1, "kind": "effect", "id": "com.revudazede.effects.example",
        "version": "0.1.0", "displayName": {"en": "Example Effect", "zh": "示例特效"},
        "category": "common", "sdkAbi": 1, "legacyRType": 0,
        "dependencies": ["a", {"id": "b"}, 3, {"name": "c"}],
        "binaries": {"linux": "libexample.so"}, "entry": "libexample.so"})");
    bool ok = false;
    QString error = QStringLiteral("untouched");
    const PluginManifest m = PluginManifest::fromJson(o, &ok, &error);
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_EQ(m.manifestVersion, 1);
    EXPECT_EQ(m.kind, QStringLiteral("effect"));
    EXPECT_EQ(m.id, QStringLiteral("com.revudazede.effects.example"));
    EXPECT_EQ(m.version, QStringLiteral("0.1.0"));
    EXPECT_EQ(m.displayName.value(QStringLiteral("zh")).toString(), QString::fromUtf8("示例特效"));
    EXPECT_EQ(m.category, QStringLiteral("common"));
    EXPECT_EQ(m.sdkAbi, 1);
    EXPECT_EQ(m.legacyRType, 0);
    // The number is skipped; an object without "id" gives an empty id.
    EXPECT_EQ(m.dependencies, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()}));
    EXPECT_EQ(m.binaries.value(QStringLiteral("linux")).toString(), QStringLiteral("libexample.so"));
    EXPECT_EQ(m.entry, QStringLiteral("libexample.so"));
}

TEST(PluginManifestTest, DefaultConstructedHasEveryIntegerAtZero)
{
    const PluginManifest m;
    EXPECT_EQ(m.manifestVersion, 0);
    EXPECT_EQ(m.sdkAbi, 0);
    EXPECT_EQ(m.legacyRType, 0);
    QString error;
    EXPECT_FALSE(m.isValid(&error));
    EXPECT_EQ(error, QStringLiteral("manifestVersion < 1"));
}

// Broken and hostile manifests: each is refused with its text and still
// returned in full.
TEST(PluginManifestTest, RefusesBrokenManifestsWithTheFirstFailingTest)
{
    struct Case
    {
        const char* json;
        const char* error; // nullptr: valid
    };
    const Case cases[] = {
        {R"({"kind": "effect", "id": "x"})", nullptr}, // no manifestVersion reads as 1
        {R"({"manifestVersion": 0, "kind": "effect", "id": "x"})", "manifestVersion < 1"},
        {R"({"manifestVersion": -7, "kind": "bogus", "id": ""})", "manifestVersion < 1"},
        {R"({"manifestVersion": "3", "kind": "feature", "id": "x"})", nullptr}, // a string reads as the default 1
        {R"({"manifestVersion": 1e300, "kind": "effect", "id": "x"})", nullptr},
        {R"({"kind": "Effect", "id": "x"})", "kind must be \"effect\" or \"feature\""},
        {R"({"kind": " effect", "id": "x"})", "kind must be \"effect\" or \"feature\""},
        {R"({"kind": ["effect"], "id": "x"})", "kind must be \"effect\" or \"feature\""},
        {R"({"id": "x"})", "kind must be \"effect\" or \"feature\""},
        {R"({"kind": "effect", "id": "   \t "})", "id is empty"},
        {R"({"kind": "effect", "id": 42})", "id is empty"},
        {R"({"kind": "effect"})", "id is empty"},
        {R"({})", "kind must be \"effect\" or \"feature\""},
        {R"({"kind": "effect", "id": "x", "dependencies": "a"})", nullptr},
        {R"({"kind": "effect", "id": "x", "displayName": "plain"})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        bool ok = !c.error;
        QString error = QStringLiteral("untouched");
        const PluginManifest m = PluginManifest::fromJson(parseObject(c.json), &ok, &error);
        EXPECT_EQ(ok, c.error == nullptr);
        EXPECT_EQ(error, c.error ? QString::fromUtf8(c.error) : QStringLiteral("untouched"));
        QString again;
        EXPECT_EQ(m.isValid(&again), c.error == nullptr);
        EXPECT_EQ(again, c.error ? QString::fromUtf8(c.error) : QString());
    }
}

TEST(PluginManifestTest, WrongTypesReadAsDefaults)
{
    const PluginManifest m = PluginManifest::fromJson(parseObject(R"({
        "kind": "effect", "id": "x", "version": 2, "sdkAbi": "1", "legacyRType": true,
        "displayName": [1], "binaries": "x", "entry": {}})"));
    EXPECT_EQ(m.version, QString());
    EXPECT_EQ(m.sdkAbi, 0);
    EXPECT_EQ(m.legacyRType, 0);
    EXPECT_TRUE(m.displayName.isEmpty());
    EXPECT_TRUE(m.binaries.isEmpty());
    EXPECT_EQ(m.entry, QString());
}

// ---------------------------------------------------------------- versions

TEST(VersionTripleTest, ParsesAndCompares)
{
    struct Case
    {
        const char* text;
        VersionTriple expected;
    };
    const Case cases[] = {
        {"1.2", {{1, 2, 0}}},
        {"1.2.0", {{1, 2, 0}}},
        {"1.2.0.9", {{1, 2, 0}}},
        {"2.0-beta", {{2, 0, 0}}},
        {"v1.2.3", {{0, 2, 3}}},
        {"", {{0, 0, 0}}},
        {"..5", {{0, 0, 5}}},
        {"1.10", {{1, 10, 0}}},
        {"3.4rc2.7", {{3, 4, 7}}},
        {"99999999999.1.2", {{0, 1, 2}}}, // does not fit an int
        {"-1.2.3", {{0, 2, 3}}},
        {"+1.2.3", {{0, 2, 3}}},
        {"١.٢.٣", {{0, 0, 0}}},          // only ASCII digits count
        {" 1.2.3", {{0, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseVersionTriple(QString::fromUtf8(c.text)), c.expected);
    }
    EXPECT_TRUE(parseVersionTriple(QStringLiteral("1.9")) < parseVersionTriple(QStringLiteral("1.10")));
    EXPECT_TRUE(parseVersionTriple(QStringLiteral("1.2")) == parseVersionTriple(QStringLiteral("1.2.0.9")));
    EXPECT_TRUE(parseVersionTriple(QStringLiteral("2.0.0")) < parseVersionTriple(QStringLiteral("2.0.1")));
    EXPECT_TRUE(parseVersionTriple(QStringLiteral("1.99.99")) < parseVersionTriple(QStringLiteral("2")));
}

// ---------------------------------------------------------------- revocation

RevocationList listFrom(const char* json)
{
    RevocationList list;
    QString error;
    EXPECT_TRUE(list.loadFromJson(parseObject(json), &error)) << error.toStdString();
    return list;
}

TEST(RevocationListTest, MatchesVersionRangesInclusively)
{
    const RevocationList list = listFrom(R"({"revoked": [
        {"id": "all", "reason": "every version"},
        {"id": "ranged", "minVersion": "1.0", "maxVersion": "1.5", "reason": "1.0 to 1.5"},
        {"id": "from", "minVersion": "2.1"},
        {"id": "upto", "maxVersion": "0.9.9", "reason": "old"},
        {"id": "twice", "maxVersion": "3", "reason": "first"},
        {"id": "twice", "reason": "second"},
        {"id": "numeric", "minVersion": 5, "reason": "number reads as no bound"}]})");
    struct Case
    {
        const char* id;
        const char* version;
        bool revoked;
        const char* reason;
    };
    const Case cases[] = {
        {"all", "0.0.1", true, "every version"},
        {"all", "", true, "every version"},
        {"ALL", "1.0", false, nullptr},
        {"ranged", "1.0", true, "1.0 to 1.5"},
        {"ranged", "1.5", true, "1.0 to 1.5"},
        {"ranged", "1.5.0.7", true, "1.0 to 1.5"},
        {"ranged", "1.5.1", false, nullptr},
        {"ranged", "0.9", false, nullptr},
        {"from", "2.1", true, ""},
        {"from", "2.0.99", false, nullptr},
        {"from", "10.0", true, ""},
        {"upto", "0.9.9", true, "old"},
        {"upto", "0.10", false, nullptr},
        {"twice", "2.0", true, "first"},
        {"twice", "4.0", true, "second"},
        {"numeric", "0.0.1", true, "number reads as no bound"},
        {"unknown", "1.0", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.version);
        QString reason = QStringLiteral("untouched");
        EXPECT_EQ(list.isRevoked(QString::fromUtf8(c.id), QString::fromUtf8(c.version), &reason), c.revoked);
        EXPECT_EQ(reason, c.reason ? QString::fromUtf8(c.reason) : QStringLiteral("untouched"));
    }
    EXPECT_TRUE(list.isRevoked(QStringLiteral("all"), QStringLiteral("1"))); // no reason pointer
}

TEST(RevocationListTest, BrokenDocuments)
{
    struct Case
    {
        const char* json;
        bool ok;
        int entriesKept;
    };
    const Case cases[] = {
        {R"({})", true, 0},
        {R"({"revoked": {"id": "x"}})", true, 0},
        {R"({"revoked": "x"})", true, 0},
        {R"({"revoked": []})", true, 0},
        {R"({"revoked": [{"id": "a"}, {"reason": "no id"}, {"id": "c"}]})", false, 1},
        {R"({"revoked": [{"id": "a"}, 7]})", false, 1},
        {R"({"revoked": [null]})", false, 0},
        {R"({"revoked": [{"id": ""}]})", false, 0},
        {R"({"revoked": [{"id": 12}]})", false, 0},
        {R"({"revoked": [{"id": "a", "minVersion": ["1"], "maxVersion": {}, "reason": 3}]})", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        RevocationList list = listFrom(R"({"revoked": [{"id": "stale"}, {"id": "stale2"}]})");
        QString error = QStringLiteral("untouched");
        EXPECT_EQ(list.loadFromJson(parseObject(c.json), &error), c.ok);
        EXPECT_EQ(error, c.ok ? QStringLiteral("untouched") : QStringLiteral("revoked entry missing id"));
        EXPECT_EQ(list.entries().size(), c.entriesKept); // the old list is always replaced
        EXPECT_FALSE(list.isRevoked(QStringLiteral("stale"), QStringLiteral("1.0")));
    }
}

TEST(RevocationListTest, WritesOnlyTheKeysThatHoldText)
{
    const RevocationList list = listFrom(R"({"revoked": [
        {"id": "a", "minVersion": "", "maxVersion": "2.0", "reason": ""},
        {"id": "b", "minVersion": "1.0", "reason": "bad"}]})");
    const QJsonObject expected = parseObject(R"({"revoked": [
        {"id": "a", "maxVersion": "2.0"},
        {"id": "b", "minVersion": "1.0", "reason": "bad"}]})");
    EXPECT_EQ(list.toJson(), expected);

    RevocationList again;
    ASSERT_TRUE(again.loadFromJson(list.toJson()));
    EXPECT_EQ(again.toJson(), expected);
    EXPECT_EQ(RevocationList().toJson(), parseObject(R"({"revoked": []})"));
}

// ---------------------------------------------------------------- signature

QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}

// RFC 4231, test cases 1 to 7 (case 5 compares the first 128 bits only).
TEST(SignatureTest, MatchesRfc4231)
{
    struct Case
    {
        QByteArray key;
        QByteArray data;
        const char* hmacHex;
    };
    const Case cases[] = {
        {repeated('\x0b', 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeated('\xaa', 20), repeated('\xdd', 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeated('\xcd', 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {repeated('\x0c', 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {repeated('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {repeated('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hmacHex);
        const QByteArray expected = QByteArray::fromHex(c.hmacHex);
        const QByteArray mac = Signature::sign(c.data, c.key);
        ASSERT_EQ(mac.size(), Signature::kSize);
        EXPECT_EQ(mac.left(expected.size()).toHex(), expected.toHex());
        // A truncated value is a different length, which never verifies.
        EXPECT_EQ(Signature::verify(c.data, c.key, expected), expected.size() == Signature::kSize);
    }
}

TEST(SignatureTest, RejectsEveryKindOfMismatch)
{
    const QByteArray key("a key long enough for the package check");
    static const char raw[] = "package bytes \x00\x01\x02 and more";
    const QByteArray data(raw, sizeof(raw) - 1);
    const QByteArray mac = Signature::sign(data, key);
    ASSERT_TRUE(Signature::verify(data, key, mac));

    struct Case
    {
        const char* what;
        QByteArray data;
        QByteArray key;
        QByteArray signature;
    };
    QByteArray flippedData = data;
    flippedData[17] = char(flippedData.at(17) ^ 0x01);
    QByteArray flippedFirst = mac;
    flippedFirst[0] = char(flippedFirst.at(0) ^ 0x80);
    QByteArray flippedLast = mac;
    flippedLast[31] = char(flippedLast.at(31) ^ 0x01);
    const Case cases[] = {
        {"one data bit", flippedData, key, mac},
        {"first signature byte", data, key, flippedFirst},
        {"last signature byte", data, key, flippedLast},
        {"31-byte signature", data, key, mac.left(31)},
        {"33-byte signature", data, key, mac + '\0'},
        {"empty signature", data, key, QByteArray()},
        {"hex text instead of bytes", data, key, mac.toHex()},
        {"other key", data, key + 'x', mac},
        {"empty key", data, QByteArray(), Signature::sign(data, QByteArray())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Signature::verify(c.data, c.key, c.signature));
    }
}

} // namespace
