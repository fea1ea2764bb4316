// The update flow end to end over loopback HTTP: the check against the
// served version list, the real downloader on its own thread, staging, the
// hand-over, then the real Upgrade program with the stub main program.
// (Kept apart from the sanitizer's threaded set: the network stack starts its
// own D-Bus thread inside Qt.)
#include "UpdateFlowTestSupport.h"

#include "AboutDialog.h"
#include "LoopbackHttpServer.h"
#include "UpdateSettings.h"

namespace {

using namespace update_flow_test;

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
    upgrade.setProcessEnvironment(upgradeEnvironment(tmp.path() + "/run"));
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

// The build's one version reaches the program: About shows it, the update
// check compares against it when no version is passed (as the main window
// checks), and the update window offers the newest release above it from a
// list served on loopback.
TEST_F(UpdateFlowTest, TheBuildsVersionIsShownComparedAndANewerOneOffered)
{
    const QString build = QStringLiteral(REVUDAZEDE_BUILD_VERSION);
    ASSERT_EQ(QCoreApplication::applicationVersion(), build);
    VersionNumber current;
    ASSERT_TRUE(VersionNumber::parse(build, &current)) << qPrintable(build);

    AboutDialog about;
    about.show();
    const QString shown = about.findChild<QLabel*>("aboutVersionLabel")->text();
    EXPECT_TRUE(shown.contains(build)) << qPrintable(shown);
    about.close();

    auto bumped = [&](int at) {
        VersionNumber v = current;
        while (v.parts.size() <= at)
            v.parts.append(0);
        ++v.parts[at];
        return v.toString();
    };
    const QString older = "0"; // no version is below it
    struct Case
    {
        const char* name;
        QStringList listed;
        QString offered; // empty: up to date
    };
    const Case cases[] = {
        {"a newer patch release", {bumped(2)}, bumped(2)},
        {"the build's own version only", {build}, QString()},
        {"older and own versions", {older, build}, QString()},
        {"several newer ones, the newest offered", {bumped(2), bumped(0), bumped(1)}, bumped(0)},
    };
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    UpdateSettings settings;
    settings.versionListUrl = server.url("/updates/UpdateVersionsFile.list");
    QString error;
    ASSERT_TRUE(saveUpdateSettings(settings, &error)) << qPrintable(error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray list;
        for (const QString& v : c.listed)
            list += "[VersionInformation]=begin\nVersion=" + v.toLatin1() + "\nPackage=Revudazede-" + v.toLatin1()
                + ".7z\nSha256=" + sha256 + "\n[VersionInformation]=end\n";
        server.ok("/updates/UpdateVersionsFile.list", list);
        UpdateChecker checker;
        QList<UpdateCheckResult> results;
        QObject::connect(&checker, &UpdateChecker::checkFinished, [&](const UpdateCheckResult& r) { results << r; });
        checker.check();
        ASSERT_TRUE(spinUntil([&] { return !results.isEmpty(); }));
        const UpdateCheckResult r = results.first();
        if (c.offered.isEmpty()) {
            EXPECT_EQ(r.outcome, UpdateCheckResult::UpToDate) << qPrintable(r.error);
            continue;
        }
        ASSERT_EQ(r.outcome, UpdateCheckResult::UpdateAvailable) << qPrintable(r.error);
        EXPECT_EQ(r.release.version.toString(), c.offered);
        UpdateWindow window(r.release, options());
        window.show();
        EXPECT_EQ(window.findChild<QLabel*>("updateVersionLabel")->text(),
                  QString("New version: %1 (current version: %2)").arg(c.offered, build));
    }
}

} // namespace
