// The per-user settings file as users keep it: a link into a dotfiles
// folder (followed, the link stays), something that ends at no regular file
// (refused, and said on screen), a full disk (the change is written once
// there is space: at the next change, on the timer, at the quit) and a quit
// by signal right after a change (the settings writer is waited for).
//
// The settings' writers' thread is started by the first write of this
// program; the mount namespace of the full disk is made before, so that
// thread sees the small disk too.

#include "SettingsAtQuit.h"
#include "TopLevel.h"
#include "ThemeManager.h"
#include "UiPreferences.h"
#include "UserSettings.h"
#include "AtomicFileWriter.h"

#include "LogCapture.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Before any test: the writers' thread, made later, shares this namespace.
class PrivateMounts : public ::testing::Environment
{
public:
    void SetUp() override { testing_env::privateMountNamespace(&why); }
    QString why;
};
PrivateMounts* const g_mounts
    = static_cast<PrivateMounts*>(::testing::AddGlobalTestEnvironment(new PrivateMounts));

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString linkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs the event loop until done() or ms passed.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

class SettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        conf = lumensdk::userSettingsFile();
        dotfiles = testing_env::tempRoot() + QStringLiteral("/dotfiles");
        reset();
    }
    void TearDown() override { reset(); }

    // A plain, empty settings file, and an empty dotfiles folder.
    void reset()
    {
        lumensdk::flushUserSettings(3000);
        lumensdk::waitForLaterCommits();
        QFile::remove(conf);
        QDir(dotfiles).removeRecursively();
        QDir().mkpath(dotfiles);
        QDir().mkpath(QFileInfo(conf).absolutePath());
        writeFile(conf, QByteArray());
        lumensdk::reloadUserSettings();
        // What a failed write left is dropped with the file it was for.
        lumensdk::flushUserSettings(3000);
    }

    void linkTo(const QString& target)
    {
        QFile::remove(conf);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(conf).constData()), 0);
    }

    QString conf;
    QString dotfiles;
};

} // namespace

