// Update settings, the manifest codec and the version list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "DataRoot.h"
#include "UpdateManifestCodec.h"
#include "UpdateSettings.h"
#include "Version.h"

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The legacy form as a publishing tool writes it: Base64, then every byte
// XORed with the key.
QByteArray scramble(const QByteArray& plain, quint8 key)
{
    QByteArray out = plain.toBase64();
    for (char& c : out)
        c = char(quint8(c) ^ key);
    return out;
}

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean()
    {
        const QDir config(lumensdk::dataRoot() + "/Config");
        for (const QString& f : config.entryList({"update.json*"}, QDir::Files))
            QFile::remove(config.filePath(f));
    }
    static QStringList corruptCopies()
    {
        return QDir(lumensdk::dataRoot() + "/Config").entryList({"update.json.corrupt-*"}, QDir::Files);
    }
};

// ---- update.json -----------------------------------------------------------

TEST_F(SettingsFileTest, DefaultsWithoutAFile)
{
    EXPECT_EQ(updateSettingsPath(), lumensdk::dataRoot() + "/Config/update.json");
    const UpdateSettings s = loadUpdateSettings();
    EXPECT_EQ(s.transferTimeoutMs, 15000);
    EXPECT_TRUE(s.versionListUrl.isEmpty());
    EXPECT_TRUE(s.controllerCatalogUrl.isEmpty());
    EXPECT_TRUE(s.checkOnStart);
    EXPECT_EQ(s.manifestKey, UpdateManifest::kDefaultLegacyKey);
}

TEST_F(SettingsFileTest, FileOverridesEachUsableKeyAndKeepsDefaultsForTheRest)
{
    struct Case {
        const char* json;
        const char* versionList;
        const char* catalogue;
        int timeout;
        bool checkOnStart;
        int key;
    };
    const Case cases[] = {
        {R"({"versionListUrl":"http://updates.example/list/UpdateVersionsFile.list",
             "controllerCatalogUrl":"https://updates.example/controller/config.txt",
             "transferTimeoutMs":4000,"checkOnStart":false,"manifestKey":17})",
         "http://updates.example/list/UpdateVersionsFile.list", "https://updates.example/controller/config.txt", 4000, false, 17},
        // Only one key given.
        {R"({"transferTimeoutMs":2500})", "", "", 2500, true, UpdateManifest::kDefaultLegacyKey},
        // Unusable values keep their defaults; the good key beside them applies.
        {R"({"transferTimeoutMs":0,"manifestKey":300,"checkOnStart":"yes",
             "versionListUrl":"file:///etc/passwd","controllerCatalogUrl":"https://ok.example/c.txt"})",
         "", "https://ok.example/c.txt", 15000, true, UpdateManifest::kDefaultLegacyKey},
        {R"({"transferTimeoutMs":1.5,"manifestKey":-1,"versionListUrl":42})",
         "", "", 15000, true, UpdateManifest::kDefaultLegacyKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        writeFile(updateSettingsPath(), c.json);
        const UpdateSettings s = loadUpdateSettings();
        EXPECT_EQ(s.versionListUrl, QUrl(c.versionList));
        EXPECT_EQ(s.controllerCatalogUrl, QUrl(c.catalogue));
        EXPECT_EQ(s.transferTimeoutMs, c.timeout);
        EXPECT_EQ(s.checkOnStart, c.checkOnStart);
        EXPECT_EQ(s.manifestKey, c.key);
    }
}

TEST_F(SettingsFileTest, CorruptFileGivesDefaultsAndSurvivesASave)
{
    for (const QByteArray& corrupt : {QByteArray("{\"transferTimeoutMs\": 4000,"), QByteArray("[1,2]")}) {
        SCOPED_TRACE(corrupt.constData());
        clean();
        writeFile(updateSettingsPath(), corrupt);
        EXPECT_EQ(loadUpdateSettings().transferTimeoutMs, 15000);
        // Loading never writes.
        EXPECT_EQ(readFile(updateSettingsPath()), corrupt);

        UpdateSettings s;
        s.transferTimeoutMs = 9000;
        QString error;
        ASSERT_TRUE(saveUpdateSettings(s, &error)) << qPrintable(error);
        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(lumensdk::dataRoot() + "/Config/" + copies.first()), corrupt);
        EXPECT_EQ(loadUpdateSettings().transferTimeoutMs, 9000);
    }
}

