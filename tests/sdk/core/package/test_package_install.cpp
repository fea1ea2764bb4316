// Installing signed plug-in packages and removing installations.

#include <gtest/gtest.h>

#include "MarketplaceService.h"
#include "PackageTestSupport.h"
#include "RevocationList.h"
#include "TestEnv.h"
#include "UserSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

using namespace packagetest;

namespace {

const QString kId = QStringLiteral("com.test.alpha");

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QByteArray prose(int n)
{
    static const char* words[] = {"pixel ", "fixture ", "universe ", "channel ", "layer ", "effect ", "map ",
                                  "colour ", "\n"};
    QRandomGenerator gen(7);
    QByteArray b;
    while (b.size() < n)
        b += words[gen.bounded(9)];
    return b.left(n);
}

class PackageInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tmp.reset(new QTemporaryDir(testing_env::tempRoot() + QStringLiteral("/install-XXXXXX")));
        ASSERT_TRUE(tmp->isValid());
        base = tmp->path();
        root = base + QStringLiteral("/plugins");
        ASSERT_TRUE(writeFile(base + QStringLiteral("/outside/keep.txt"), "outside"));
    }

    // Writes the package and a signature file (hex with a line break, as a
    // text editor leaves it) and installs it.
    InstallResult install(const QByteArray& zip, const RevocationList* revocations = nullptr,
                          const QByteArray& key = testKey())
    {
        const QString pkg = base + QStringLiteral("/in/package.zip");
        const QString sig = base + QStringLiteral("/in/package.sig");
        writeFile(pkg, zip);
        writeFile(sig, signatureHex(zip) + "\n");
        return MarketplaceService::installFromPackage(pkg, sig, key, root, revocations);
    }

    QStringList treeWithoutInput() const
    {
        QStringList t = treeOf(base);
        t.erase(std::remove_if(t.begin(), t.end(), [](const QString& p) { return p.startsWith(QLatin1String("in")); }),
                t.end());
        return t;
    }

    QString target() const { return QDir::cleanPath(root + QLatin1Char('/') + kId); }

    std::unique_ptr<QTemporaryDir> tmp;
    QString base;
    QString root;
};

RawEntry manifestEntry(const QString& id = kId, int sdkAbi = 1)
{
    return RawEntry::file("manifest.json", manifestJson(id, QStringLiteral("1.0.0"), sdkAbi));
}

// ---------------------------------------------------------------- success

TEST_F(PackageInstallTest, UnpacksEveryFileWhateverTheCompression)
{
    const QByteArray text = prose(200 * 1024);
    const QByteArray noise = randomBytes(70 * 1024, 3);
    const QByteArray zeros(300 * 1024, '\0');
    const struct
    {
        const char* what;
        QZipWriter::CompressionPolicy policy;
    } policies[] = {{"auto", QZipWriter::AutoCompress},
                    {"always (deflate stored blocks for noise)", QZipWriter::AlwaysCompress},
                    {"never", QZipWriter::NeverCompress}};
    for (const auto& p : policies) {
        SCOPED_TRACE(p.what);
        QtZip zip(p.policy);
        zip.file(QStringLiteral("manifest.json"), manifestJson(kId))
            .dir(QStringLiteral("lib"))
            .file(QStringLiteral("lib/libalpha.so"), noise)
            .file(QStringLiteral("doc/readme.txt"), text)
            .file(QStringLiteral("data/zeros.bin"), zeros)
            .file(QStringLiteral("empty.txt"), QByteArray())
            .file(QString::fromUtf8("doc/über.txt"), "umlaut");
        const InstallResult r = install(zip.finish());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.error, QString());
        EXPECT_EQ(r.installDir, target());
        EXPECT_EQ(r.manifest.id, kId);
        EXPECT_EQ(readFile(target() + QStringLiteral("/lib/libalpha.so")), noise);
        EXPECT_EQ(readFile(target() + QStringLiteral("/doc/readme.txt")), text);
        EXPECT_EQ(readFile(target() + QStringLiteral("/data/zeros.bin")), zeros);
        EXPECT_EQ(readFile(target() + QString::fromUtf8("/doc/über.txt")), QByteArray("umlaut"));
        EXPECT_EQ(treeOf(root),
                  (QStringList{kId, kId + QStringLiteral("/data"), kId + QStringLiteral("/data/zeros.bin"),
                               kId + QStringLiteral("/doc"), kId + QStringLiteral("/doc/readme.txt"),
                               kId + QString::fromUtf8("/doc/über.txt"), kId + QStringLiteral("/empty.txt"),
                               kId + QStringLiteral("/lib"), kId + QStringLiteral("/lib/libalpha.so"),
                               kId + QStringLiteral("/manifest.json")}));
        // Other users (the program may run as one) can read the installation.
        EXPECT_TRUE(QFileInfo(target()).permissions() & QFileDevice::ReadOther);
        EXPECT_TRUE(QFileInfo(target()).permissions() & QFileDevice::ExeOther);
    }
}

