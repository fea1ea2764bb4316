// The language state: the setter, its two stores and signals, the start-up
// choice, a damaged settings text and the catalogue switch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <climits>

#include "AppTestSupport.h"
#include "AtomicFileWriter.h"
#include "HostileInput.h"
#include "IniTextFile.h"
#include "LanguageNotifier.h"
#include "TopLevel.h"
#include "UserSettings.h"

namespace {

class Language : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        lumensdk::waitForLaterCommits(); // what the program saved has landed
        QSettings().remove("ui/language");
        lumensdk::reloadUserSettings();
        lumensdk::appLanguage() = 1;
    }

    QString configPath() const { return dir.path() + "/Config/Config.list"; }
    QString storedLanguage() const
    {
        lumensdk::waitForLaterCommits(); // the program writes it on the writers' thread
        IniTextFile f(configPath());
        f.load();
        return f.value("Language", "Language");
    }
    // Config.list as the program left it.
    QByteArray writtenConfig() const
    {
        lumensdk::waitForLaterCommits();
        return apptest::readAll(configPath());
    }
    void writeConfig(const QByteArray& bytes) const
    {
        lumensdk::waitForLaterCommits(); // nothing of the program lands after this
        QDir().mkpath(dir.path() + "/Config");
        ASSERT_TRUE(apptest::writeAll(configPath(), bytes));
    }

    QTemporaryDir dir;
};

TEST_F(Language, SetterMapsStoresNotifiesAndSignalsInThatOrder)
{
    const struct
    {
        int given;
        int expected;
        const char* uiCode;
    } cases[] = {
        {1, 1, "zh_CN"}, {2, 2, "en_US"}, {0, 1, "zh_CN"}, {3, 1, "zh_CN"}, {-2, 1, "zh_CN"}, {INT_MAX, 1, "zh_CN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        QFile::remove(configPath());
        lumensdk::appLanguage() = c.expected == 1 ? 2 : 1;
        TopLevel top(configPath());
        QStringList order;
        QObject::connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, &top,
                         [&](int v) { order << QStringLiteral("sdk %1").arg(v); });
        QObject::connect(&top, &TopLevel::LanguageChange, &top, [&](int v) {
            // By the time windows hear of it, both stores hold the new value.
            order << QStringLiteral("shell %1 stored %2 ui %3")
                         .arg(v)
                         .arg(storedLanguage(), lumensdk::userSetting(QStringLiteral("ui/language")).toString());
        });

        top.setLanguage(c.given);

        EXPECT_EQ(top.language, c.expected);
        EXPECT_EQ(lumensdk::appLanguage(), c.expected);
        EXPECT_EQ(order, QStringList({QStringLiteral("sdk %1").arg(c.expected),
                                      QStringLiteral("shell %1 stored %1 ui %2").arg(c.expected).arg(c.uiCode)}));
        EXPECT_EQ(writtenConfig(), QByteArray("[Language]\nLanguage=") + QByteArray::number(c.expected) + "\n");
    }
}

TEST_F(Language, SettingTheSameLanguageAgainStillSignals)
{
    TopLevel top(configPath());
    QSignalSpy shell(&top, &TopLevel::LanguageChange);
    QSignalSpy sdk(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged);
    top.setLanguage(2);
    top.setLanguage(2);
    EXPECT_EQ(shell.count(), 2);
    EXPECT_EQ(sdk.count(), 2);
}