// A settings file kept as a link: read where the link ends at start (a
// light theme there is the theme), a change lands in the file at the end,
// which keeps its mode, and the link stays the same link; nothing is left
// beside either.
TEST_F(SettingsFile, ALinkThatEndsAtARegularFileIsFollowedForReadingAndWriting)
{
    struct Row
    {
        const char* name;
        std::function<QString(const QString& dotfiles)> target; // the file at the end
        std::function<QString(const QString& dotfiles, const QString& conf)> link; // what the link says
        bool targetExists;
    };
    const Row rows[] = {
        {"absolute link", [](const QString& d) { return d + QStringLiteral("/revudazede.conf"); },
         [](const QString& d, const QString&) { return d + QStringLiteral("/revudazede.conf"); }, true},
        {"relative link", [](const QString& d) { return d + QStringLiteral("/revudazede.conf"); },
         [](const QString& d, const QString& c) {
             return QFileInfo(c).absoluteDir().relativeFilePath(d + QStringLiteral("/revudazede.conf"));
         },
         true},
        {"a link to a link", [](const QString& d) { return d + QStringLiteral("/real/revudazede.conf"); },
         [](const QString& d, const QString&) {
             QDir().mkpath(d + QStringLiteral("/real"));
             QFile::link(d + QStringLiteral("/real/revudazede.conf"), d + QStringLiteral("/revudazede.conf"));
             return d + QStringLiteral("/revudazede.conf");
         },
         true},
        {"a link to a file not made yet", [](const QString& d) { return d + QStringLiteral("/new.conf"); },
         [](const QString& d, const QString&) { return d + QStringLiteral("/new.conf"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        const QString target = row.target(dotfiles);
        if (row.targetExists) {
            writeFile(target, "[ui]\ntheme=light\n");
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        }
        const QString says = row.link(dotfiles, conf);
        linkTo(says);
        lumensdk::reloadUserSettings(); // as at a start
        EXPECT_TRUE(lumensdk::userSettingsFileUsable());
        EXPECT_TRUE(settings_at_quit::refusedFileNoticeText().isEmpty());
        if (row.targetExists) {
            EXPECT_EQ(ThemeManager::savedThemeId(), QStringLiteral("light"));
        }

        QString why;
        EXPECT_TRUE(lumensdk::setUserSetting(QStringLiteral("ui/language"), QStringLiteral("en_US"), &why))
            << why.toStdString();
        lumensdk::waitForLaterCommits();

        EXPECT_TRUE(isLink(conf)) << "the link stays a link";
        EXPECT_EQ(linkTarget(conf), says);
        const QByteArray landed = readFile(target);
        EXPECT_TRUE(landed.contains("language=en_US")) << landed.constData();
        if (row.targetExists) {
            EXPECT_TRUE(landed.contains("theme=light")) << landed.constData();
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode_t(0640)) << "the file keeps its mode";
        }
        EXPECT_EQ(QSettings(conf, QSettings::IniFormat).value(QStringLiteral("ui/language")).toString(),
                  QStringLiteral("en_US"));
        // Only the link (and the lock of its own folder) beside it; only the
        // files made here in the dotfiles folder.
        QStringList besideTarget = QFileInfo(target).absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
        besideTarget.removeAll(QStringLiteral("revudazede.conf"));
        besideTarget.removeAll(QStringLiteral("new.conf"));
        EXPECT_TRUE(besideTarget.isEmpty()) << besideTarget.join(QLatin1Char(' ')).toStdString();
        QStringList besideLink = QFileInfo(conf).absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
        besideLink.removeAll(QFileInfo(conf).fileName());
        EXPECT_TRUE(besideLink.isEmpty()) << besideLink.join(QLatin1Char(' ')).toStdString();

        // A change the other way reads back from the same place.
        lumensdk::reloadUserSettings();
        EXPECT_EQ(lumensdk::userSetting(QStringLiteral("ui/language")).toString(), QStringLiteral("en_US"));
    }
}

// What ends at no regular file is refused without waiting, the values hold
// in memory, the file (or what stands there) is left as it is, and the
// notice shown at start names it.
TEST_F(SettingsFile, WhatEndsAtNoRegularFileIsRefusedAndToldOnScreen)
{
    struct Row
    {
        const char* name;
        std::function<QString(const QString& dotfiles)> make; // returns what the link says
        const char* chinese; // what the notice calls it, in each language
        const char* english;
    };
    const Row rows[] = {
        {"a link to a FIFO",
         [](const QString& d) {
             const QString fifo = d + QStringLiteral("/fifo.conf");
             ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
             return fifo;
         },
         "那里是FIFO", "which is a FIFO"},
        {"a link to a folder",
         [](const QString& d) {
             QDir().mkpath(d + QStringLiteral("/folder.conf"));
             return d + QStringLiteral("/folder.conf");
         },
         "那里是文件夹", "which is a folder"},
        {"links that go round",
         [](const QString& d) {
             QFile::link(d + QStringLiteral("/b.conf"), d + QStringLiteral("/a.conf"));
             QFile::link(d + QStringLiteral("/a.conf"), d + QStringLiteral("/b.conf"));
             return d + QStringLiteral("/a.conf");
         },
         "链接绕成了环", "links go round"},
    };
    if (!topLevel())
        topLevel() = new TopLevel(testing_env::tempRoot() + QStringLiteral("/Config.list"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        const QString says = row.make(dotfiles);
        linkTo(says);
        QElapsedTimer took;
        took.start();
        lumensdk::reloadUserSettings();
        QString why;
        EXPECT_FALSE(lumensdk::userSettingsFileUsable(&why));
        EXPECT_TRUE(why.contains(QStringLiteral("no regular file"))) << why.toStdString();
        // The notice gives the reason in the language of the window it is in.
        for (const int language : {1, 2}) {
            topLevel()->language = language;
            const QString notice = settings_at_quit::refusedFileNoticeText();
            EXPECT_TRUE(notice.contains(conf)) << notice.toStdString();
            EXPECT_TRUE(notice.contains(QString::fromUtf8(language == 1 ? row.chinese : row.english)))
                << notice.toStdString();
            if (language == 1) {
                EXPECT_FALSE(notice.contains(QStringLiteral("regular file"))) << notice.toStdString();
            }
        }
        topLevel()->language = 1;
        why.clear();
        EXPECT_FALSE(lumensdk::setUserSetting(QStringLiteral("test/refused"), 3, &why));
        EXPECT_TRUE(why.contains(QStringLiteral("no regular file"))) << why.toStdString();
        EXPECT_EQ(lumensdk::userSetting(QStringLiteral("test/refused")).toInt(), 3);
        lumensdk::waitForLaterCommits();
        EXPECT_LT(took.elapsed(), 3000) << "something waited on what stands there";
        EXPECT_EQ(linkTarget(conf), says) << "left as it is";
        QStringList keys;
        EXPECT_FALSE(lumensdk::flushUserSettings(200, &keys, &why));
        EXPECT_TRUE(keys.contains(QStringLiteral("test/refused")));
        reset();
        lumensdk::removeUserSetting(QStringLiteral("test/refused"));
    }
}

// A change made while the disk under the settings file is full is lost to
// nothing: the file keeps its old bytes, the change stays in memory, and
// once space is back it reaches the file at the next change, on the retry
// timer, or at the quit; only a change the quit still cannot store is told.
TEST_F(SettingsFile, AChangeOnAFullDiskReachesTheFileOnceThereIsSpace)
{
    if (!g_mounts->why.isEmpty())
        GTEST_SKIP() << g_mounts->why.toStdString();
    struct Row
    {
        const char* name;
        std::function<void()> again; // after space is back
        int waitMs;
    };
    const Row rows[] = {
        {"the next change", [] { lumensdk::setUserSetting(QStringLiteral("test/next"), 1); }, 1000},
        {"the retry timer", [] {}, 9000},
        {"the quit", [] { EXPECT_TRUE(settings_at_quit::storeBeforeQuit(3000)); }, 1000},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        testing_env::SmallDisk disk(dotfiles + QStringLiteral("/small"), 64 * 1024);
        if (!disk.ok())
            GTEST_SKIP() << disk.why().toStdString();
        const QString target = disk.path() + QStringLiteral("/revudazede.conf");
        writeFile(target, "[ui]\ntheme=light\n");
        linkTo(target);
        lumensdk::reloadUserSettings();
        const QByteArray before = readFile(target);
        ASSERT_TRUE(disk.fill());

        const QString value = QStringLiteral("kept-%1").arg(++n);
        lumensdk::setUserSetting(QStringLiteral("test/full"), value);
        lumensdk::waitForLaterCommits();
        EXPECT_EQ(readFile(target), before) << "the file keeps its old bytes";
        EXPECT_EQ(lumensdk::userSetting(QStringLiteral("test/full")).toString(), value);
        QStringList keys;
        QString why;
        EXPECT_FALSE(settings_at_quit::storeBeforeQuit(500, &keys, &why)) << "told at the quit";
        EXPECT_TRUE(keys.contains(QStringLiteral("test/full")));
        EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << why.toStdString();
        EXPECT_TRUE(settings_at_quit::notStoredText(keys, why).contains(QStringLiteral("test/full")));

        disk.unfill();
        row.again();
        EXPECT_TRUE(waitFor([&] { return readFile(target).contains(value.toUtf8()); }, row.waitMs))
            << readFile(target).constData();
        const QByteArray after = readFile(target);
        EXPECT_TRUE(after.contains("theme=light")) << after.constData();
        EXPECT_TRUE(isLink(conf));
        EXPECT_TRUE(lumensdk::flushUserSettings(3000));
        QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.removeAll(QStringLiteral("revudazede.conf"));
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        QFile::remove(conf);
    }
}

// The quit's notice names each lost setting as its window shows it (one
// line for keys one field sets), in the language in force, with the reason.
TEST(SettingsAtQuit, TheNoticeNamesSettingsAsTheirWindowsShowThem)
{
    if (!topLevel())
        topLevel() = new TopLevel(testing_env::tempRoot() + QStringLiteral("/Config.list"));
    struct Row
    {
        QStringList keys;
        const char* zh;
        const char* en;
    };
    const Row rows[] = {
        {{QStringLiteral("ui/theme")}, "设置 › 界面主题", "Settings › Theme"},
        {{QStringLiteral("ui/language")}, "设置 › 界面语言", "Settings › Language"},
        {{QStringLiteral("AI/DeepSeek/model")}, "设置 › AI 配置 › 模型", "Settings › AI Settings › Model"},
        {{QStringLiteral("Network/bindIpv4UdpList"), QStringLiteral("Network/bindIpv4")},
            "网络配置 › 控制器 / UDP（Art-Net）", "Network Config › Controller / UDP (Art-Net)"},
        {{QStringLiteral("test/unknown")}, "test/unknown", "test/unknown"},
    };
    const QString why = QStringLiteral("/home/u/.config/Revudazede: No space left on device");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys.join(QLatin1Char(',')).toStdString());
        for (int language : {1, 2}) {
            topLevel()->language = language;
            const QString name = QString::fromUtf8(language == 1 ? row.zh : row.en);
            const QString text = settings_at_quit::notStoredText(row.keys, why);
            EXPECT_EQ(text.count(name), 1) << text.toStdString();
            EXPECT_TRUE(text.contains(why)) << text.toStdString();
            if (name != row.keys.first()) {
                EXPECT_FALSE(text.contains(row.keys.first())) << text.toStdString();
            }
        }
    }
    topLevel()->language = 1;
}

// A run killed between writing the settings' new text and renaming it
// leaves ".<name>.saving-<pid>-<n>" beside the file: the next write removes
// those of ended runs, never one of a running process, nor another file
// or a link of the same name.
TEST_F(SettingsFile, WhatAKilledWriteLeftBesideTheFileGoesAtTheNextWrite)
{
    reset();
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // an ended run's pid
    const QString folder = QFileInfo(conf).absolutePath();
    const QString base = QFileInfo(conf).fileName();
    const QString ended = folder + QStringLiteral("/.%1.saving-%2-1").arg(base).arg(child);
    const QString running = folder + QStringLiteral("/.%1.saving-1-1").arg(base); // init runs
    const QString other = folder + QStringLiteral("/.%1.saved-%2-1").arg(base).arg(child);
    const QString linked = folder + QStringLiteral("/.%1.saving-%2-2").arg(base).arg(child);
    for (const QString& path : {ended, running, other})
        writeFile(path, QByteArray("theme=light\n"));
    const QString target = dotfiles + QStringLiteral("/kept");
    writeFile(target, QByteArray("a user's file"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()), 0);

    ASSERT_TRUE(lumensdk::setUserSetting(QStringLiteral("test/afterKill"), QStringLiteral("yes")));
    ASSERT_TRUE(lumensdk::flushUserSettings(3000));
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("a user's file"));
    EXPECT_TRUE(readFile(conf).contains("afterKill=yes"));
    for (const QString& path : {running, other, linked})
        QFile::remove(path);
}

