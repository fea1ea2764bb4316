// The downloader and the update check against a scripted HTTP server on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include "AsyncFileDownloader.h"
#include "DataRoot.h"
#include "LoopbackHttpServer.h"
#include "../../upgrade/UpgradeTestSupport.h"
#include "UpdateSettings.h"
#include "Version.h"

namespace {

using upgrade_test::readFile;
using upgrade_test::writeFile;

// Whatever remains in the folder besides the expected names: temporary
// files of a failed download would show up here.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Outcome
{
    bool ok = false;
    QString fileName;
    QString error;
    int finishedCount = 0;
    QList<QPair<qint64, qint64>> progress;
};

class DownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(dir.isValid());
        target = dir.path() + "/download.bin";

        server.ok("/file", body);
        // Three redirects, each of another kind, the last one relative.
        server.redirect("/r1", 302, server.url("/r2").toEncoded());
        server.redirect("/r2", 301, "/r3");
        server.redirect("/r3", 307, "file");
        // Four redirects are one too many.
        server.redirect("/t1", 302, "/t2");
        server.redirect("/t2", 302, "/t3");
        server.redirect("/t3", 302, "/t4");
        server.redirect("/t4", 302, "/file");
        server.redirect("/to-local", 302, "file:///etc/hostname");

        LoopbackHttpServer::Route noContent;
        noContent.status = 204;
        noContent.reason = "No Content";
        server.route("/empty", noContent);

        LoopbackHttpServer::Route cut;
        cut.body = QByteArray(4000, 'x');
        cut.ending = LoopbackHttpServer::Ending::CloseEarly;
        server.route("/cut", cut);

        LoopbackHttpServer::Route stall;
        stall.body = QByteArray(4000, 's');
        stall.ending = LoopbackHttpServer::Ending::Stall;
        server.route("/stall", stall);
    }

    Outcome run(AsyncFileDownloader& d, const QUrl& url, const QString& file)
    {
        Outcome out;
        QSignalSpy finished(&d, &AsyncFileDownloader::finished);
        QSignalSpy progress(&d, &AsyncFileDownloader::progress);
        d.start(url, file);
        if (finished.isEmpty())
            finished.wait(10000);
        // Let the reply objects wind down; a second finished would show here.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        out.finishedCount = finished.size();
        if (!finished.isEmpty()) {
            out.ok = finished.first().at(0).toBool();
            out.fileName = finished.first().at(1).toString();
            out.error = finished.first().at(2).toString();
        }
        for (const QList<QVariant>& p : qAsConst(progress))
            out.progress << qMakePair(p.at(0).toLongLong(), p.at(1).toLongLong());
        return out;
    }

    Outcome run(const QString& path, int timeoutMs = 0)
    {
        AsyncFileDownloader d;
        d.setTransferTimeout(timeoutMs);
        return run(d, server.url(path), target);
    }

    const QByteArray body = QByteArray("revudazede update payload\n").repeated(500);
    LoopbackHttpServer server;
    QTemporaryDir dir;
    QString target;
};