TEST_F(PackageInstallTest, ReinstallReplacesThePreviousInstallation)
{
    QtZip first;
    first.file(QStringLiteral("manifest.json"), manifestJson(kId, QStringLiteral("1.0")))
        .file(QStringLiteral("a.txt"), "one")
        .file(QStringLiteral("old/only-in-v1.txt"), "stale");
    const InstallResult r1 = install(first.finish());
    ASSERT_TRUE(r1.ok) << r1.error.toStdString();

    QtZip second;
    second.file(QStringLiteral("manifest.json"), manifestJson(kId, QStringLiteral("2.0")))
        .file(QStringLiteral("a.txt"), "two");
    const InstallResult r2 = install(second.finish());
    ASSERT_TRUE(r2.ok) << r2.error.toStdString();
    EXPECT_EQ(r2.installDir, r1.installDir);
    EXPECT_EQ(r2.manifest.version, QStringLiteral("2.0"));
    EXPECT_EQ(readFile(target() + QStringLiteral("/a.txt")), QByteArray("two"));
    EXPECT_EQ(treeOf(root), (QStringList{kId, kId + QStringLiteral("/a.txt"), kId + QStringLiteral("/manifest.json")}));
}

TEST_F(PackageInstallTest, ALinkInTheTargetsPlaceIsReplacedNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/outside"), target()));
    QtZip zip;
    zip.file(QStringLiteral("manifest.json"), manifestJson(kId)).file(QStringLiteral("keep.txt"), "plug-in");
    const InstallResult r = install(zip.finish());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(QFileInfo(target()).isSymLink());
    EXPECT_EQ(readFile(target() + QStringLiteral("/keep.txt")), QByteArray("plug-in"));
    EXPECT_EQ(readFile(base + QStringLiteral("/outside/keep.txt")), QByteArray("outside"));
    EXPECT_EQ(treeOf(base + QStringLiteral("/outside")), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(PackageInstallTest, RelativeRootIsTakenFromTheCurrentFolder)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));
    QtZip zip;
    zip.file(QStringLiteral("manifest.json"), manifestJson(kId));
    const QByteArray bytes = zip.finish();
    writeFile(base + QStringLiteral("/in/p.zip"), bytes);
    writeFile(base + QStringLiteral("/in/p.sig"), signatureHex(bytes));
    const InstallResult r = MarketplaceService::installFromPackage(QStringLiteral("in/p.zip"), QStringLiteral("in/p.sig"),
                                                                   testKey(), QStringLiteral("plugins"), nullptr);
    QDir::setCurrent(previous);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.installDir, target());
    EXPECT_TRUE(QFileInfo::exists(target() + QStringLiteral("/manifest.json")));
}

// ---------------------------------------------------------------- refusals

struct Refusal
{
    std::string what;
    QByteArray zip;
    QString errorPrefix;
};

// Every refused package leaves every folder exactly as it was, including an
// earlier installation of the same plug-in.
void expectRefusals(const QList<Refusal>& cases,
                    const std::function<InstallResult(const QByteArray&)>& run,
                    const std::function<QStringList()>& tree)
{
    const QStringList before = tree();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallResult r = run(c.zip);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.startsWith(c.errorPrefix))
            << "error: " << r.error.toStdString() << "\nwanted: " << c.errorPrefix.toStdString();
        EXPECT_EQ(r.installDir, QString());
        EXPECT_EQ(tree(), before);
    }
}

