// Every whole-file writer of the program onto a full disk: each one fails,
// its error names the system's reason ("No space left on device"), and the
// file it would have replaced keeps its old bytes, with nothing left beside
// it. The documents are small on purpose: a buffered QSaveFile "commits" a
// 1,000-byte document onto a full disk and leaves an empty file.

#include "AiEffectLibrary.h"
#include "AsyncFileDownloader.h"
#include "AtomicFileWriter.h"
#include "ColorTableFile.h"
#include "ControllerFileTransferWorker.h"
#include "DataRoot.h"
#include "FileAssociation.h"
#include "ImageGenerationClient.h"
#include "IniTextFile.h"
#include "MapLayout.h"
#include "Music.h"
#include "SaverSetting.h"
#include "ScheduleModel.h"
#include "ShaderLibrary.h"
#include "SmallDisk.h"
#include "StoreClient.h"
#include "TestEnv.h"
#include "UiPreferences.h"
#include "UpdateSettings.h"
#include "UpgradeStaging.h"
#include "VideoList.h"
#include "Xml.h"
#include "XmlData.h"
#include "ZtpControllerSimulator.h"
#include "update/LoopbackHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

bool writePlain(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file below folder (relative names), the disk's filler left out.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    const QDir root(folder);
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (e.isDir() && !e.isSymLink())
                walk(e.absoluteFilePath());
            else if (e.fileName() != QLatin1String(".filler"))
                out << root.relativeFilePath(e.absoluteFilePath());
        }
    };
    walk(folder);
    out.sort();
    return out;
}

// Runs the event loop until done() or ms passed.
void waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (done())
            loop.quit();
    });
    tick.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