TEST_F(Language, StartUpFollowsConfigListThenTheRememberedChoice)
{
    const struct
    {
        const char* name;
        const char* config; // null: no file
        const char* uiLanguage; // null: not set
        int expected;
    } cases[] = {
        {"nothing stored", nullptr, nullptr, 1},
        {"only the remembered English", nullptr, "en_US", 2},
        {"only the remembered Chinese", nullptr, "zh_CN", 1},
        {"Config.list wins over the remembered choice", "[Language]\nLanguage=2\n", "zh_CN", 2},
        {"Config.list Chinese wins too", "[Language]\nLanguage=1\n", "en_US", 1},
        {"CR LF lines from another installation", "[Language]\r\nLanguage=2\r\n", nullptr, 2},
        {"settings format quoting", "[General]\nx=\"a b\"\n\n[Language]\nLanguage=\"2\"\n", nullptr, 2},
        {"an unusable value falls back", "[Language]\nLanguage=7\n", "en_US", 2},
        {"a key in another group does not count", "[Other]\nLanguage=2\n", nullptr, 1},
        {"an empty file", "", "en_US", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(configPath());
        if (c.config)
            writeConfig(c.config);
        QSettings settings;
        if (c.uiLanguage)
            settings.setValue("ui/language", c.uiLanguage);
        else
            settings.remove("ui/language");
        settings.sync();
        lumensdk::reloadUserSettings();
        TopLevel top(configPath());
        EXPECT_EQ(top.savedLanguage(), c.expected);
    }
}

TEST_F(Language, ChangingTheLanguageKeepsTheRestOfConfigList)
{
    writeConfig("; written by hand\r\n[Other]\r\nKey=Value with = sign\r\n\r\n[Language]\r\nLanguage=1\r\nNote=x\r\n");
    TopLevel top(configPath());
    top.setLanguage(2);
    EXPECT_EQ(writtenConfig(),
              QByteArray("; written by hand\n[Other]\nKey=Value with = sign\n\n[Language]\nLanguage=2\nNote=x\n"));

    writeConfig("[Other]\nKey=1\n");
    TopLevel second(configPath());
    second.setLanguage(2);
    EXPECT_EQ(writtenConfig(), QByteArray("[Other]\nKey=1\n\n[Language]\nLanguage=2\n"));
}

TEST_F(Language, DamagedConfigListIsKeptAsideAndDefaultsApply)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"binary bytes", QByteArray("[Language]\nLanguage=2\n") + QByteArray("\0\x01\x02", 3)},
        {"not UTF-8", QByteArray("[Language]\nLanguage=2\n\xff\xfe\xfd\n")},
        {"a line that is no key=value", QByteArray("[Language]\nLanguage 2\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path() + "/Config").removeRecursively();
        writeConfig(c.bytes);
        QSettings().setValue("ui/language", "zh_CN");
        lumensdk::reloadUserSettings();

        apptest::MessageCapture capture;
        TopLevel top(configPath());
        EXPECT_EQ(capture.matching(QtWarningMsg, "[config]").size(), 1);
        EXPECT_EQ(top.savedLanguage(), 1);

        const QString aside = configPath() + ".corrupt";
        EXPECT_EQ(apptest::readAll(aside), c.bytes);
        top.setLanguage(2);
        EXPECT_EQ(storedLanguage(), "2");
        EXPECT_EQ(apptest::readAll(aside), c.bytes);
    }
}

// A Config.list that is a FIFO (nothing writes to it) or a folder: the start
// goes on with the defaults at once, and nothing is written over it.
TEST_F(Language, ConfigListThatIsNoRegularFileIsLeftAlone)
{
    QDir().mkpath(dir.path() + "/Config");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        QFile::remove(configPath());
        QDir(configPath()).removeRecursively();
        lumensdk::waitForLaterCommits(); // what the program saved has landed
        QSettings().remove("ui/language");
        lumensdk::reloadUserSettings();
        if (fifo)
            ASSERT_TRUE(hostile_input::makeFifo(configPath()));
        else
            ASSERT_TRUE(QDir().mkpath(configPath()));
        apptest::MessageCapture capture;
        TopLevel top(configPath());
        EXPECT_EQ(capture.matching(QtWarningMsg, "[config]").size(), 1);
        EXPECT_EQ(top.savedLanguage(), 1);
        top.setLanguage(2);
        EXPECT_EQ(QFileInfo(configPath()).isFile(), false);
    }
}

TEST_F(Language, DamagedFilesNeverReplaceAnEarlierCopy)
{
    writeConfig("first\n");
    TopLevel first(configPath());
    writeConfig("second\n");
    TopLevel second(configPath());
    EXPECT_EQ(apptest::readAll(configPath() + ".corrupt"), QByteArray("first\n"));
    EXPECT_EQ(apptest::readAll(configPath() + ".corrupt.1"), QByteArray("second\n"));
}

#ifdef TEST_CATALOGUE_DIR
class Catalogue : public Language
{
protected:
    void SetUp() override
    {
        Language::SetUp();
        top.reset(new TopLevel(configPath()));
        top->setCatalogueFiles(TEST_CATALOGUE_DIR "/test_zh.qm", TEST_CATALOGUE_DIR "/test_en.qm");
    }
    void TearDown() override { top.reset(); }

    static QString device() { return QCoreApplication::translate("Revudazede", "Device"); }

    std::unique_ptr<TopLevel> top;
};

TEST_F(Catalogue, SwitchInstallsTheNewCatalogueBeforeSignalling)
{
    QStringList seen;
    QObject::connect(top.get(), &TopLevel::LanguageChange, top.get(), [&](int) { seen << device(); });
    top->switchLanguage(1);
    top->switchLanguage(2);
    top->switchLanguage(1);
    EXPECT_EQ(seen, QStringList({QStringLiteral("设备"), QStringLiteral("Device (en)"), QStringLiteral("设备")}));
}

TEST_F(Catalogue, FailedLoadLeavesNoCatalogueAndStillSwitches)
{
    top->switchLanguage(1);
    ASSERT_EQ(device(), QStringLiteral("设备"));
    top->setCatalogueFiles(TEST_CATALOGUE_DIR "/test_zh.qm", dir.path() + "/missing.qm");

    QSignalSpy spy(top.get(), &TopLevel::LanguageChange);
    apptest::MessageCapture capture;
    top->switchLanguage(2);

    // The old catalogue is gone, none replaces it: texts show as written.
    EXPECT_EQ(device(), QStringLiteral("Device"));
    EXPECT_EQ(capture.matching(QtWarningMsg, "[language]").size(), 1);
    EXPECT_EQ(top->language, 2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(storedLanguage(), "2");
}
#endif

} // namespace