class PackageRefusalTest : public PackageInstallTest
{
protected:
    void SetUp() override
    {
        PackageInstallTest::SetUp();
        QtZip v1;
        v1.file(QStringLiteral("manifest.json"), manifestJson(kId)).file(QStringLiteral("v1.txt"), "first");
        const InstallResult r = install(v1.finish());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
    }

    void expect(const QList<Refusal>& cases, const RevocationList* revocations = nullptr)
    {
        expectRefusals(
            cases, [this, revocations](const QByteArray& zip) { return install(zip, revocations); },
            [this] { return treeWithoutInput(); });
        EXPECT_EQ(readFile(target() + QStringLiteral("/v1.txt")), QByteArray("first"));
    }
};

TEST_F(PackageRefusalTest, HostileEntryNames)
{
    struct Name
    {
        QByteArray raw;
        const char* problem;
    };
    const Name names[] = {
        {"../x", "\"..\" leaves the plug-in folder"},
        {"a/../../x", "\"..\" leaves the plug-in folder"},
        {"lib/..", "\"..\" leaves the plug-in folder"},
        {"/etc/cron.d/x", "absolute path"},
        {"//x", "absolute path"},
        {"C:/x", "drive letter or colon in name"},
        {"C:x", "drive letter or colon in name"},
        {"..\\x", "backslash in name"},
        {"a\\..\\..\\x", "backslash in name"},
        {"./x", "\".\" path component"},
        {"a//b", "empty path component"},
        {QByteArray("x\0y", 3), "control character in name"},
        {"x\x01y", "control character in name"},
        {"x\ny", "control character in name"},
        {"\xff\xfe.txt", "name is not UTF-8"},
        {"\xc0\xae\xc0\xae/x", "name is not UTF-8"}, // overlong "..": never decoded as dots
        {QByteArray(300, 'n'), "name too long"},
    };
    QList<Refusal> cases;
    for (const Name& n : names) {
        const QByteArray zip = rawZip({manifestEntry(), RawEntry::file("ok.txt", "fine"), RawEntry::file(n.raw, "evil")});
        // Control characters are shown as "?", so a name cannot forge log lines.
        QString shown = QString::fromUtf8(n.raw);
        for (QChar& ch : shown)
            if (ch.unicode() < 0x20)
                ch = QLatin1Char('?');
        cases.append({n.raw.toHex().toStdString(), zip,
                      QStringLiteral("unsafe entry: %1 (%2)").arg(shown, QString::fromUtf8(n.problem))});
    }
    RawEntry dotDotDir = RawEntry::file("../", QByteArray());
    dotDotDir.unixMode = 040755;
    cases.append({"directory entry ../", rawZip({manifestEntry(), dotDotDir}), QStringLiteral("unsafe entry: ../")});
    expect(cases);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/x")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x")));
}