class EnvValue
{
public:
    EnvValue(const char* name, const QString& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// One writer: the file it replaces, that file's old content (some writers
// read it first and need it well formed), and its real save function.
struct WriterRow
{
    const char* name;
    std::function<QString()> target;
    QByteArray old;
    std::function<bool(const QString& target, QString* error)> save;
};

} // namespace

TEST(FullDiskWriters, EveryWriterFailsSaysWhyAndKeepsTheOldFile)
{
    testing_env::SmallDisk disk(testing_env::tempRoot() + QStringLiteral("/full-disk-writers"), 256 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString root = disk.path();
    // The writers that place their files below the data root or the XDG
    // folders write onto the small disk.
    const EnvValue dataRoot("REVUDAZEDE_DATA_ROOT", root + QStringLiteral("/data"));
    const EnvValue configHome("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QByteArray filler(1000, 'o'); // a ~1,000-byte old document

    MapLayout layout;
    layout.readerSettleMs = 0;
    ASSERT_TRUE(layout.ResizeMatrix(10, 10, 1));
    Music music;
    ScheduleModel schedule;
    schedule.addRow();
    ztp_sim::ZtpControllerSimulator controller;
    controller.setFile(3, QByteArray(1500, 'n'));
    LoopbackHttpServer http;
    ASSERT_TRUE(http.isListening());
    http.ok("/new.bin", QByteArray(1500, 'n'));

    XmlData fixture;
    fixture.pixel_count_x = 2;
    fixture.pixel_count_y = 1;
    fixture.pixel_count_z = 1;
    fixture.color_depth = 3;
    fixture.dmx_channel_count = 6;

    const QVector<WriterRow> rows = {
        {"project (SaverSetting)", [&] { return root + QStringLiteral("/show.LW"); }, filler,
         [](const QString& t, QString* e) { return SaverSetting::SaveProperty(t, true, e) != nullptr; }},
        // The autosave's way: the last bytes here, the sync and the rename on
        // the writers' thread, the outcome back on this one.
        {"project copy synced on the writers' thread", [&] { return root + QStringLiteral("/autosave.LW"); }, filler,
         [&](const QString& t, QString* e) {
             bool ok = false;
             if (SaverSetting::SaveProperty(t, false, e, SaverSetting::SaveMode::Later)) {
                 QObject context;
                 bool finished = false;
                 if (SaverSetting::ClosePropertyLater(
                         &context,
                         [&](bool done, const QString& why) {
                             finished = true;
                             ok = done;
                             *e = why;
                         },
                         {}, e))
                     waitFor([&] { return finished; });
             }
             // Its clean-up notes go on the writers' thread too.
             lumensdk::waitForLaterCommits();
             return ok;
         }},
        {"layout file", [&] { return root + QStringLiteral("/layout.madL"); }, filler,
         [&](const QString& t, QString* e) { return layout.WriteLayoutFile(t, e); }},
        {"patch file .mpx", [&] { return root + QStringLiteral("/patch.mpx"); }, filler,
         [&](const QString& t, QString* e) { return layout.WriteMpxFile(t, e); }},
        {"patch file .mpz", [&] { return root + QStringLiteral("/patch.mpz"); }, filler,
         [&](const QString& t, QString* e) { return layout.WriteMpzFile(t, e); }},
        {"group-control file", [&] { return root + QStringLiteral("/state.gctl.json"); }, filler,
         [&](const QString& t, QString* e) { return layout.exportGroupControl(t, e); }},
        {"fixture library entry", [&] { return root + QStringLiteral("/lib/fixture.xml"); }, filler,
         [&](const QString& t, QString* e) { return Xml().WriteXmlData(t, fixture, e); }},
        {"colour table", [&] { return root + QStringLiteral("/table.xml"); }, filler,
         [](const QString& t, QString* e) {
             return colortable::writeFile(t, QVector<ColorTableEntry>{ColorTableEntry()}, QDateTime::currentDateTime(), e);
         }},
        {"music effects", [&] { return root + QStringLiteral("/music.xml"); }, filler,
         [&](const QString& t, QString* e) { return music.WriteMusicEffectsFile(t, e); }},
        {"schedule export", [&] { return root + QStringLiteral("/schedule.json"); }, filler,
         [&](const QString& t, QString* e) { return schedule.exportToFile(t, e); }},
        {"video list", [&] { return root + QStringLiteral("/Config.list"); }, filler,
         [](const QString& t, QString* e) { return videolist::writeDemoList(t, {QStringLiteral("/videos/a.mp4")}, e); }},
        {"shader library", [] { return shaderLibraryFilePath(); }, "[]",
         [](const QString&, QString* e) {
             ShaderLibraryItem item;
             item.id = QStringLiteral("s1");
             item.title = QStringLiteral("glow");
             item.source = QStringLiteral("void main() {}");
             return saveShaderLibraryItem(item, e);
         }},
        {"AI effect library", [] { return AiEffectLibrary::filePath(); }, "[]",
         [](const QString&, QString* e) {
             AiEffectLibraryEntry entry;
             entry.title = QStringLiteral("aurora");
             return AiEffectLibrary::append(entry, e);
         }},
        {"AI picture", [&] { return root + QStringLiteral("/ai-images/"); }, QByteArray(),
         [&](const QString& t, QString* e) {
             QImage picture(8, 8, QImage::Format_ARGB32);
             picture.fill(Qt::red);
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             picture.save(&buffer, "PNG");
             ImageGenerationClient client;
             ImageGenerationClient::Request request;
             request.outputDir = t;
             const ImageGenerationClient::Result r = client.saveGeneratedImage(request, QString::fromLatin1(png.toBase64()));
             *e = r.error;
             return r.ok;
         }},
        {"settings text (IniTextFile)", [&] { return root + QStringLiteral("/data/Config/Config.ini"); }, "[A]\nb=1\n",
         [](const QString& t, QString* e) {
             IniTextFile ini(t);
             ini.load();
             ini.setValue(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("2"));
             return ini.save(e);
         }},
        {"update settings", [] { return updateSettingsPath(); }, "{\"transferTimeoutMs\": 9000}",
         [](const QString&, QString* e) { return saveUpdateSettings(UpdateSettings(), e); }},
        {"start at log-in entry", [] { return autostartFilePath(); }, filler,
         [](const QString&, QString* e) { return setAutostartEnabled(true, QStringLiteral("/opt/revudazede/Revudazede"), e); }},
        {"file association", [&] { return root + QStringLiteral("/share/mime/packages/revudazede-project.xml"); }, filler,
         [&](const QString&, QString* e) {
             const fileassociation::Result r = fileassociation::registerProjectType(
                 QStringLiteral("/opt/revudazede/Revudazede"), root + QStringLiteral("/share"), false);
             *e = r.error;
             return r.ok;
         }},
        {"staged update digest list", [&] { return root + QStringLiteral("/staging/") + QLatin1String(kStagedDigestListPath); },
         filler,
         [&](const QString&, QString* e) { return writeStagedDigestList(root + QStringLiteral("/staging"), e); }},
        {"controller download", [&] { return root + QStringLiteral("/003.rgb"); }, filler,
         [&](const QString& t, QString* e) {
             ControllerFileDownloadWorker worker({QStringLiteral("127.0.0.1"), controller.port(), {{3, t}}});
             bool ok = false;
             QObject::connect(&worker, &ControllerFileDownloadWorker::finished, [&](bool done, const QString& message) {
                 ok = done;
                 *e = message;
             });
             worker.run();
             return ok;
         }},
        {"update download", [&] { return root + QStringLiteral("/package.zip"); }, filler,
         [&](const QString& t, QString* e) {
             AsyncFileDownloader downloader;
             bool finished = false;
             bool ok = false;
             QObject::connect(&downloader, &FileDownloadWorker::finished, [&](bool done, const QString&, const QString& why) {
                 finished = true;
                 ok = done;
                 *e = why;
             });
             downloader.start(http.url(QStringLiteral("/new.bin")), t);
             waitFor([&] { return finished; });
             return ok;
         }},
        {"store package download", [&] { return root + QStringLiteral("/plugin.zip"); }, filler,
         [&](const QString& t, QString* e) {
             StoreClient client;
             bool finished = false;
             bool ok = false;
             client.downloadPackage(http.url(QStringLiteral("/new.bin")).toString(), t, [&](bool done, const QString& why) {
                 finished = true;
                 ok = done;
                 *e = why;
             });
             waitFor([&] { return finished; });
             return ok;
         }},
    };

    // A staged file for the digest list to name.
    ASSERT_TRUE(writePlain(root + QStringLiteral("/staging/Revudazede"), "program"));
    for (const WriterRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = row.target();
        if (!row.old.isNull()) {
            ASSERT_TRUE(writePlain(target, row.old));
        } else {
            QDir().mkpath(target);
        }
        const QStringList before = filesBelow(root);
        ASSERT_TRUE(disk.fill());
        QString error;
        const bool ok = row.save(target, &error);
        disk.unfill();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
        if (!row.old.isNull()) {
            EXPECT_EQ(readFile(target), row.old) << "the old file stays byte for byte";
        }
        EXPECT_EQ(filesBelow(root), before) << "nothing is left beside it";
    }
}

// A patch save the user started onto a full disk: told in a message that
// stays until read (not a hint that fades), naming the file and the
// system's reason, in the UI language; the old file keeps its bytes.
TEST(FullDiskWriters, APatchSaveThatFailsIsToldInALastingMessage)
{
    testing_env::SmallDisk disk(testing_env::tempRoot() + QStringLiteral("/full-disk-patch"), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString root = disk.path();
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    MapLayout layout;
    layout.readerSettleMs = 0;
    ASSERT_TRUE(layout.ResizeMatrix(10, 10, 1));
    QStringList told;
    layout.saveFailureNotice = [&told](const QString& title, const QString& text) { told << title + QLatin1Char('|') + text; };
    const QByteArray old(1000, 'o');
    for (const char* name : {"patch.mpx", "patch.mpz"}) {
        SCOPED_TRACE(name);
        const QString target = root + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(writePlain(target, old));
        // The rest of the disk filled.
        {
            QFile filler(root + QStringLiteral("/.filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        told.clear();
        EXPECT_FALSE(layout.savePatchFile(target, QString()));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().contains(QLatin1String(name))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(reason)) << told.first().toStdString();
        EXPECT_EQ(readFile(target), old);
        QFile::remove(root + QStringLiteral("/.filler"));
    }
}