TEST_F(DownloaderTest, SuccessfulDownloadsWriteTheWholeBody)
{
    struct Case { const char* path; QStringList requests; };
    const Case cases[] = {
        {"/file", {"/file"}},
        {"/r1", {"/r1", "/r2", "/r3", "/file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QFile::remove(target);
        server.clearRequests();
        const Outcome out = run(c.path);
        EXPECT_TRUE(out.ok) << qPrintable(out.error);
        EXPECT_TRUE(out.error.isEmpty());
        EXPECT_EQ(out.fileName, target);
        EXPECT_EQ(out.finishedCount, 1);
        EXPECT_EQ(readFile(target), body);
        EXPECT_EQ(server.requests(), c.requests);
        EXPECT_EQ(folderEntries(dir.path()), QStringList{"download.bin"});
        ASSERT_FALSE(out.progress.isEmpty());
        EXPECT_EQ(out.progress.last(), qMakePair(qint64(body.size()), qint64(body.size())));
        // Redirect bodies are neither written nor counted.
        for (const auto& p : out.progress)
            EXPECT_EQ(p.second, body.size());
    }
}

TEST_F(DownloaderTest, FailuresLeaveNoFileAndReportOnce)
{
    struct Case { const char* path; int timeoutMs; const char* errorPart; };
    const Case cases[] = {
        {"/missing", 0, "Not Found"},
        {"/empty", 0, "204"},
        {"/t1", 0, "Too many redirects"},
        {"/to-local", 0, "file:///etc/hostname"},
        {"/cut", 0, ""},
        {"/stall", 300, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QFile::remove(target);
        const Outcome out = run(c.path, c.timeoutMs);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.finishedCount, 1);
        EXPECT_FALSE(out.error.isEmpty());
        EXPECT_TRUE(out.error.contains(QLatin1String(c.errorPart))) << qPrintable(out.error);
        EXPECT_EQ(out.fileName, target);
        EXPECT_TRUE(folderEntries(dir.path()).isEmpty()) << qPrintable(folderEntries(dir.path()).join(','));
    }
}

TEST_F(DownloaderTest, FailedDownloadKeepsTheEarlierFileAndSuccessReplacesIt)
{
    writeFile(target, "older catalogue");
    EXPECT_FALSE(run("/cut").ok);
    EXPECT_EQ(readFile(target), QByteArray("older catalogue"));
    EXPECT_TRUE(run("/file").ok);
    EXPECT_EQ(readFile(target), body);
}

TEST_F(DownloaderTest, RequestsThatCannotStartFinishAtOnceWithoutTraffic)
{
    struct Case { QUrl url; QString file; };
    const Case cases[] = {
        {server.url("/file"), dir.path() + "/no/such/folder/x.bin"},
        {server.url("/file"), QString()},
        {QUrl("ftp://127.0.0.1/file"), target},
        {QUrl("file:///etc/hostname"), target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.url.toString() + " -> " + c.file));
        server.clearRequests();
        AsyncFileDownloader d;
        QSignalSpy finished(&d, &AsyncFileDownloader::finished);
        d.start(c.url, c.file);
        // Reported from within start(), before any event is processed.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished.first().at(0).toBool());
        EXPECT_EQ(finished.first().at(1).toString(), c.file);
        EXPECT_FALSE(finished.first().at(2).toString().isEmpty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST_F(DownloaderTest, CancelEndsTheTransferOnceAndLeavesNoFile)
{
    writeFile(target, "earlier download");
    AsyncFileDownloader d;
    QSignalSpy finished(&d, &AsyncFileDownloader::finished);
    QSignalSpy progress(&d, &AsyncFileDownloader::progress);
    d.start(server.url("/stall"), target);
    // The server has answered with half of the body and then goes quiet.
    (void)QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 10000);
    ASSERT_EQ(server.requests(), QStringList{"/stall"});
    QTest::qWait(200);
    ASSERT_TRUE(finished.isEmpty());
    d.cancel();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_EQ(finished.first().at(2).toString(), "Download cancelled");
    d.cancel(); // nothing runs any more
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(readFile(target), "earlier download");
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"download.bin"});
}

TEST_F(DownloaderTest, TimeoutOnlyChangesForPositiveValues)
{
    AsyncFileDownloader d;
    EXPECT_EQ(d.transferTimeout(), AsyncFileDownloader::kDefaultTransferTimeoutMs);
    d.setTransferTimeout(0);
    d.setTransferTimeout(-5);
    EXPECT_EQ(d.transferTimeout(), AsyncFileDownloader::kDefaultTransferTimeoutMs);
    d.setTransferTimeout(250);
    EXPECT_EQ(d.transferTimeout(), 250);
}

TEST_F(DownloaderTest, WorksAsAWorkerOnItsOwnThread)
{
    QThread thread;
    auto* d = new AsyncFileDownloader;
    d->moveToThread(&thread);
    const QUrl url = server.url("/r1");
    const QString file = target;
    QObject::connect(&thread, &QThread::started, d, [d, url, file]() {
        d->setTransferTimeout(5000);
        d->start(url, file);
    });
    QObject::connect(d, &AsyncFileDownloader::finished, &thread, &QThread::quit);
    QObject::connect(&thread, &QThread::finished, d, &QObject::deleteLater);
    QSignalSpy finished(d, &AsyncFileDownloader::finished);
    QSignalSpy threadDone(&thread, &QThread::finished);
    thread.start();
    ASSERT_TRUE(threadDone.wait(10000));
    thread.wait();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().at(0).toBool()) << qPrintable(finished.first().at(2).toString());
    EXPECT_EQ(readFile(target), body);
}