TEST_F(SettingsFileTest, SaveAndLoadRoundTrip)
{
    UpdateSettings s;
    s.versionListUrl = QUrl("https://updates.example/UpdateVersionsFile.list");
    s.controllerCatalogUrl = QUrl("http://updates.example/Controller/config.txt");
    s.transferTimeoutMs = 1234;
    s.checkOnStart = false;
    s.manifestKey = 0;
    ASSERT_TRUE(saveUpdateSettings(s, nullptr));
    const UpdateSettings back = loadUpdateSettings();
    EXPECT_EQ(back.versionListUrl, s.versionListUrl);
    EXPECT_EQ(back.controllerCatalogUrl, s.controllerCatalogUrl);
    EXPECT_EQ(back.transferTimeoutMs, 1234);
    EXPECT_FALSE(back.checkOnStart);
    EXPECT_EQ(back.manifestKey, 0);
    // A valid file is replaced without a copy.
    ASSERT_TRUE(saveUpdateSettings(s, nullptr));
    EXPECT_TRUE(corruptCopies().isEmpty());
}

// ---- manifest codec --------------------------------------------------------

TEST(UpdateManifestCodec, PlainAndLegacyForms)
{
    const QByteArray catalogue = "[VersionFileLink]=begin\nVEX-4PT=1.0=http://h/Controller/a.fwx\n[VersionFileLink]=end";
    const QByteArray versions = "[VersionInformation]=begin\nVersion=1.2\n[VersionInformation]=end";
    const QByteArray bom = "\xEF\xBB\xBF";
    const quint8 key = UpdateManifest::kDefaultLegacyKey;

    // decoded is null where only the flag matters: such input yields whatever
    // Base64 decoding of the unscrambled bytes gives.
    struct Case { const char* name; QByteArray raw; bool legacy; QByteArray decoded; };
    const Case cases[] = {
        {"plain catalogue", catalogue, false, catalogue},
        {"plain version list", versions, false, versions},
        {"BOM and blanks are removed", bom + "\r\n  " + catalogue + "\r\n\r\n", false, catalogue},
        {"marker after other lines", "[Header]\nx=1\n" + versions, false, "[Header]\nx=1\n" + versions},
        {"legacy catalogue", scramble(catalogue, key), true, catalogue},
        {"legacy with BOM and line end", bom + scramble(versions, key) + "\r\n", true, versions},
        // Without the leading "[" the markers do not make it plain.
        {"marker not at start", "x" + catalogue, true, QByteArray()},
        {"bracket without marker", "[Other]=begin", true, QByteArray()},
        {"empty", "", true, ""},
        {"only BOM and blanks", bom + " \n\t", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool legacy = !c.legacy;
        const QByteArray decoded = UpdateManifest::decodeText(c.raw, &legacy, key);
        EXPECT_EQ(legacy, c.legacy);
        if (!c.decoded.isNull())
            EXPECT_EQ(decoded, c.decoded);
        else
            EXPECT_NE(decoded, c.raw);
        // The flag is optional.
        EXPECT_EQ(UpdateManifest::decodeText(c.raw, nullptr, key), decoded);
    }
}

TEST(UpdateManifestCodec, EveryBase64CharacterSurvivesAtBothEndsWithTheBuiltInKey)
{
    // The decoder trims before it knows the form; scrambled text must never
    // start or end in something the trimming or the plain-text test takes.
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const quint8 key = UpdateManifest::kDefaultLegacyKey;
    for (const char c : alphabet) {
        SCOPED_TRACE(std::string(1, c));
        for (const QByteArray& base64 : {c + QByteArray("AAA"), QByteArray("AAA") + c, QByteArray("A") + c + "=="}) {
            const QByteArray plain = QByteArray::fromBase64(base64);
            bool legacy = false;
            EXPECT_EQ(UpdateManifest::decodeText(scramble(plain, key), &legacy, key), plain);
            EXPECT_TRUE(legacy);
        }
    }
}

TEST(UpdateManifestCodec, LegacyKeyComesFromTheSettings)
{
    const QByteArray plain = "[VersionFileLink]=begin\nA=1=http://h/a\n[VersionFileLink]=end";
    QFile::remove(updateSettingsPath());
    EXPECT_EQ(UpdateManifest::decodeText(scramble(plain, UpdateManifest::kDefaultLegacyKey), nullptr), plain);

    writeFile(updateSettingsPath(), R"({"manifestKey": 33})");
    bool legacy = false;
    EXPECT_EQ(UpdateManifest::decodeText(scramble(plain, 33), &legacy), plain);
    EXPECT_TRUE(legacy);
    // The built-in key no longer decodes.
    EXPECT_NE(UpdateManifest::decodeText(scramble(plain, UpdateManifest::kDefaultLegacyKey), nullptr), plain);
    QFile::remove(updateSettingsPath());
}

// ---- versions --------------------------------------------------------------

TEST(VersionNumber, ParsesAndOrders)
{
    struct Case { const char* a; const char* b; int order; };
    const Case cases[] = {
        {"1.2.3", "1.2.3", 0},
        {"1.2", "1.2.0.0", 0},
        {"V1.10", "1.9", 1},   // numeric, not textual
        {"v2", "1.99.99", 1},
        {"1.0.1", "1.1", -1},
        {" 3.0 ", "3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        VersionNumber a, b;
        ASSERT_TRUE(VersionNumber::parse(c.a, &a));
        ASSERT_TRUE(VersionNumber::parse(c.b, &b));
        const int cmp = VersionNumber::compare(a, b);
        EXPECT_EQ((cmp > 0) - (cmp < 0), c.order);
        EXPECT_EQ(-VersionNumber::compare(b, a) > 0, c.order > 0);
    }
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2a", "beta", "1.-2", "12345678901"}) {
        VersionNumber v;
        EXPECT_FALSE(VersionNumber::parse(bad, &v)) << bad;
    }
}

TEST(VersionList, KeepsUsableSectionsAndSkipsTheRest)
{
    const QUrl base("http://updates.example/rel/UpdateVersionsFile.list");
    const QByteArray digest(64, 'A');
    const QByteArray text =
        "Version=9.9.9\nPackage=outside.7z\n"                  // outside any section
        "[VersionInformation]=begin\r\n"
        " Version = 1.3.0 \r\n"
        "package=pkg/one.7z\r\n"                                // keys in any case
        "Notes=a=b\r\n"                                         // value keeps its "="
        "Sha256=" + digest + "\r\n"
        "Unknown=ignored\r\n"
        "[VersionInformation]=end\r\n"
        "[VersionInformation]=begin\n"
        "Version=2.0\nPackage=https://mirror.example/two.7z\n"
        "[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=x.y\nPackage=p.7z\n[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=3.0\n[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=3.1\nPackage=file:///etc/passwd\n[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=3.2\nPackage=p.7z\nSha256=abc\n[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=4.0\nPackage=never-closed.7z\n";
    QStringList skipped;
    const QVector<UpdateRelease> r = parseVersionList(text, base, &skipped);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].version.toString(), "1.3.0");
    EXPECT_EQ(r[0].packageUrl, QUrl("http://updates.example/rel/pkg/one.7z"));
    EXPECT_EQ(r[0].notes, "a=b");
    EXPECT_EQ(r[0].sha256, QByteArray(64, 'a'));
    EXPECT_EQ(r[1].version.toString(), "2.0");
    EXPECT_EQ(r[1].packageUrl, QUrl("https://mirror.example/two.7z"));
    EXPECT_TRUE(r[1].sha256.isEmpty());
    EXPECT_EQ(skipped.size(), 5) << qPrintable(skipped.join('\n'));
}

