// The update flow after the check: the window, the download on its own
// thread (a downloader of the test's own serving a local file), the checksum,
// staging with its digest list, cancel, and the hand-over.
#include "UpdateFlowTestSupport.h"

#include "ThemeManager.h"
#include "UpdateUnderway.h"
#include "UpdateDetailText.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

namespace {

using namespace update_flow_test;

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

    // The language switched after the window opened is the one handed over.
    language->language = 1;
    emit language->LanguageChange(1);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("软件更新"));
    EXPECT_EQ(window.findChild<QLabel*>("updateStatus")->text(),
              QString::fromUtf8("更新已就绪（3 个文件）。关闭程序即可安装。"));

    // Told that the program closes, installs and starts again: a cancel
    // there keeps it open too.
    saveAnswer = true;
    closingAnswer = false;
    toldClosing = 0;
    button(window, "updateInstallButton")->click();
    EXPECT_EQ(toldClosing, 1);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(window.flow()->state(), UpdateFlow::State::Staged);

    closingAnswer = true;
    button(window, "updateInstallButton")->click();
    EXPECT_TRUE(saveAskedAfterTelling);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window.flow()->state(), UpdateFlow::State::HandedOver);
    const UpgradeLaunch launch = launches.first();
    EXPECT_EQ(launch.program, program + "/Upgrade/Upgrade");
    EXPECT_EQ(launch.arguments.mid(0, 7),
              (QStringList{"upgrade", "3", program + "/", "Revudazede", staging, program + "/", "1"}));
    EXPECT_EQ(launch.arguments.value(7), QString::number(QCoreApplication::applicationPid()));
    // The update is underway from here on: its marker is written and the
    // Upgrade lock is handed to the program started (named in its
    // environment); no program file is touched.
    ASSERT_EQ(launch.environment.size(), 1);
    EXPECT_TRUE(launch.environment.first().startsWith(QStringLiteral("%1=").arg(kUpgradeLockFdVariable)));
    EXPECT_TRUE(QFileInfo::exists(updateUnderwayMarkerPath(program)));
    QStringList after = programTree();
    after = after.filter(QRegularExpression("^(?!Upgrade/\\.update-underway:|Upgrade/\\.upgrade-lock:)"));
    EXPECT_EQ(after, before);
}