// ---- update check end to end ----------------------------------------------

class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        QFile::remove(updateSettingsPath());
    }
    void TearDown() override { QFile::remove(updateSettingsPath()); }

    void configure(const QString& listPath)
    {
        UpdateSettings s;
        if (!listPath.isEmpty())
            s.versionListUrl = server.url(listPath);
        s.transferTimeoutMs = 5000;
        QString error;
        ASSERT_TRUE(saveUpdateSettings(s, &error)) << qPrintable(error);
    }

    UpdateCheckResult check(const QString& current)
    {
        UpdateChecker checker;
        QSignalSpy done(&checker, &UpdateChecker::checkFinished);
        checker.check(current);
        if (done.isEmpty())
            done.wait(10000);
        EXPECT_EQ(done.size(), 1);
        return done.isEmpty() ? UpdateCheckResult() : done.first().at(0).value<UpdateCheckResult>();
    }

    LoopbackHttpServer server;
};

const QByteArray kList =
    "[VersionInformation]=begin\n"
    "Version=1.3.0\n"
    "Package=pkg-1.3.0.7z\n"
    "[VersionInformation]=end\n"
    "[VersionInformation]=begin\n"
    "Version=1.4.0\n"
    "Package=pkg-1.4.0.7z\n"
    "Notes=faster preview\n"
    "[VersionInformation]=end\n";

TEST_F(UpdateCheckTest, ComparesTheServedListWithTheRunningVersion)
{
    server.ok("/list/UpdateVersionsFile.list", kList);
    configure("/list/UpdateVersionsFile.list");

    const UpdateCheckResult newer = check("1.2.9");
    ASSERT_EQ(newer.outcome, UpdateCheckResult::UpdateAvailable) << qPrintable(newer.error);
    EXPECT_EQ(newer.release.version.toString(), "1.4.0");
    EXPECT_EQ(newer.release.packageUrl, server.url("/list/pkg-1.4.0.7z"));
    EXPECT_EQ(newer.release.notes, "faster preview");

    EXPECT_EQ(check("1.4").outcome, UpdateCheckResult::UpToDate);
    // The fetched list is not left lying around.
    EXPECT_FALSE(QFile::exists(updateWorkFolder() + "/UpdateVersionsFile.list"));
}

TEST_F(UpdateCheckTest, FailsWithoutAddressUnreachableListOrEmptyList)
{
    server.ok("/garbage", "<html>not a version list</html>");

    configure(QString());
    UpdateCheckResult r = check("1.0");
    EXPECT_EQ(r.outcome, UpdateCheckResult::Failed);
    EXPECT_TRUE(r.error.contains("versionListUrl")) << qPrintable(r.error);
    EXPECT_TRUE(server.requests().isEmpty());

    configure("/nothing-here");
    r = check("1.0");
    EXPECT_EQ(r.outcome, UpdateCheckResult::Failed);
    EXPECT_TRUE(r.error.contains("Not Found")) << qPrintable(r.error);

    // A page that is no version list must not read as "up to date".
    configure("/garbage");
    r = check("1.0");
    EXPECT_EQ(r.outcome, UpdateCheckResult::Failed);
}

} // namespace