TEST(VersionList, PackageFileNamesStayInTheDownloadFolder)
{
    struct Case { const char* url; const char* name; };
    const Case cases[] = {
        {"http://h.example/rel/Revudazede-1.4.7z", "Revudazede-1.4.7z"},
        {"http://h.example/rel/Revudazede%201.4.7z", "Revudazede 1.4.7z"},
        {"http://h.example/rel/", "update.7z"},
        {"http://h.example/..", "update.7z"},
        {"http://h.example/a/..%2F..%2Fetc%2Fx", "x"},
        {"http://h.example/a%5C..%5Cb.7z", "update.7z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UpdateRelease r;
        r.packageUrl = QUrl(c.url);
        EXPECT_EQ(packageDownloadPath(r, "/data/Update"), QString("/data/Update/") + c.name);
    }
}

TEST(VersionList, EvaluationPicksTheNewestAboveTheRunningVersion)
{
    const QUrl base("http://updates.example/UpdateVersionsFile.list");
    const QByteArray list =
        "[VersionInformation]=begin\nVersion=1.5\nPackage=b.7z\n[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=1.10\nPackage=c.7z\n[VersionInformation]=end\n"
        "[VersionInformation]=begin\nVersion=1.2\nPackage=a.7z\n[VersionInformation]=end\n";
    const quint8 key = 0x21;

    struct Case { const char* name; QByteArray raw; const char* current; UpdateCheckResult::Outcome outcome; const char* version; };
    const Case cases[] = {
        {"older program", list, "1.4", UpdateCheckResult::UpdateAvailable, "1.10"},
        {"legacy form", scramble(list, key), "1.4", UpdateCheckResult::UpdateAvailable, "1.10"},
        {"same version", list, "1.10.0", UpdateCheckResult::UpToDate, ""},
        {"newer program", list, "2.0", UpdateCheckResult::UpToDate, ""},
        {"no section", "[VersionInformation]=begin\n[VersionInformation]=end", "1.0", UpdateCheckResult::Failed, ""},
        {"wrong key", scramble(list, key ^ 0x40), "1.0", UpdateCheckResult::Failed, ""},
        {"unreadable program version", list, "dev", UpdateCheckResult::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheckResult r = evaluateVersionList(c.raw, key, base, c.current);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.release.version.toString(), QString(c.version));
        EXPECT_EQ(r.error.isEmpty(), c.outcome != UpdateCheckResult::Failed);
    }
}

} // namespace