// A quit by a stop signal right after a change, with the settings writer
// held (a slow disk; here another holder of the file's lock): the quit waits
// for it within its bound and the change is in the file; a writer held past
// the bound does not hold the quit longer, and that is logged.
TEST_F(SettingsFile, AQuitBySignalWaitsForTheSettingsWriterWithinItsBound)
{
    struct Row
    {
        const char* name;
        int releaseAfterMs;
        int boundMs;
        bool stored;
    };
    const Row rows[] = {
        {"the writer ends within the bound", 400, 4500, true},
        {"the writer is held past the bound", 3000, 600, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        QLockFile held(conf + QStringLiteral(".lock"));
        held.setStaleLockTime(0);
        ASSERT_TRUE(held.tryLock(1000));
        const QString value = QStringLiteral("%1").arg(row.releaseAfterMs);
        ASSERT_TRUE(lumensdk::setUserSetting(QStringLiteral("test/beforeSignal"), value));
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(row.releaseAfterMs));
            held.unlock();
        });
        testing_env::LogCapture log;
        QElapsedTimer quitting;
        quitting.start();
        settings_at_quit::storeWithinBound(quitting.msecsSinceReference(), row.boundMs);
        const qint64 took = quitting.elapsed();
        const bool inFile = QSettings(conf, QSettings::IniFormat).value(QStringLiteral("test/beforeSignal")).toString() == value;
        EXPECT_EQ(inFile, row.stored);
        EXPECT_LT(took, row.boundMs + 500);
        EXPECT_EQ(log.contains(QStringLiteral("the process ends with settings not in the file")), !row.stored);
        releaser.join();
        lumensdk::waitForLaterCommits();
    }
}

