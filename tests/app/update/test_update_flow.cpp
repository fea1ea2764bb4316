// The update flow after the check: the window, the download on its own
// thread (a downloader of the test's own serving a local file, and the real
// one against a loopback HTTP server), the checksum, staging with its digest
// list, cancel, and the hand-over to the real Upgrade program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include "AsyncFileDownloader.h"
#include "LoopbackHttpServer.h"
#include "TopLevel.h"
#include "UpdateFlow.h"
#include "UpdateWindow.h"
#include "UpdateSettings.h"
#include "UpgradeStaging.h"
#include "Version.h"

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
}

bool spinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Serves a local file the way the real downloader serves an address: on its
// own thread, with progress, written whole or not at all. With stall set it
// sends the first half and waits for cancel().
class LocalFileDownloader : public FileDownloadWorker
{
public:
    explicit LocalFileDownloader(bool stall)
        : m_stall(stall)
    {
    }
    void setTransferTimeout(int) override {}
    void start(const QUrl& url, const QString& fileName) override
    {
        m_fileName = fileName;
        const QByteArray data = readFile(url.toLocalFile());
        if (data.isEmpty()) {
            emit finished(false, fileName, QStringLiteral("no such file"));
            return;
        }
        m_running = true;
        if (m_stall) {
            emit progress(data.size() / 2, data.size());
            return;
        }
        QSaveFile out(fileName);
        out.open(QIODevice::WriteOnly);
        for (int at = 0; at < data.size(); at += 4096) {
            out.write(data.mid(at, 4096));
            emit progress(qMin(at + 4096, data.size()), data.size());
        }
        out.commit();
        m_running = false;
        emit finished(true, fileName, QString());
    }
    void cancel() override
    {
        if (!m_running)
            return;
        m_running = false;
        emit finished(false, m_fileName, QString::fromLatin1(kCancelledText));
    }

private:
    bool m_stall;
    bool m_running = false;
    QString m_fileName;
};

class UpdateFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("7z").isEmpty())
            GTEST_SKIP() << "the 7z program is not installed";
        ASSERT_TRUE(tmp.isValid());
        program = tmp.path() + "/program";
        work = tmp.path() + "/work";
        staging = work + "/staging";
        // The program folder: the stub as the main program and the real
        // Upgrade program beside it.
        stub = readFile(UPGRADE_STUB_PROGRAM);
        writeFile(program + "/Revudazede", stub, true);
        writeFile(program + "/effects/flame.so", "old flame");
        writeFile(program + "/Upgrade/Upgrade", readFile(UPGRADE_PROGRAM), true);

        // The release: a 7z package of the new files.
        const QString src = tmp.path() + "/src";
        writeFile(src + "/Revudazede", stub + "\nnew version", true);
        writeFile(src + "/effects/flame.so", "new flame");
        writeFile(src + "/.config/defaults", "dot-file");
        package = tmp.path() + "/Revudazede-2.0.0.7z";
        QProcess p;
        p.setWorkingDirectory(src);
        p.start("7z", {"a", package, "Revudazede", "effects", ".config"});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0);
        packageBytes = readFile(package);
        sha256 = QCryptographicHash::hash(packageBytes, QCryptographicHash::Sha256).toHex();

        language.reset(new TopLevel(tmp.path() + "/Config.list"));
        language->language = 2;
        topLevel() = language.get();
    }
    void TearDown() override { topLevel() = nullptr; }

    UpdateRelease release(const QByteArray& digest) const
    {
        UpdateRelease r;
        VersionNumber::parse("2.0.0", &r.version);
        r.packageUrl = QUrl::fromLocalFile(package);
        r.sha256 = digest;
        r.notes = "Faster output; new effects.";
        return r;
    }

    UpdateFlow::Options options(bool stall = false)
    {
        UpdateFlow::Options o;
        o.programFolder = program;
        o.exeName = "Revudazede";
        o.language = 2;
        o.workFolder = work;
        o.stagingFolder = staging;
        o.downloader = [this, stall]() -> FileDownloadWorker* {
            ++downloads;
            return new LocalFileDownloader(stall);
        };
        o.launcher = [this](const UpgradeLaunch& l, QString*) {
            launches << l;
            return true;
        };
        o.prepareClose = [this] { return saveAnswer; };
        o.closeProgram = [this] { ++closes; };
        return o;
    }

    static QPushButton* button(UpdateWindow& w, const char* name)
    {
        return w.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QStringList programTree() const
    {
        QStringList out;
        QDirIterator it(program, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out << QDir(program).relativeFilePath(path) + ":"
                    + QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex();
        }
        out.sort();
        return out;
    }

    QTemporaryDir tmp;
    QString program, work, staging, package;
    QByteArray stub, packageBytes, sha256;
    std::unique_ptr<TopLevel> language;
    std::atomic<int> downloads{0};
    QList<UpgradeLaunch> launches;
    bool saveAnswer = true;
    int closes = 0;
};

