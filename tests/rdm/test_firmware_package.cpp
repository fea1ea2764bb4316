// The block cipher against the published AES-256 example and against
// openssl on random blocks; firmware packages written by the test, read
// back with and without the scrambling key.
#include "AesCipher.h"
#include "FirmwareCatalogue.h"
#include "LogCapture.h"
#include "UpdateManifestCodec.h"
#include "FwxPackage.h"
#include "HostileInput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const kTestPackageKey = "test-key-of-this-run";

QByteArray encryptWithOpenssl(const QByteArray& key, const QByteArray& blocks)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-aes-256-ecb"), QStringLiteral("-nopad"),
                                        QStringLiteral("-K"), QString::fromLatin1(key.toHex())});
    if (!p.waitForStarted(5000))
        return QByteArray();
    p.write(blocks);
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QByteArray headerOf(int type, const QByteArray& name, const QByteArray& model, const QByteArray& digest,
                    const QByteArray& versions = QByteArray("\x02\x07\x01\x17", 4))
{
    QByteArray h(ParsedFwxPackage::kHeaderBytes, '\0');
    h.replace(0, 3, "FWX");
    h[5] = char(type);
    h.replace(6, name.size(), name);
    h.replace(26, 4, versions);
    h.replace(30, model.size(), model);
    h.replace(39, 32, digest);
    return h;
}

QString writePackage(const QString& path, const QByteArray& clear, const QString& key = kTestPackageKey)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(descrambleFirmwareBytes(clear, key));
    return path;
}

QByteArray md5sumOf(const QByteArray& data)
{
    QProcess p;
    p.start(QStringLiteral("md5sum"), QStringList());
    p.waitForStarted(5000);
    p.write(data);
    p.closeWriteChannel();
    p.waitForFinished(5000);
    return p.readAllStandardOutput().left(32);
}

} // namespace

TEST(AesCipher, PublishedExampleAndOpensslAgree)
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    AesCipher cipher;
    uint8_t schedule[AesCipher::kScheduleBytes256];
    cipher.expandKey(reinterpret_cast<const uint8_t*>(key.constData()), schedule);
    uint8_t out[16];
    uint8_t back[16];
    cipher.encryptBlock(reinterpret_cast<const uint8_t*>(plain.constData()), out, schedule);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 16).toHex(), "8ea2b7ca516745bfeafc49904b496089");
    cipher.decryptBlock(out, back, schedule);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back), 16), plain);

    QRandomGenerator random(20261214);
    for (int round = 0; round < 4; ++round) {
        QByteArray k(32, '\0');
        QByteArray blocks(16 * 8, '\0');
        for (char& c : k)
            c = char(random.bounded(256));
        for (char& c : blocks)
            c = char(random.bounded(256));
        const QByteArray reference = encryptWithOpenssl(k, blocks);
        ASSERT_EQ(reference.size(), blocks.size()) << "openssl did not run";
        cipher.expandKey(reinterpret_cast<const uint8_t*>(k.constData()), schedule);
        for (int b = 0; b < 8; ++b) {
            cipher.encryptBlock(reinterpret_cast<const uint8_t*>(blocks.constData() + 16 * b), out, schedule);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 16), reference.mid(16 * b, 16));
            cipher.decryptBlock(out, back, schedule);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back), 16), blocks.mid(16 * b, 16));
        }
    }
    // A short key text is zero-padded.
    uint8_t viaText[16];
    AesCipher::encrypt256("abc", 3, reinterpret_cast<const uint8_t*>(plain.constData()), viaText);
    QByteArray padded("abc");
    padded.append(QByteArray(29, '\0'));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(viaText), 16), encryptWithOpenssl(padded, plain));
}