// Every file of the user's configuration folder that the program writes at
// a fixed path, kept as a link into a dotfiles folder: the write lands in
// the file at the link's end and the link stays; a FIFO at the end is
// refused without waiting and left as it is.
TEST_F(SettingsFile, FilesOfTheConfigurationFolderKeptAsLinksStayLinks)
{
    struct Row
    {
        const char* name;
        QString at;                          // the fixed path
        std::function<bool(QString* why)> write;
        QByteArray landed;                   // what the file at the end then holds
        std::function<bool()> readBack;      // read through the link
    };
    const Row rows[] = {
        {"settings file", conf,
         [](QString* why) {
             const bool ok = lumensdk::setUserSetting(QStringLiteral("test/kept"), QStringLiteral("yes"), why);
             lumensdk::waitForLaterCommits();
             return ok && lumensdk::flushUserSettings(3000, nullptr, why);
         },
         "kept=yes", [] {
             lumensdk::reloadUserSettings();
             return lumensdk::userSetting(QStringLiteral("test/kept")).toString() == QStringLiteral("yes");
         }},
        {"autostart entry switched on", autostartFilePath(),
         [](QString* why) { return setAutostartEnabled(true, QStringLiteral("/opt/rvz/Revudazede"), why); },
         "Exec=\"/opt/rvz/Revudazede\"", [] { return isAutostartEnabled(); }},
        {"autostart entry switched off", autostartFilePath(),
         [](QString* why) { return setAutostartEnabled(false, QStringLiteral("/opt/rvz/Revudazede"), why); },
         "Hidden=true", [] { return !isAutostartEnabled(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        QDir().mkpath(QFileInfo(row.at).absolutePath());
        QFile::remove(row.at);
        const QString target = dotfiles + QStringLiteral("/") + QFileInfo(row.at).fileName();
        writeFile(target, "[Desktop Entry]\n");
        ASSERT_TRUE(QFile::link(target, row.at));
        QString why;
        EXPECT_TRUE(row.write(&why)) << why.toStdString();
        EXPECT_TRUE(isLink(row.at)) << "the link stays";
        EXPECT_EQ(linkTarget(row.at), target);
        EXPECT_TRUE(readFile(target).contains(row.landed)) << readFile(target).constData();
        EXPECT_TRUE(row.readBack());

        // A FIFO at the link's end: refused at once, left as it is.
        QFile::remove(target);
        ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        lumensdk::reloadUserSettings();
        QElapsedTimer took;
        took.start();
        why.clear();
        EXPECT_FALSE(row.write(&why));
        EXPECT_TRUE(why.contains(QStringLiteral("no regular file"))) << why.toStdString();
        row.readBack();
        EXPECT_LT(took.elapsed(), 3000);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        QFile::remove(row.at);
        QFile::remove(target);
    }
    lumensdk::removeUserSetting(QStringLiteral("test/kept"));
}