TEST_F(UpdateFlowTest, DownloadStageAndHandOverFromTheWindow)
{
    const QStringList before = programTree();
    UpdateWindow window(release(sha256), options());
    window.show();
    EXPECT_EQ(window.findChild<QLabel*>("updateVersionLabel")->text().left(18), "New version: 2.0.0");
    EXPECT_FALSE(window.findChild<QLabel*>("updateUnverifiedLabel")->isVisibleTo(&window));
    EXPECT_FALSE(button(window, "updateInstallButton")->isEnabled());

    button(window, "updateDownloadButton")->click();
    ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Staged
                                    || window.flow()->state() == UpdateFlow::State::Failed; }));
    ASSERT_EQ(window.flow()->state(), UpdateFlow::State::Staged) << qPrintable(window.statusText());
    EXPECT_EQ(window.flow()->stagedFileCount(), 3);
    EXPECT_EQ(window.findChild<QLabel*>("updateStatus")->text(),
              "The update is ready (3 files). Close the program to install it.");
    EXPECT_EQ(readFile(staging + "/effects/flame.so"), "new flame");
    EXPECT_EQ(checkStagedDigestList(staging).result, StagedDigestCheck::Match);
    EXPECT_FALSE(QFileInfo::exists(window.flow()->packagePath())); // unpacked, then removed
    EXPECT_EQ(programTree(), before);

    // The save prompt can keep the program open.
    saveAnswer = false;
    button(window, "updateInstallButton")->click();
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(window.flow()->state(), UpdateFlow::State::Staged);

    saveAnswer = true;
    button(window, "updateInstallButton")->click();
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window.flow()->state(), UpdateFlow::State::HandedOver);
    const UpgradeLaunch launch = launches.first();
    EXPECT_EQ(launch.program, program + "/Upgrade/Upgrade");
    EXPECT_EQ(launch.arguments.mid(0, 7),
              (QStringList{"upgrade", "3", program + "/", "Revudazede", staging, program + "/", "2"}));
    EXPECT_EQ(launch.arguments.value(7), QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(programTree(), before);
}

TEST_F(UpdateFlowTest, FailuresAndCancelLeaveTheProgramFolderAlone)
{
    const QStringList before = programTree();
    {
        SCOPED_TRACE("wrong digest");
        UpdateWindow window(release(QByteArray(64, '0')), options());
        window.flow()->startDownload();
        ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Failed; }));
        EXPECT_EQ(window.flow()->failedStep(), UpdateFlow::Step::Stage);
        EXPECT_TRUE(window.statusText().startsWith("The update could not be prepared:"));
        EXPECT_TRUE(window.statusText().endsWith("The program files are unchanged."));
        EXPECT_FALSE(QFileInfo::exists(staging + "/effects"));
        EXPECT_FALSE(button(window, "updateInstallButton")->isEnabled());
    }
    {
        SCOPED_TRACE("cancel during the download");
        UpdateWindow window(release(sha256), options(true));
        window.show();
        button(window, "updateDownloadButton")->click();
        ASSERT_TRUE(spinUntil([&] {
            return window.findChild<QProgressBar*>("updateProgress")->value() >= 49; // half of the package
        }));
        EXPECT_TRUE(button(window, "updateCancelButton")->isEnabled());
        button(window, "updateCancelButton")->click();
        ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Cancelled; }));
        EXPECT_EQ(window.statusText(), "The update was cancelled; the program files are unchanged.");
        EXPECT_FALSE(QFileInfo::exists(window.flow()->packagePath()));
        EXPECT_TRUE(button(window, "updateDownloadButton")->isEnabled());
    }
    {
        SCOPED_TRACE("hand-over refused");
        UpdateFlow::Options o = options();
        o.launcher = [](const UpgradeLaunch&, QString* error) {
            *error = "refused";
            return false;
        };
        UpdateWindow window(release(sha256), o);
        window.flow()->startDownload();
        ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Staged; }));
        EXPECT_FALSE(window.flow()->closeAndUpdate());
        EXPECT_EQ(window.flow()->state(), UpdateFlow::State::Failed);
        EXPECT_EQ(window.statusText(),
                  "The Upgrade program could not be started: refused The program files are unchanged.");
        EXPECT_EQ(closes, 0);
    }
    EXPECT_EQ(programTree(), before);
}