TEST(FwxPackage, ReadsChecksAndRefuses)
{
    QTemporaryDir dir;
    const QByteArray payload = QByteArray("firmware image ").repeated(40);
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex();
    ASSERT_EQ(digest, md5sumOf(payload));

    const QString good = writePackage(dir.filePath("good.fwx"),
                                      headerOf(0, "VEX-4PT", "V4", digest.toUpper()) + payload);
    ParsedFwxPackage p = parseFwxPackage(good, kTestPackageKey);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.payload, payload);
    EXPECT_EQ(p.payloadMd5Hex, digest);
    EXPECT_EQ(p.name, "VEX-4PT");
    EXPECT_EQ(p.modelCode, "V4");
    EXPECT_EQ(p.firmwareVersion, "2.0.7");
    EXPECT_EQ(p.hardwareVersion, "1.2.3");
    EXPECT_EQ(p.typeName, "App");

    struct Case
    {
        const char* file;
        QByteArray clear;
        QString expectError; // empty: ok
        QString name;
        QString type;
    };
    const Case cases[] = {
        {"short.fwx", headerOf(0, "A", "M", digest).left(70), "Firmware header is incomplete.", {}, {}},
        {"empty.fwx", headerOf(0, "A", "M", digest), "Firmware payload is empty.", {}, {}},
        {"magic.fwx", QByteArray("FWY") + headerOf(0, "A", "M", digest).mid(3) + payload,
         "Invalid FWX package header.", {}, {}},
        {"digest.fwx", headerOf(0, "A", "M", digest) + payload + "x", "Firmware MD5 verification failed.", {}, {}},
        {"mainboard.rev.fwx", headerOf(1, "", "M", digest) + payload, {}, "mainboard.rev", "Bootloader"},
        {"type2.fwx", headerOf(2, "N", "M", digest) + payload, {}, "N", "App"},
        {"type255.fwx", headerOf(255, "N", "M", digest) + payload, {}, "N", "App"},
    };
    for (const Case& c : cases) {
        const ParsedFwxPackage r = parseFwxPackage(writePackage(dir.filePath(c.file), c.clear), kTestPackageKey);
        EXPECT_EQ(r.ok, c.expectError.isEmpty()) << c.file;
        EXPECT_EQ(r.error, c.expectError) << c.file;
        if (r.ok) {
            EXPECT_EQ(r.name, c.name);
            EXPECT_EQ(r.typeName, c.type);
        }
    }
    // Without the key nothing is read, and the text names the setting.
    const ParsedFwxPackage noKey = parseFwxPackage(good, QString());
    EXPECT_FALSE(noKey.ok);
    EXPECT_TRUE(noKey.error.contains("firmwarePackageKey"));
    EXPECT_TRUE(noKey.payload.isEmpty());
    const ParsedFwxPackage missing = parseFwxPackage(dir.filePath("none.fwx"), kTestPackageKey);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());

    // Larger than a controller can take (a sparse file: its size is what
    // counts) or not a regular file: refused before anything is read, with
    // a text that names the file.
    QFile huge(dir.filePath("huge.fwx"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(ParsedFwxPackage::kMaxFileBytes + 1));
    huge.close();
    testing_env::WorkClock clock;
    clock.start();
    const ParsedFwxPackage tooLarge = parseFwxPackage(huge.fileName(), kTestPackageKey);
    EXPECT_TRUE(clock.within(5000));
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.error, QStringLiteral("Firmware package %1 is too large: 33553992 bytes, at most 33553991.")
                                  .arg(huge.fileName()));
    EXPECT_TRUE(tooLarge.payload.isEmpty());
    ASSERT_TRUE(hostile_input::makeFifo(dir.filePath("pipe.fwx")));
    const ParsedFwxPackage pipe = parseFwxPackage(dir.filePath("pipe.fwx"), kTestPackageKey);
    EXPECT_FALSE(pipe.ok);
    EXPECT_EQ(pipe.error, QStringLiteral("Firmware package %1 cannot be read: it is a FIFO.").arg(dir.filePath("pipe.fwx")));
    // The largest package a controller takes is read (its digest decides).
    ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
    ASSERT_TRUE(huge.resize(ParsedFwxPackage::kMaxFileBytes));
    huge.seek(0);
    huge.write(descrambleFirmwareBytes(headerOf(0, "A", "M", digest), kTestPackageKey));
    huge.close();
    EXPECT_EQ(parseFwxPackage(huge.fileName(), kTestPackageKey).error, "Firmware MD5 verification failed.");

    // Scrambling twice gives the input back.
    EXPECT_EQ(descrambleFirmwareBytes(descrambleFirmwareBytes(payload, kTestPackageKey), kTestPackageKey), payload);
    EXPECT_EQ(formatFirmwareVersion(3, 255), "3.25.5");
}

