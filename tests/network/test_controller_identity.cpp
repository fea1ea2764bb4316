// The controller identity store: MAC keys, lookups across several MACs,
// saving and listing, a damaged file, and the two name tests.

#include "ControllerIdentity.h"

#include "FakeReceiveSockets.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "QtTestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A fresh file path per test.
QString freshPath(const char* name)
{
    const QString dir = testing_env::tempRoot() + "/identity";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".ini";
    QFile::remove(path);
    return path;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ControllerIdentityStore, MacKeys)
{
    struct Case
    {
        const char* mac;
        const char* key;
    };
    const Case cases[] = {
        {"aa:bb:cc:00:11:22", "AABBCC001122"},
        {"AA-BB-CC-00-11-22", "AABBCC001122"},
        {"  0a.1b.2c.3d.4e.5f  ", "0A1B2C3D4E5F"},
        {"zz:yy", ""},
        {"../[zz]/x:y", ""},       // nothing of a path or group survives
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeControllerMac(c.mac), QString(c.key)) << c.mac;
}

TEST(ControllerIdentityStore, DefaultPathBelowTheDataRoot)
{
    EXPECT_EQ(defaultControllerIdentityPath(), testing_env::tempRoot() + "/data/Config/controller_identity.ini");
    EXPECT_EQ(resolveControllerIdentityPath("   "), defaultControllerIdentityPath());
    EXPECT_EQ(resolveControllerIdentityPath(" /x/y.ini "), "/x/y.ini");
}

TEST(ControllerIdentityStore, SaveAndLookUp)
{
    const QString path = freshPath("roundtrip");
    EXPECT_TRUE(loadControllerIdentity({"aa:bb:cc:00:11:22"}, path).isEmpty()); // no file yet

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(saveControllerIdentity({"aa:bb:cc:00:11:22", "zz", "AA-BB-CC-00-11-33"}, "  PX-4  ", " upgrade ", path));
    const ControllerIdentity id = loadControllerIdentity({"01:02:03:04:05:06", "aabbcc001133"}, path);
    EXPECT_EQ(id.model, "PX-4"); // found through the second MAC
    EXPECT_EQ(id.source, "upgrade");
    EXPECT_TRUE(id.updatedAt.isValid());
    EXPECT_GE(id.updatedAt, before);

    QSettings raw(path, QSettings::IniFormat);
    EXPECT_EQ(raw.value("identity/AABBCC001122/model").toString(), "PX-4");
    EXPECT_EQ(raw.childGroups(), QStringList{"identity"});

    // Blank model or no MAC: nothing written.
    const QString untouched = freshPath("blank");
    EXPECT_TRUE(saveControllerIdentity({"aa:bb:cc:00:11:22"}, "  ", "user", untouched));
    EXPECT_TRUE(saveControllerIdentity({}, "PX-4", "user", untouched));
    EXPECT_FALSE(QFile::exists(untouched));
}

TEST(ControllerIdentityStore, ListAndClear)
{
    const QString path = freshPath("list");
    ASSERT_TRUE(saveControllerIdentity({"000000000001", "000000000002"}, "px-4", "user", path));
    ASSERT_TRUE(saveControllerIdentity({"000000000003"}, "PX-4", "user", path));
    ASSERT_TRUE(saveControllerIdentity({"000000000004"}, "ab-12", "user", path));
    EXPECT_EQ(listControllerIdentityModels(path), (QStringList{"ab-12", "px-4"}));

    ASSERT_TRUE(clearControllerIdentity({"00:00:00:00:00:01", "00:00:00:00:00:04"}, path));
    EXPECT_TRUE(loadControllerIdentity({"000000000001"}, path).isEmpty());
    EXPECT_EQ(loadControllerIdentity({"000000000002"}, path).model, "px-4");
    EXPECT_EQ(listControllerIdentityModels(path), QStringList{"px-4"});
    EXPECT_TRUE(listControllerIdentityModels(freshPath("absent")).isEmpty());
}

TEST(ControllerIdentityStore, DamagedFileIsKeptAndReplaced)
{
    const QByteArray damaged[] = {
        QByteArray("[identity\nAABBCC001122\\model=PX-4\n"), // the settings parser's format error
        QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),   // not text at all
    };
    for (const QByteArray& bytes : damaged) {
        const QString path = freshPath("damaged");
        QFile::remove(path + ".corrupt");
        QFile::remove(path + ".corrupt-1");
        writeBytes(path, bytes);

        fake_net::LogCapture log;
        EXPECT_TRUE(loadControllerIdentity({"AABBCC001122"}, path).isEmpty());
        EXPECT_TRUE(listControllerIdentityModels(path).isEmpty());
        EXPECT_TRUE(log.contains("controller identity file"));
        // One readable copy, however often the file is read.
        EXPECT_EQ(readBytes(path + ".corrupt"), bytes);
        EXPECT_FALSE(QFile::exists(path + ".corrupt-1"));

        // A save starts a fresh file; the copy stays.
        ASSERT_TRUE(saveControllerIdentity({"AABBCC001122"}, "PX-8", "user", path));
        EXPECT_EQ(loadControllerIdentity({"AABBCC001122"}, path).model, "PX-8");
        EXPECT_EQ(readBytes(path + ".corrupt"), bytes);
    }
}

TEST(ControllerIdentityStore, UnwritablePlaceReportsFailure)
{
    // A folder where the file should be.
    const QString path = freshPath("folder");
    QDir().mkpath(path);
    fake_net::LogCapture log;
    EXPECT_FALSE(saveControllerIdentity({"AABBCC001122"}, "PX-4", "user", path));
    EXPECT_TRUE(loadControllerIdentity({"AABBCC001122"}, path).isEmpty());
    QDir(path).removeRecursively();
}

TEST(ControllerIdentityNames, FamilyTest)
{
    struct Case
    {
        const char* name;
        bool family;
    };
    const Case cases[] = {
        {"nimbus-a4", true}, {"Nimbus_X", true}, {"  nim bus  ", true}, {"NIMBUS", true},
        {"xnimbus", false}, {"1NIMBUS", false}, {"nimbu", false}, {"", false}, {"  -_ ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNimbusControllerName(c.name), c.family) << c.name;
}

TEST(ControllerIdentityNames, ModelMatch)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool match;
    };
    const Case cases[] = {
        {"AB-12C", "ab-12c", true},
        {"AB-12C", "AB-12C-V2", true},
        {"AB-12C-V2", "AB-12C", true}, // both directions
        {"AB-12C", "AB-12CX", false},  // a letter follows
        {"AB-12C", "AB-12C2", true},
        {"AB-12C", "AB-12C\xc3\xa9", false}, // a non-ASCII letter follows
        {"ABC", "ABC-1", false},             // the shorter has only three characters
        {"ABCD", "ABCD 1", true},
        {" ab-12c ", "AB-12C", true},
        {"", "", false},
        {"AB-12C", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controllerModelsMatch(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.match)
            << c.a << " / " << c.b;
}