TEST_F(UpdateFlowTest, AReleaseWithoutChecksumNeedsTheUsersConsent)
{
    {
        UpdateWindow window(release(QByteArray()), options());
        EXPECT_TRUE(window.findChild<QLabel*>("updateUnverifiedLabel")->isVisibleTo(&window));
        window.askUnverified = [] { return false; };
        window.flow()->startDownload();
        EXPECT_EQ(window.flow()->state(), UpdateFlow::State::Cancelled);
        EXPECT_EQ(downloads.load(), 0);
    }
    UpdateWindow window(release(QByteArray()), options());
    window.askUnverified = [] { return true; };
    window.flow()->startDownload();
    ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Staged; }));
    EXPECT_EQ(downloads.load(), 1);
    // Nothing vouches for these files, so no digest list claims otherwise.
    EXPECT_EQ(checkStagedDigestList(staging).result, StagedDigestCheck::NoList);
}

TEST_F(UpdateFlowTest, FromTheLoopbackServerToTheRealUpgradeProgram)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.ok("/updates/Revudazede-2.0.0.7z", packageBytes);
    const QByteArray list = "[VersionInformation]=begin\nVersion=2.0.0\nPackage=Revudazede-2.0.0.7z\nSha256="
        + sha256 + "\nNotes=Faster output\n[VersionInformation]=end\n";
    server.ok("/updates/UpdateVersionsFile.list", list);
    UpdateSettings settings;
    settings.versionListUrl = server.url("/updates/UpdateVersionsFile.list");
    QString error;
    ASSERT_TRUE(saveUpdateSettings(settings, &error)) << qPrintable(error);

    // The check as the main window runs it.
    UpdateChecker checker;
    QList<UpdateCheckResult> results;
    QObject::connect(&checker, &UpdateChecker::checkFinished, [&](const UpdateCheckResult& r) { results << r; });
    checker.check("1.0.0");
    ASSERT_TRUE(spinUntil([&] { return !results.isEmpty(); }));
    const UpdateCheckResult check = results.first();
    ASSERT_EQ(check.outcome, UpdateCheckResult::UpdateAvailable) << qPrintable(check.error);
    EXPECT_EQ(check.release.sha256, sha256);
    server.clearRequests();

    UpdateFlow::Options o = options();
    o.downloader = nullptr; // the real downloader on its own thread
    UpdateWindow window(check.release, o);
    window.flow()->startDownload();
    ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Staged
                                    || window.flow()->state() == UpdateFlow::State::Failed; }));
    ASSERT_EQ(window.flow()->state(), UpdateFlow::State::Staged) << qPrintable(window.statusText());
    EXPECT_EQ(server.requests(), QStringList{"/updates/Revudazede-2.0.0.7z"});
    ASSERT_TRUE(window.flow()->closeAndUpdate());
    ASSERT_EQ(launches.size(), 1);

    // This test program does not end, so the Upgrade program is given an
    // ended stub's pid in place of its own.
    QProcess gone;
    gone.setWorkingDirectory(tmp.path());
    gone.start(UPGRADE_STUB_PROGRAM, QStringList());
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 gonePid = gone.processId();
    gone.waitForFinished();
    QStringList arguments = launches.first().arguments;
    arguments[7] = QString::number(gonePid);
    QProcess upgrade;
    upgrade.setWorkingDirectory(launches.first().workingDirectory);
    upgrade.start(launches.first().program, arguments);
    ASSERT_TRUE(upgrade.waitForFinished(60000));
    EXPECT_EQ(upgrade.exitCode(), 0) << readFile(program + "/Log/upgrade.log").constData();
    EXPECT_EQ(readFile(program + "/Revudazede"), stub + "\nnew version");
    EXPECT_EQ(readFile(program + "/.config/defaults"), "dot-file");
    EXPECT_FALSE(QFileInfo::exists(staging));
    ASSERT_TRUE(spinUntil([&] { return readFile(program + "/stub-record.txt").endsWith('\n'); }, 10000));
    EXPECT_TRUE(QString::fromLocal8Bit(readFile(program + "/stub-record.txt")).contains("cwd=" + program + " args="));
}

} // namespace