// What the program says before it closes for the update, and what a start
// says while the update is underway, in both languages.
TEST_F(UpdateFlowTest, TheUserIsToldThatTheProgramClosesInstallsAndStartsAgain)
{
    const struct
    {
        int language;
        QString closing, underway;
    } cases[] = {
        {2, "The program now closes and installs the update, then starts again by itself. Please do not start it in "
            "the meantime.",
         "The update is being installed. The program starts again by itself when it is done; there is no need to "
         "start it now."},
        {1, QString::fromUtf8("程序现在将关闭并安装更新，完成后会自动重新启动。在此期间请不要启动程序。"),
         QString::fromUtf8("正在安装更新。更新完成后程序会自动重新启动，请稍候，无需再次启动程序。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(closingForUpdateNoticeText(c.language), c.closing);
        EXPECT_EQ(updateUnderwayNoticeText(c.language), c.underway);
        // The window's own box, answered by the test.
        language->language = c.language;
        UpdateFlow::Options o = options();
        o.tellClosing = nullptr;
        UpdateWindow window(release(sha256), o);
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = window.findChild<QMessageBox*>("updateClosingNotice");
            ASSERT_TRUE(box);
            shown = box->text();
            box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_FALSE(window.tellClosing());
        EXPECT_EQ(shown, c.closing);
    }
}

// What went wrong is told in the interface's language: each description of
// the download, the unpacking and the hand-over in Chinese, with what it
// quotes (a path, a number, the system's own words) as it is, and a phrase
// it quotes put into Chinese only where it stands for one.
TEST(UpdateDetailText, EveryDescriptionIsToldInChineseWithWhatItQuotesKept)
{
    const struct
    {
        const char* en;
        const char* zh;
    } rows[] = {
        {"the update package /u/p.7z does not match its checksum", "更新包 /u/p.7z 与其校验值不符"},
        {"cannot read the update package /u/p.7z: Permission denied", "无法读取更新包 /u/p.7z：Permission denied"},
        {"Server replied with HTTP status 404 Not Found", "服务器返回 HTTP 状态 404 Not Found"},
        {"Server replied with HTTP status 500", "服务器返回 HTTP 状态 500"},
        {"Incomplete download: 10 of 20 bytes", "下载不完整：收到 10 字节，应为 20 字节"},
        {"7z failed with exit code 2: ERROR: Data Error", "7z 失败，退出码 2：ERROR: Data Error"},
        {"7z failed with exit code 2", "7z 失败，退出码 2"},
        {"refused archive entry \"a/b\": link entry", "拒绝压缩包中的条目“a/b”：链接条目"},
        // A name that reads like a phrase stays a name.
        {"refused extracted entry \"link\": special file", "拒绝解压出的条目“link”：特殊文件"},
        {"the program file /opt/r\xef\xbf\xbd has a name that is not valid in this system's encoding; no update is "
         "handed over and nothing was changed",
         "程序文件 /opt/r\xef\xbf\xbd 的名称在本系统的编码中无效；没有交给更新程序，未做任何改动"},
        {"the Upgrade program is missing: /opt/r/Upgrade/Upgrade", "缺少更新程序：/opt/r/Upgrade/Upgrade"},
        // A quoted text holding a "%" of its own is quoted whole.
        {"cannot create /tmp/100%1", "无法创建 /tmp/100%1"},
        // The system's own words, and a text of no description of ours.
        {"No space left on device", "No space left on device"},
        {"refused", "refused"},
        // A phrase alone is no description.
        {"link", "link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.en);
        const QString en = QString::fromUtf8(row.en);
        EXPECT_EQ(localizedUpdateDetail(en, true).toStdString(), std::string(row.zh));
        EXPECT_EQ(localizedUpdateDetail(en, false), en);
    }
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
        // The same failure in the Chinese interface, in Chinese throughout.
        language->language = 1;
        emit language->LanguageChange(1);
        EXPECT_TRUE(window.statusText().contains(QString::fromUtf8("与其校验值不符"))) << window.statusText().toStdString();
        EXPECT_FALSE(window.statusText().contains("does not match")) << window.statusText().toStdString();
        language->language = 2;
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
        SCOPED_TRACE("cancel while unpacking");
        // An archiver that takes its time, so the cancel comes mid-way.
        const QString slow = tmp.path() + "/slow7z";
        writeFile(slow, "#!/bin/sh\nsleep 0.3\nexec 7z \"$@\"\n", true);
        UpdateFlow::Options o = options();
        o.archiver = slow;
        UpdateWindow window(release(sha256), o);
        window.flow()->startDownload();
        ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Staging; }));
        EXPECT_TRUE(button(window, "updateCancelButton")->isEnabled());
        window.flow()->cancel();
        ASSERT_TRUE(spinUntil([&] { return window.flow()->state() == UpdateFlow::State::Cancelled; }));
        EXPECT_FALSE(QFileInfo::exists(staging));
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

TEST_F(UpdateFlowTest, TheWindowWearsTheProgramsChromeAndFollowsTheTheme)
{
    UpdateWindow window(release(sha256), options());
    EXPECT_TRUE(window.property("RevudazedeChromeWindow").toBool());
    for (const char* id : {"light", "dark"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(ThemeManager::applyTheme(QString::fromLatin1(id), false));
        EXPECT_FALSE(window.styleSheet().isEmpty());
        EXPECT_EQ(window.styleSheet(), ThemeManager::currentStyleSheet());
    }
}

} // namespace