TEST_F(PackageRefusalTest, EntriesThatAreNotRegularFiles)
{
    RawEntry link = RawEntry::file("lib/libalpha.so", "/etc/passwd");
    link.unixMode = 0120777;
    RawEntry fifo = RawEntry::file("pipe", QByteArray());
    fifo.unixMode = 0010644;
    RawEntry device = RawEntry::file("dev", QByteArray());
    device.unixMode = 0020644;
    RawEntry linkManifest = RawEntry::file("manifest.json", "../outside/keep.txt");
    linkManifest.unixMode = 0120777;
    QtZip qtLink;
    qtLink.file(QStringLiteral("manifest.json"), manifestJson(kId)).link(QStringLiteral("evil"), QStringLiteral("/etc"));

    expect({
        {"unix link", rawZip({manifestEntry(), link}), QStringLiteral("unsafe entry: lib/libalpha.so (not a regular file)")},
        {"link written by Qt", qtLink.finish(), QStringLiteral("unsafe entry: evil (not a regular file)")},
        {"fifo", rawZip({manifestEntry(), fifo}), QStringLiteral("unsafe entry: pipe (not a regular file)")},
        {"device", rawZip({manifestEntry(), device}), QStringLiteral("unsafe entry: dev (not a regular file)")},
        {"manifest as a link", rawZip({linkManifest}), QStringLiteral("unsafe entry: manifest.json (not a regular file)")},
        {"file where a folder must be",
         rawZip({manifestEntry(), RawEntry::file("lib", "x"), RawEntry::file("lib/a.so", "y")}),
         QStringLiteral("unsafe entry: lib/a.so (lib is a file)")},
        {"same name twice", rawZip({manifestEntry(), RawEntry::file("x", "1"), RawEntry::file("x", "2")}),
         QStringLiteral("corrupt package: duplicate entry x")},
        {"two manifests", rawZip({manifestEntry(), manifestEntry(QStringLiteral("com.test.other"))}),
         QStringLiteral("corrupt package: duplicate entry manifest.json")},
    });
}

TEST_F(PackageRefusalTest, SizesBeyondTheLimitsOrThatLie)
{
    RawEntry huge = RawEntry::file("huge.bin", QByteArray(1000, 'z'), true);
    huge.declaredSize = MarketplaceService::kMaxEntryBytes + 1;
    QList<RawEntry> many{manifestEntry()};
    for (int i = 0; i < 5; ++i) {
        RawEntry e = RawEntry::file("part" + QByteArray::number(i), QByteArray(100, 'p'), true);
        e.declaredSize = MarketplaceService::kMaxTotalBytes / 5 + 1;
        many.append(e);
    }
    RawEntry bomb = RawEntry::file("bomb.bin", QByteArray(4 * 1024 * 1024, '\0'), true);
    bomb.declaredSize = 10;
    RawEntry shortEntry = RawEntry::file("short.bin", prose(100), true);
    shortEntry.declaredSize = 1000;
    RawEntry zip64 = RawEntry::file("z.bin", "data", true);
    zip64.declaredSize = 0xffffffff;
    RawEntry storedSizes = RawEntry::file("s.bin", "data");
    storedSizes.declaredSize = 3;
    QList<RawEntry> tooMany{manifestEntry()};
    for (int i = 0; i < MarketplaceService::kMaxEntries; ++i)
        tooMany.append(RawEntry::file("f" + QByteArray::number(i), QByteArray()));

    expect({
        {"one entry too large", rawZip({manifestEntry(), huge}),
         QStringLiteral("entry too large: huge.bin (%1 bytes, at most %2)")
             .arg(MarketplaceService::kMaxEntryBytes + 1)
             .arg(MarketplaceService::kMaxEntryBytes)},
        {"all entries too large", rawZip(many), QStringLiteral("package contents too large")},
        {"stream yields more than declared", rawZip({manifestEntry(), bomb}),
         QStringLiteral("corrupt entry: bomb.bin (inflates past the declared 10 bytes)")},
        {"stream yields less than declared", rawZip({manifestEntry(), shortEntry}),
         QStringLiteral("corrupt entry: short.bin (inflates to 100 bytes, header says 1000)")},
        {"ZIP64 size marker", rawZip({manifestEntry(), zip64}), QStringLiteral("corrupt package: ZIP64 entry z.bin")},
        {"stored entry with two sizes", rawZip({manifestEntry(), storedSizes}),
         QStringLiteral("corrupt package: stored entry s.bin has two sizes")},
        {"too many entries", rawZip(tooMany),
         QStringLiteral("corrupt package: too many entries (%1, at most %2)")
             .arg(MarketplaceService::kMaxEntries + 1)
             .arg(MarketplaceService::kMaxEntries)},
    });
}