TEST(FirmwareCatalogue, LinesSectionsPathsAndVersions)
{
    QTemporaryDir dir;
    const QString app = dir.filePath("app");
    auto parse = [&](const QByteArray& text) {
        const QString path = dir.filePath("config.txt");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        ParsedControllerConfig r = decryptAndParseControllerConfig(path, app);
        EXPECT_FALSE(QFile::exists(path)) << "the catalogue is deleted after reading";
        return r;
    };
    const QByteArray text = "\xEF\xBB\xBF[VersionFileLink]=begin\r\n"
                            "\r\n"
                            "VEX-4PT==http://127.0.0.1/update/controller/VEX-4PT_FW_1.0.5_HW_2.1.fwx\r\n"
                            "VEX-8PT=3.1.0=http://127.0.0.1/x/Controller/a/../b/./p_hw_v2.fwx=ABCDEF\r\n"
                            "broken=line\r\n"
                            "VEX-4PT=1.0=http://127.0.0.1/\r\n"
                            "[VersionFileLink]=end\r\n"
                            "VEX-9PT=9.9.9=http://127.0.0.1/late.fwx\r\n";
    const ParsedControllerConfig r = parse(text);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), 3);
    EXPECT_EQ(r.entries[0].firmwareVersion, "V1.0.5");
    EXPECT_EQ(r.entries[0].hardwareVersion, "V2.1");
    EXPECT_EQ(r.entries[0].localPath, app + "/Controller/VEX-4PT_FW_1.0.5_HW_2.1.fwx");
    EXPECT_EQ(r.entries[1].firmwareVersion, "3.1.0");
    EXPECT_EQ(r.entries[1].hardwareVersion, "v2");
    EXPECT_EQ(r.entries[1].localPath, app + "/Controller/a/b/p_hw_v2.fwx");
    EXPECT_EQ(r.entries[1].sha256, "ABCDEF");
    EXPECT_EQ(r.entries[2].localPath, app + "/Controller/firmware.fwx");

    // The legacy form (Base64, each byte XORed with the manifest key) gives
    // the same entries and says so in the log; under another key nothing.
    const auto legacyForm = [](const QByteArray& plain, quint8 key) {
        QByteArray b = plain.toBase64();
        for (char& c : b)
            c = char(quint8(c) ^ key);
        return b;
    };
    {
        testing_env::LogCapture log;
        const ParsedControllerConfig legacy = parse(legacyForm(text, UpdateManifest::kDefaultLegacyKey));
        ASSERT_TRUE(legacy.ok) << legacy.error.toStdString();
        ASSERT_EQ(legacy.entries.size(), r.entries.size());
        for (int i = 0; i < r.entries.size(); ++i) {
            EXPECT_EQ(legacy.entries[i].url, r.entries[i].url);
            EXPECT_EQ(legacy.entries[i].localPath, r.entries[i].localPath);
            EXPECT_EQ(legacy.entries[i].firmwareVersion, r.entries[i].firmwareVersion);
        }
        EXPECT_TRUE(log.contains("controller catalogue decoded from the legacy scrambled Base64 form"));
        const ParsedControllerConfig otherKey = parse(legacyForm(text, 0xC3));
        EXPECT_FALSE(otherKey.ok);
        EXPECT_EQ(otherKey.error, "No firmware entries found in config.");
    }

    const ParsedControllerConfig none = parse("[VersionFileLink]=begin\nonly=two\n[VersionFileLink]=end\n");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "No firmware entries found in config.");
    const ParsedControllerConfig missing = decryptAndParseControllerConfig(dir.filePath("absent.txt"), app);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());

    // The digest field, when present, must match the package.
    const QString pkg = dir.filePath("p.fwx");
    QFile f(pkg);
    f.open(QIODevice::WriteOnly);
    f.write("package bytes");
    f.close();
    const QString sha = QCryptographicHash::hash("package bytes", QCryptographicHash::Sha256).toHex().toUpper();
    EXPECT_TRUE(firmwarePackageMatchesSha256(pkg, sha));
    EXPECT_TRUE(firmwarePackageMatchesSha256(pkg, QString()));
    EXPECT_FALSE(firmwarePackageMatchesSha256(pkg, QString(64, QLatin1Char('0'))));
}

TEST(FwxPackage, SweepOfHostilePackages)
{
    QTemporaryDir dir;
    const QByteArray payload = QByteArray("firmware image ").repeated(40);
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex();
    const QByteArray good = descrambleFirmwareBytes(headerOf(0, "A", "M", digest) + payload, kTestPackageKey);
    const auto read = [](const QString& file) {
        const ParsedFwxPackage r = parseFwxPackage(file, kTestPackageKey);
        return r.ok ? QStringLiteral("read") : QStringLiteral("refused: ") + r.error;
    };
    hostile_input::SweepCases cases;
    cases.truncated = good.left(good.size() / 2);
    // 1.5 GB (sparse): far past what a controller takes.
    cases.makeHugeCounts = [](const QString& file) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.resize(qint64(1500) << 20);
    };
    for (const hostile_input::SweepRow& row :
        hostile_input::sweepReader(QStringLiteral("firmware .fwx"), dir.path(), QStringLiteral("s.fwx"), cases, read)) {
        SCOPED_TRACE(row.kase.toStdString());
        EXPECT_LT(row.ms, 5000);
        EXPECT_LT(row.peakMb, 100);
        EXPECT_FALSE(row.blocked);
        EXPECT_TRUE(row.outcome.startsWith(QStringLiteral("refused: "))) << row.outcome.toStdString();
    }
}
