#pragma once

// The update flow's test fixture: a program folder with a stub main program
// and the real Upgrade program, a 7z release package of new files, and a
// downloader of the test's own that serves a local file.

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
#include "../../upgrade/UpgradeTestSupport.h"
#include "Version.h"

namespace update_flow_test {

using upgrade_test::readFile;
using upgrade_test::spinUntil;
using upgrade_test::upgradeEnvironment;
using upgrade_test::writeFile;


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
        o.tellClosing = [this] {
            ++toldClosing;
            return closingAnswer;
        };
        o.prepareClose = [this] {
            saveAskedAfterTelling = toldClosing > 0;
            return saveAnswer;
        };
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
    int toldClosing = 0;
    bool closingAnswer = true;
    bool saveAskedAfterTelling = false;
};

} // namespace update_flow_test