TEST_F(PackageRefusalTest, DamagedArchives)
{
    RawEntry badCrcDeflated = RawEntry::file("a.txt", prose(5000), true);
    badCrcDeflated.wrongCrc = true;
    RawEntry badCrcStored = RawEntry::file("b.txt", "stored bytes");
    badCrcStored.wrongCrc = true;
    RawEntry garbage = RawEntry::file("g.bin", prose(5000), true);
    garbage.usePayload = true;
    garbage.payload = randomBytes(800, 11);
    RawEntry truncated = RawEntry::file("t.bin", prose(5000), true);
    truncated.usePayload = true;
    truncated.payload = rawDeflate(prose(5000)).left(100);
    RawEntry bzip2 = RawEntry::file("c.bin", "data");
    bzip2.method = 12;
    RawEntry encrypted = RawEntry::file("e.bin", "data");
    encrypted.flags = 1;
    // The second directory record points into the first entry's data.
    const RawEntry inner = RawEntry::file("inner.txt", "BBBB");
    const RawEntry outer = RawEntry::file("outer.txt", localRecord(inner));
    RawEntry overlapping = inner;
    overlapping.skipLocal = true;
    overlapping.centralLocalOffset = localRecord(manifestEntry()).size() + 30 + outer.name.size();
    RawZipOptions offByOne;
    offByOne.centralOffsetDelta = 1;
    RawZipOptions extraCount;
    extraCount.entryCountDelta = 1;
    RawZipOptions selfExtracting;
    selfExtracting.prefix = QByteArray("#!/bin/sh\nexit 0\n");
    const QByteArray good = rawZip({manifestEntry(), RawEntry::file("x", "y")});

    expect({
        {"deflated entry with a wrong CRC", rawZip({manifestEntry(), badCrcDeflated}),
         QStringLiteral("corrupt entry: a.txt (CRC mismatch)")},
        {"stored entry with a wrong CRC", rawZip({manifestEntry(), badCrcStored}),
         QStringLiteral("corrupt entry: b.txt (data does not match its header)")},
        {"noise as deflate data", rawZip({manifestEntry(), garbage}), QStringLiteral("corrupt entry: g.bin (")},
        {"deflate data cut short", rawZip({manifestEntry(), truncated}),
         QStringLiteral("corrupt entry: t.bin (stream ends early)")},
        {"unsupported method", rawZip({manifestEntry(), bzip2}),
         QStringLiteral("corrupt package: entry c.bin uses compression method 12")},
        {"encrypted entry", rawZip({manifestEntry(), encrypted}), QStringLiteral("corrupt package: encrypted entry e.bin")},
        {"overlapping entries", rawZip({manifestEntry(), outer, overlapping}),
         QStringLiteral("corrupt package: entries overlap")},
        {"directory offset off by one", rawZip({manifestEntry()}, offByOne),
         QStringLiteral("corrupt package: central directory out of place")},
        {"entry count too high", rawZip({manifestEntry()}, extraCount), QStringLiteral("corrupt package: ")},
        {"bytes before the archive", rawZip({manifestEntry()}, selfExtracting), QStringLiteral("manifest.json missing")},
        {"end record cut off", good.left(good.size() - 10), QStringLiteral("manifest.json missing")},
        {"only half the archive", good.left(good.size() / 2), QStringLiteral("manifest.json missing")},
        {"not a zip at all", randomBytes(4000, 5), QStringLiteral("manifest.json missing")},
        {"empty file", QByteArray(), QStringLiteral("manifest.json missing")},
    });
}

TEST_F(PackageRefusalTest, ManifestProblems)
{
    RawEntry manifestDir = RawEntry::file("manifest.json/", QByteArray());
    manifestDir.unixMode = 040755;
    QByteArray nested(3000, '[');
    nested = "{\"a\":" + nested;
    QByteArray bigManifest = manifestJson(kId);
    bigManifest.insert(1, QByteArray(int(MarketplaceService::kMaxManifestBytes), ' '));
    QJsonObject kindless;
    kindless.insert(QStringLiteral("id"), kId);

    expect({
        {"no manifest", rawZip({RawEntry::file("a.txt", "x")}), QStringLiteral("manifest.json missing")},
        {"manifest only in a folder", rawZip({RawEntry::file("sub/manifest.json", manifestJson(kId))}),
         QStringLiteral("manifest.json missing")},
        {"manifest is a folder", rawZip({manifestDir, RawEntry::file("a.txt", "x")}), QStringLiteral("manifest.json missing")},
        {"empty manifest", rawZip({RawEntry::file("manifest.json", QByteArray())}), QStringLiteral("manifest.json missing")},
        {"manifest syntax error", rawZip({RawEntry::file("manifest.json", "{\"id\": ")}), QStringLiteral("manifest json: ")},
        {"manifest nested too deep", rawZip({RawEntry::file("manifest.json", nested, true)}),
         QStringLiteral("manifest json: ")},
        {"manifest is an array", rawZip({RawEntry::file("manifest.json", "[]")}),
         QStringLiteral("kind must be \"effect\" or \"feature\"")},
        {"manifest without kind", rawZip({RawEntry::file("manifest.json", QJsonDocument(kindless).toJson())}),
         QStringLiteral("kind must be \"effect\" or \"feature\"")},
        {"manifest too large", rawZip({RawEntry::file("manifest.json", bigManifest, true)}),
         QStringLiteral("manifest.json too large")},
    });
}

TEST_F(PackageRefusalTest, AbiRevocationAndIdChecksKeepTheManifest)
{
    RevocationList revoked;
    ASSERT_TRUE(revoked.loadFromJson(QJsonDocument::fromJson(R"({"revoked": [
        {"id": "com.test.alpha", "minVersion": "1.0", "reason": "leaks memory"}]})").object()));
    const struct
    {
        const char* what;
        QString id;
        int sdkAbi;
        const RevocationList* list;
        QString error;
    } cases[] = {
        {"ABI 2", kId, 2, nullptr, QStringLiteral("sdkAbi 2 != host 1")},
        {"ABI 0", kId, 0, nullptr, QStringLiteral("sdkAbi 0 != host 1")},
        {"revoked", kId, 1, &revoked, QStringLiteral("plugin revoked: leaks memory")},
        {"id climbing out", QStringLiteral("../evil"), 1, nullptr,
         QStringLiteral("plugin id cannot be used as a folder name: ../evil")},
        {"id is ..", QStringLiteral(".."), 1, nullptr, QStringLiteral("plugin id cannot be used as a folder name: ..")},
        {"id with a folder", QStringLiteral("com/test"), 1, nullptr,
         QStringLiteral("plugin id cannot be used as a folder name: com/test")},
        {"hidden id", QStringLiteral(".install-x"), 1, nullptr,
         QStringLiteral("plugin id cannot be used as a folder name: .install-x")},
        {"id with a drive", QStringLiteral("C:evil"), 1, nullptr,
         QStringLiteral("plugin id cannot be used as a folder name: C:evil")},
        {"id with a backslash", QStringLiteral("a\\b"), 1, nullptr,
         QStringLiteral("plugin id cannot be used as a folder name: a\\b")},
    };
    const QStringList before = treeWithoutInput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallResult r =
            install(rawZip({manifestEntry(c.id, c.sdkAbi), RawEntry::file("x.txt", "x")}), c.list);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.manifest.id, c.id); // read before the check that failed
        EXPECT_EQ(r.manifest.sdkAbi, c.sdkAbi);
        EXPECT_EQ(treeWithoutInput(), before);
    }
    // Without a list no revocation test is made.
    EXPECT_TRUE(install(rawZip({manifestEntry(), RawEntry::file("x.txt", "x")})).ok);
}

TEST_F(PackageRefusalTest, PackageAndSignatureFiles)
{
    QtZip zip;
    zip.file(QStringLiteral("manifest.json"), manifestJson(kId)).file(QStringLiteral("v2.txt"), "second");
    const QByteArray bytes = zip.finish();
    const QString in = base + QStringLiteral("/in");
    const QString pkg = in + QStringLiteral("/p.zip");
    writeFile(pkg, bytes);
    const QByteArray sigHex = signatureHex(bytes);
    auto sigFile = [&](const QString& name, const QByteArray& text) {
        writeFile(in + QLatin1Char('/') + name, text);
        return in + QLatin1Char('/') + name;
    };
    QFile sparse(in + QStringLiteral("/huge.zip"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(MarketplaceService::kMaxPackageBytes + 1));
    sparse.close();

    const struct
    {
        const char* what;
        QString package;
        QString signature;
        QByteArray key;
        QString error;
    } cases[] = {
        {"missing package", in + QStringLiteral("/none.zip"), sigFile(QStringLiteral("a.sig"), sigHex), testKey(),
         QStringLiteral("cannot open package: ") + in + QStringLiteral("/none.zip")},
        {"package is a folder", in, sigFile(QStringLiteral("a.sig"), sigHex), testKey(),
         QStringLiteral("cannot open package: ") + in},
        {"package is a device", QStringLiteral("/dev/zero"), sigFile(QStringLiteral("a.sig"), sigHex), testKey(),
         QStringLiteral("cannot open package: /dev/zero")},
        {"package too large", sparse.fileName(), sigFile(QStringLiteral("a.sig"), sigHex), testKey(),
         QStringLiteral("package too large: ") + sparse.fileName()},
        {"missing signature", pkg, in + QStringLiteral("/none.sig"), testKey(),
         QStringLiteral("cannot open sig: ") + in + QStringLiteral("/none.sig")},
        {"signature is a device", pkg, QStringLiteral("/dev/zero"), testKey(), QStringLiteral("cannot open sig: /dev/zero")},
        {"signature of other bytes", pkg, sigFile(QStringLiteral("b.sig"), signatureHex(bytes + "x")), testKey(),
         QStringLiteral("signature invalid")},
        {"signature under another key", pkg, sigFile(QStringLiteral("c.sig"), signatureHex(bytes, "other key")),
         testKey(), QStringLiteral("signature invalid")},
        {"signature one digit short", pkg, sigFile(QStringLiteral("d.sig"), sigHex.left(63)), testKey(),
         QStringLiteral("signature invalid")},
        {"empty signature", pkg, sigFile(QStringLiteral("e.sig"), QByteArray()), testKey(),
         QStringLiteral("signature invalid")},
        {"signature file far too long", pkg, sigFile(QStringLiteral("f.sig"), sigHex + QByteArray(5000, ' ')),
         testKey(), QStringLiteral("signature invalid")},
        {"no key", pkg, sigFile(QStringLiteral("a.sig"), sigHex), QByteArray(),
         QStringLiteral("signature invalid: no package signing key")},
    };
    const QStringList before = treeWithoutInput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallResult r = MarketplaceService::installFromPackage(c.package, c.signature, c.key, root, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.manifest.id.isEmpty());
        EXPECT_EQ(treeWithoutInput(), before);
    }

    // Upper-case digits, blanks and line breaks around the digits are skipped.
    const QString loose = sigFile(QStringLiteral("g.sig"), "  " + sigHex.toUpper().insert(32, "\r\n") + "\r\n");
    const InstallResult r = MarketplaceService::installFromPackage(pkg, loose, testKey(), root, nullptr);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
}

// ---------------------------------------------------------------- configured key

TEST_F(PackageInstallTest, KeyComesOnlyFromTheSetting)
{
    QtZip zip;
    zip.file(QStringLiteral("manifest.json"), manifestJson(kId));
    const QByteArray bytes = zip.finish();
    const QString pkg = base + QStringLiteral("/in/p.zip");
    const QString sig = base + QStringLiteral("/in/p.sig");
    writeFile(pkg, bytes);
    writeFile(sig, signatureHex(bytes));

    const QString setting = MarketplaceService::kSigningKeySetting;
    EXPECT_EQ(setting, QStringLiteral("plugins/packageSigningKey"));
    const struct
    {
        const char* what;
        QVariant value; // invalid: not set
        QString error;  // empty: installs
    } cases[] = {
        {"not set", QVariant(), QStringLiteral("signature invalid: no package signing key: the setting \"plugins/packageSigningKey\" is not set")},
        {"blank", QStringLiteral("   "), QStringLiteral("signature invalid: no package signing key: the setting \"plugins/packageSigningKey\" is not set")},
        {"not hex", QStringLiteral("this is a passphrase"), QStringLiteral("signature invalid: the setting \"plugins/packageSigningKey\" is not hexadecimal")},
        {"odd digits", QStringLiteral("abc"), QStringLiteral("signature invalid: the setting \"plugins/packageSigningKey\" has an odd number of digits")},
        {"too short", QStringLiteral("00112233445566778899aabbccddee"), QStringLiteral("signature invalid: the setting \"plugins/packageSigningKey\" holds fewer than 16 bytes")},
        {"other key", QString::fromLatin1(QByteArray(32, '\x5a').toHex()), QStringLiteral("signature invalid")},
        {"the key", QString::fromLatin1(testKey().toHex()), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
            if (c.value.isValid())
                settings.setValue(setting, c.value);
            else
                settings.remove(setting);
        }
        lumensdk::reloadUserSettings(); // as another program changed the file
        const InstallResult r = MarketplaceService::installWithConfiguredKey(pkg, sig, root, nullptr);
        EXPECT_EQ(r.ok, c.error.isEmpty());
        EXPECT_EQ(r.error, c.error);
    }
    QSettings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede")).remove(setting);
}

// ---------------------------------------------------------------- uninstall

TEST_F(PackageInstallTest, UninstallRemovesOnlyFoldersDirectlyInsideTheRoot)
{
    auto makeInstall = [this](const QString& name) {
        writeFile(root + QLatin1Char('/') + name + QStringLiteral("/lib/deep/x.so"), "x");
        writeFile(root + QLatin1Char('/') + name + QStringLiteral("/.hidden"), "h");
    };
    makeInstall(QStringLiteral("com.a"));
    makeInstall(QStringLiteral("com.b"));
    makeInstall(QStringLiteral("com.c"));
    makeInstall(QStringLiteral("com.d"));
    writeFile(root + QStringLiteral("/file.txt"), "f");
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/outside"), root + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(root, base + QStringLiteral("/rootlink")));
    const QString outsideFile = base + QStringLiteral("/outside/keep.txt");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));

    const struct
    {
        const char* what;
        QString dir;
        QString pluginsRoot;
        bool result;
        QString gone; // must not exist afterwards
    } cases[] = {
        {"empty path", QString(), root, false, QString()},
        {"no root", root + QStringLiteral("/com.a"), QString(), false, QString()},
        {"the root itself", root, root, false, QString()},
        {"the root with a slash", root + QStringLiteral("/"), root, false, QString()},
        {"back up to the root", root + QStringLiteral("/com.a/.."), root, false, QString()},
        {"a folder outside", base + QStringLiteral("/outside"), root, false, QString()},
        {"climbing out", root + QStringLiteral("/../outside"), root, false, QString()},
        {"a grandchild", root + QStringLiteral("/com.a/lib"), root, false, QString()},
        {"the root's parent", base, root, false, QString()},
        {"a file in the root", root + QStringLiteral("/file.txt"), root, false, QString()},
        {"a link in the root", root + QStringLiteral("/link"), root, true, root + QStringLiteral("/link")},
        {"never installed", root + QStringLiteral("/com.none"), root, true, QString()},
        {"an installation", root + QStringLiteral("/com.a"), root, true, root + QStringLiteral("/com.a")},
        {"relative path", QStringLiteral("plugins/com.b"), QStringLiteral("plugins"), true, root + QStringLiteral("/com.b")},
        {"root through a link", root + QStringLiteral("/com.c"), base + QStringLiteral("/rootlink"), true,
         root + QStringLiteral("/com.c")},
        {"folder through a linked root", base + QStringLiteral("/rootlink/com.d"), root, true,
         root + QStringLiteral("/com.d")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = treeOf(base);
        QString error;
        EXPECT_EQ(MarketplaceService::uninstall(c.dir, c.pluginsRoot, &error), c.result);
        if (!c.result) {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(treeOf(base), before);
        }
        if (!c.gone.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.gone));
            EXPECT_FALSE(QFileInfo(c.gone).isSymLink());
        }
        EXPECT_EQ(readFile(outsideFile), QByteArray("outside"));
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/file.txt")));
}

} // namespace
