// The controller windows without the Art-Net port: the file manager against
// a ZTP1 controller on a free loopback port, the recording dialog's merge of
// settings replies, the RGB upload dialog's geometry, validation and upload
// flow with a worker of the test's own, and the SD playback page.
#include "ControllerDiscovery.h"
#include "ControllerFileManagerDialog.h"
#include "ControllerRecordDialog.h"
#include "ControllerSimulator.h"
#include "ControllerWindowsSupport.h"
#include "RdmSdModePage.h"
#include "RgbSdUploadDialog.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "ZtpControllerSimulator.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace cd = controller_discovery;

namespace {

void ensureEnglishTopLevel()
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    topLevel()->language = 2;
}

QString writeFile(const QString& folder, const QString& name, int size)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QByteArray(size, 'x'));
    return path;
}

bool waitUntilTrue(const std::function<bool()>& done, int ms = 20000)
{
    return cd::pumpEvents(ms, done, 5);
}

struct FileManagerRig
{
    ztp_sim::ZtpControllerSimulator controller;
    ControllerFileManagerDialog dialog;
    QStringList chosen;
    QStringList warnings;
    QStringList questions;
    bool answer = true;
    QString exportFolder;

    FileManagerRig()
    {
        dialog.setControllerPort(controller.port());
        ControllerFileManagerDialog::Prompts p;
        p.openFiles = [this](const QString&, const QString&) { return chosen; };
        p.warning = [this](const QString& title, const QString&) { warnings << title; };
        p.question = [this](const QString&, const QString& text) {
            questions << text;
            return answer;
        };
        p.existingFolder = [this](const QString&, const QString&) { return exportFolder; };
        dialog.setPrompts(p);
    }
    // Adds the simulated controller; the first item lists its slots.
    void connectController() { dialog.addControllerIp(QStringLiteral("127.0.0.1")); }
    QString state(int slot) const { return dialog.slotTable()->item(slot - 1, 2)->text(); }
    void pressSelect() { QMetaObject::invokeMethod(&dialog, "browseFile"); }
};

} // namespace

// ---------------------------------------------------------------------------
// File manager

TEST(ControllerFileManager, FreshDialogShowsSlotOneDetailsAndOnlySearchingEnabled)
{
    ensureEnglishTopLevel();
    ControllerFileManagerDialog dialog;
    EXPECT_EQ(dialog.slotTable()->rowCount(), 0);
    EXPECT_EQ(dialog.detailValue(0)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.detailValue(1)->text(), QStringLiteral("001.rgb"));
    EXPECT_EQ(dialog.detailValue(2)->text(), QStringLiteral("Empty"));
    EXPECT_EQ(dialog.detailValue(3)->text(), QStringLiteral("-"));
    EXPECT_EQ(dialog.detailValue(4)->text(), QStringLiteral("-"));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Click Search Devices to discover controllers."));
    EXPECT_FALSE(dialog.statusIsError());
    EXPECT_EQ(dialog.controllerCount(), 0);
    for (const char* enabled : {"Search Devices", "Select Local Files"}) {
        bool found = false;
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QLatin1String(enabled)) {
                found = true;
                EXPECT_TRUE(b->isEnabled()) << enabled;
            }
        EXPECT_TRUE(found) << enabled;
    }
    for (const char* disabled : {"Refresh Files", "Copy to Controller", "Export Selected Slot", "Export All"}) {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(disabled)) {
                EXPECT_FALSE(b->isEnabled()) << disabled;
            }
        }
    }
}

TEST(ControllerFileManager, LocalChoiceMarksPendingSlotsAndIsReplacedWhole)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    FileManagerRig rig;
    rig.controller.setFile(2, QByteArray(100, 'a'));
    rig.connectController();
    ASSERT_EQ(rig.dialog.slotTable()->rowCount(), 32);
    EXPECT_EQ(rig.state(2), QStringLiteral("Occupied"));

    rig.chosen = QStringList{writeFile(dir.path(), QStringLiteral("032.rgb"), 30), writeFile(dir.path(), QStringLiteral("001.rgb"), 10),
        writeFile(dir.path(), QStringLiteral("002.rgb"), 20)};
    rig.pressSelect();
    ASSERT_EQ(rig.dialog.localJobs().size(), 3);
    EXPECT_EQ(rig.dialog.localJobs().at(0).slot, 1); // sorted by slot
    EXPECT_EQ(rig.dialog.localJobs().at(2).slot, 32);
    EXPECT_EQ(rig.state(1), QStringLiteral("Empty -> Pending copy"));
    EXPECT_EQ(rig.state(2), QStringLiteral("Occupied -> Pending overwrite"));
    EXPECT_EQ(rig.state(32), QStringLiteral("Empty -> Pending copy"));
    EXPECT_EQ(rig.state(3), QStringLiteral("Empty"));
    EXPECT_EQ(rig.dialog.summaryLabel()->text(), QStringLiteral("Selected 3 file(s), 1 occupied slot(s) will be overwritten."));
    EXPECT_EQ(rig.dialog.statusLabel()->text(), QStringLiteral("Local files ready for copy."));

    // A second choice replaces the first entirely.
    rig.chosen = QStringList{writeFile(dir.path(), QStringLiteral("005 stage.rgb"), 5)};
    rig.pressSelect();
    ASSERT_EQ(rig.dialog.localJobs().size(), 1);
    EXPECT_EQ(rig.dialog.localJobs().at(0).slot, 5);
    EXPECT_EQ(rig.state(1), QStringLiteral("Empty"));
}

TEST(ControllerFileManager, BadNamesAndDuplicateSlotsDropTheWholeChoice)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    FileManagerRig rig;
    rig.chosen = QStringList{writeFile(dir.path(), QStringLiteral("004.rgb"), 4)};
    rig.pressSelect();
    ASSERT_EQ(rig.dialog.localJobs().size(), 1);
    struct Case
    {
        QStringList names;
        const char* warning;
    };
    const Case cases[] = {
        {{QStringLiteral("01.rgb")}, "Invalid File Name"},
        {{QStringLiteral("001.rgb"), QStringLiteral("033.rgb")}, "Invalid File Name"},
        {{QStringLiteral("abc.rgb")}, "Invalid File Name"},
        {{QStringLiteral("003.rgb"), QStringLiteral("003-final.rgb")}, "Duplicate Slot"},
    };
    for (const Case& c : cases) {
        rig.warnings.clear();
        rig.chosen.clear();
        for (const QString& n : c.names)
            rig.chosen << writeFile(dir.path(), n, 3);
        rig.pressSelect();
        EXPECT_EQ(rig.warnings, QStringList{QString::fromLatin1(c.warning)}) << c.names.join(',').toStdString();
        ASSERT_EQ(rig.dialog.localJobs().size(), 1);
        EXPECT_EQ(rig.dialog.localJobs().at(0).slot, 4);
    }
}

TEST(ControllerFileManager, CopyExportAndDeleteAgainstTheController)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    FileManagerRig rig;
    rig.connectController();
    rig.chosen = QStringList{writeFile(dir.path(), QStringLiteral("001.rgb"), 1500), writeFile(dir.path(), QStringLiteral("003.rgb"), 2100)};
    rig.pressSelect();
    QMetaObject::invokeMethod(&rig.dialog, "startUpload");
    EXPECT_TRUE(rig.dialog.isTaskRunning());
    // A close during the copy is refused, by Escape as well.
    EXPECT_FALSE(rig.dialog.close());
    EXPECT_EQ(rig.dialog.statusLabel()->text(), QStringLiteral("A file task is running. Wait for it to finish."));
    EXPECT_TRUE(rig.dialog.statusIsError());
    rig.dialog.show();
    QTest::keyClick(&rig.dialog, Qt::Key_Escape);
    EXPECT_TRUE(rig.dialog.isVisible()) << "Escape hid the dialog of a running task";
    ASSERT_TRUE(waitUntilTrue([&] { return !rig.dialog.isTaskRunning(); }));
    EXPECT_EQ(rig.dialog.statusLabel()->text(), QStringLiteral("Copy completed successfully."));
    EXPECT_TRUE(rig.dialog.localJobs().isEmpty());
    EXPECT_EQ(rig.controller.files().value(3).size(), 2100);
    EXPECT_EQ(rig.state(1), QStringLiteral("Occupied"));
    EXPECT_EQ(rig.dialog.slotTable()->item(2, 3)->text(), QStringLiteral("2.1 KB"));

    // Export all: two targets exist, the English question counts them, No
    // starts nothing.
    const QString out = dir.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    writeFile(out, QStringLiteral("001.rgb"), 1);
    writeFile(out, QStringLiteral("003.rgb"), 1);
    rig.exportFolder = out;
    rig.answer = false;
    QMetaObject::invokeMethod(&rig.dialog, "startDownloadAll");
    EXPECT_EQ(rig.questions, QStringList{QStringLiteral("2 target file(s) already exist and will be overwritten. Continue?")});
    EXPECT_FALSE(rig.dialog.isTaskRunning());
    rig.answer = true;
    QMetaObject::invokeMethod(&rig.dialog, "startDownloadAll");
    ASSERT_TRUE(waitUntilTrue([&] { return !rig.dialog.isTaskRunning(); }));
    EXPECT_EQ(rig.dialog.statusLabel()->text(), QStringLiteral("Export completed successfully."));
    QFile exported(out + QStringLiteral("/003.rgb"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), rig.controller.files().value(3));

    // Delete all: both files go, the empty slots' answers are ignored.
    QMetaObject::invokeMethod(&rig.dialog, "deleteAllControllerFiles");
    EXPECT_TRUE(rig.controller.files().isEmpty());
    EXPECT_EQ(rig.dialog.statusLabel()->text(), QStringLiteral("Controller file cleanup finished, deleted 2 slot file(s)."));
    EXPECT_FALSE(rig.dialog.statusIsError());
}

TEST(ControllerFileManager, ListingThatTimesOutKeepsTheTable)
{
    ensureEnglishTopLevel();
    FileManagerRig rig;
    rig.controller.setFile(6, QByteArray(10, 'z'));
    rig.connectController();
    EXPECT_EQ(rig.state(6), QStringLiteral("Occupied"));
    ztp_sim::Faults silent;
    silent.silent = true;
    rig.controller.setFaults(silent);
    QMetaObject::invokeMethod(&rig.dialog, "refreshControllerFiles");
    EXPECT_TRUE(rig.dialog.statusIsError());
    EXPECT_TRUE(rig.dialog.statusLabel()->text().contains(QStringLiteral("127.0.0.1")))
        << rig.dialog.statusLabel()->text().toStdString();
    EXPECT_EQ(rig.state(6), QStringLiteral("Occupied"));
}

TEST(ControllerFileManager, DestructionDuringACopyStopsTheWorkerWithinItsBound)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    ztp_sim::ZtpControllerSimulator controller;
    ztp_sim::Faults silent;
    silent.silent = true;
    controller.setFaults(silent);
    auto* dialog = new ControllerFileManagerDialog;
    dialog->setControllerPort(controller.port());
    dialog->setThreadWaitMs(8000);
    ControllerFileManagerDialog::Prompts p;
    const QString file = writeFile(dir.path(), QStringLiteral("001.rgb"), 5000);
    p.openFiles = [file](const QString&, const QString&) { return QStringList{file}; };
    dialog->setPrompts(p);
    dialog->addControllerIp(QStringLiteral("127.0.0.1"));
    QMetaObject::invokeMethod(dialog, "browseFile");
    QMetaObject::invokeMethod(dialog, "startUpload");
    ASSERT_TRUE(dialog->isTaskRunning());
    cd::pumpEvents(100);
    QElapsedTimer clock;
    clock.start();
    delete dialog; // asks the worker to stop, then waits bounded
    EXPECT_LT(clock.elapsed(), 8000);
}

// ---------------------------------------------------------------------------
// Recording dialog

namespace {

RDMDC simulatedRecord(const QString& ip, int recordingByte, int fileNumber, const QString& name = QStringLiteral("Sim"),
    int size = 112)
{
    controller_sim::ControllerOptions o;
    o.address = ip;
    o.deviceName = name;
    o.recordingByte = recordingByte;
    o.recordFileNumber = fileNumber;
    RDMDC r = parseControllerSettingsReply(controller_sim::settingsReply(o).left(size));
    r.senderIp = ip;
    return r;
}

} // namespace

TEST(ControllerRecordDialog, MergeRulesOfSettingsReplies)
{
    ensureEnglishTopLevel();
    ControllerRecordDialog dialog;
    struct Case
    {
        int size;
        int byte110;
        int fileNumber;
        bool recording;
        int slot;
    };
    const Case cases[] = {
        {110, 1, 5, false, 1}, // exactly 110 bytes: no state, no file number
        {111, 1, 0, true, 1},
        {112, 1, 40, true, 32},
        {112, 0, 7, false, 7},
    };
    int n = 1;
    for (const Case& c : cases) {
        const QString ip = QStringLiteral("127.0.0.%1").arg(n++);
        dialog.mergeDiscoveredDevice(simulatedRecord(ip, c.byte110, c.fileNumber, QStringLiteral("Sim"), c.size));
        const auto& e = dialog.devices().constLast();
        EXPECT_EQ(e.ip, ip);
        EXPECT_EQ(e.recording, c.recording) << c.size << " bytes";
        EXPECT_EQ(e.slot, c.slot) << c.size << " bytes";
    }
    // The same controller again: one entry, updated; 0xC1 keeps the flag.
    RDMDC again = simulatedRecord(QStringLiteral("127.0.0.2"), 0xC1, 9);
    dialog.mergeDiscoveredDevice(again);
    ASSERT_EQ(dialog.devices().size(), 4);
    EXPECT_TRUE(dialog.devices().at(1).recording);
    EXPECT_EQ(dialog.devices().at(1).slot, 1); // 0xC1: byte 111 carries no file number
    // No identity key: keyed by the IP; no name: "Controller".
    RDMDC bare = simulatedRecord(QStringLiteral("127.0.0.9"), 0, 3, QString());
    bare.dedupKey.clear();
    dialog.mergeDiscoveredDevice(bare);
    EXPECT_EQ(dialog.devices().constLast().key, QStringLiteral("127.0.0.9"));
    EXPECT_EQ(dialog.devices().constLast().name, QStringLiteral("Controller"));
    // In simulator mode a controller that is not on loopback is never listed.
    const int before = dialog.devices().size();
    dialog.mergeDiscoveredDevice(simulatedRecord(QStringLiteral("10.77.0.2"), 0, 1));
    RDMDC forged = simulatedRecord(QStringLiteral("127.0.0.20"), 0, 1);
    forged.senderIp = QStringLiteral("10.77.0.2");
    dialog.mergeDiscoveredDevice(forged);
    EXPECT_EQ(dialog.devices().size(), before);
}

TEST(ControllerRecordDialog, SnapshotsSelectionSlotsAndReplies)
{
    ensureEnglishTopLevel();
    ControllerRecordDialog dialog;
    RDMDC batch;
    batch.replies << simulatedRecord(QStringLiteral("127.0.0.1"), 0, 3) << simulatedRecord(QStringLiteral("127.0.0.2"), 0, 9);
    // Hidden and not searching: ignored.
    QMetaObject::invokeMethod(&dialog, "handleDiscoverySnapshot", Q_ARG(RDMDC, batch));
    EXPECT_TRUE(dialog.devices().isEmpty());
    dialog.show();
    QMetaObject::invokeMethod(&dialog, "handleDiscoverySnapshot", Q_ARG(RDMDC, batch));
    ASSERT_EQ(dialog.devices().size(), 2);
    EXPECT_EQ(dialog.deviceTable()->currentRow(), 0);
    EXPECT_EQ(dialog.slotSpin()->value(), 3);
    // Another row: the spin box follows without changing a slot.
    dialog.deviceTable()->setCurrentCell(1, 0);
    EXPECT_EQ(dialog.slotSpin()->value(), 9);
    EXPECT_EQ(dialog.devices().at(0).slot, 3);
    dialog.slotSpin()->setValue(12);
    EXPECT_EQ(dialog.devices().at(1).slot, 12);
    EXPECT_EQ(dialog.devices().at(0).slot, 3);

    // Record All with the spin box at 7: every controller slot 7, recording.
    dialog.slotSpin()->setValue(7);
    QMetaObject::invokeMethod(&dialog, "recordAllDevices");
    for (const auto& e : dialog.devices()) {
        EXPECT_EQ(e.slot, 7);
        EXPECT_TRUE(e.recording);
    }
    EXPECT_EQ(dialog.recordModeButton()->text(), QStringLiteral("Stop Record"));
    // An accepted reply changes no flag; a refused one from a listed
    // controller turns its button back.
    QMetaObject::invokeMethod(&dialog, "handleAsciiRecordReply", Q_ARG(QString, QStringLiteral("127.0.0.2")), Q_ARG(bool, true));
    EXPECT_TRUE(dialog.devices().at(1).recording);
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Controller accepted the record command."));
    QMetaObject::invokeMethod(&dialog, "handleAsciiRecordReply", Q_ARG(QString, QStringLiteral("127.0.0.2")), Q_ARG(bool, false));
    EXPECT_FALSE(dialog.devices().at(1).recording);
    EXPECT_TRUE(dialog.devices().at(0).recording);
    EXPECT_TRUE(dialog.statusIsError());
    EXPECT_EQ(dialog.recordModeButton()->text(), QStringLiteral("Record Mode"));
    // A reply from an address that is not listed changes nothing.
    QMetaObject::invokeMethod(&dialog, "handleAsciiRecordReply", Q_ARG(QString, QStringLiteral("127.0.0.5")), Q_ARG(bool, false));
    EXPECT_TRUE(dialog.devices().at(0).recording);
}

// ---------------------------------------------------------------------------
// RGB upload dialog

TEST(RgbSdUploadDialog, FrameGeometryTable)
{
    ensureEnglishTopLevel();
    RgbSdUploadDialog dialog;
    EXPECT_EQ(dialog.frameBytesBox()->value(), 510);
    EXPECT_EQ(dialog.speedCombo()->currentData().toInt(), 0);
    // RGB: 1530 frame bytes give 510 pixels and at least 3 universes.
    dialog.frameBytesBox()->setValue(1530);
    EXPECT_EQ(dialog.pixelCountBox()->value(), 510);
    EXPECT_GE(dialog.universeCountBox()->value(), 3);
    // Lowering the universe count below the need raises it back.
    dialog.universeCountBox()->setValue(1);
    EXPECT_EQ(dialog.universeCountBox()->value(), 3);
    dialog.pixelCountBox()->setValue(170);
    EXPECT_EQ(dialog.frameBytesBox()->value(), 510);
    // RGBW: 10000 pixels are cut to 64 universes' capacity.
    dialog.colourModeCombo()->setCurrentIndex(1);
    dialog.pixelCountBox()->setValue(10000);
    EXPECT_EQ(dialog.universeCountBox()->value(), 64);
    EXPECT_EQ(dialog.frameBytesBox()->value(), 32768);
    EXPECT_EQ(dialog.pixelCountBox()->value(), 8192);
    // A language switch keeps the modes and ends with bp x px.
    dialog.speedCombo()->setCurrentIndex(2);
    dialog.pixelCountBox()->setValue(100);
    dialog.retranslateUi();
    EXPECT_EQ(dialog.colourModeCombo()->currentData().toInt(), 1);
    EXPECT_EQ(dialog.speedCombo()->currentData().toInt(), 2);
    EXPECT_EQ(dialog.frameBytesBox()->value(), 400);
}

TEST(RgbSdUploadDialog, SevenValidationRulesInOrder)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    RgbSdUploadDialog dialog;
    QString error;
    auto check = [&](const char* expected) {
        error.clear();
        const bool ok = dialog.validateUpload(&error);
        if (!expected) {
            EXPECT_TRUE(ok) << error.toStdString();
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, QString::fromLatin1(expected));
        }
    };
    check("Select at least one RGB file.");
    const QString good = writeFile(dir.path(), QStringLiteral("001.rgb"), 1020);
    dialog.setSelectedFiles({{good, 1}});
    check("Select a controller device first.");
    dialog.addDiscoveredDevice(QStringLiteral("127.0.0.1"));
    check(nullptr);
    dialog.startUniverseBox()->setValue(8129);
    dialog.universeCountBox()->setValue(64);
    dialog.frameBytesBox()->setValue(510);
    check(nullptr); // last universe 8192
    dialog.startUniverseBox()->setValue(8130);
    check("The universe range exceeds 8192.");
    dialog.startUniverseBox()->setValue(1);
    dialog.universeCountBox()->setValue(1);
    dialog.frameBytesBox()->setValue(510);
    // The geometry rules keep the boxes consistent; rules 4 and 5 guard
    // against values set around them.
    {
        const bool b = dialog.universeCountBox()->blockSignals(true);
        dialog.frameBytesBox()->blockSignals(true);
        dialog.frameBytesBox()->setValue(1021);
        check("Frame size exceeds the configured universe range capacity.");
        dialog.frameBytesBox()->setValue(100);
        check("Frame size is smaller than the required pixel payload.");
        dialog.frameBytesBox()->setValue(510);
        dialog.frameBytesBox()->blockSignals(false);
        dialog.universeCountBox()->blockSignals(b);
    }
    dialog.setSelectedFiles({{good, 1}, {dir.path() + QStringLiteral("/002.rgb"), 2}});
    check("One of the selected files does not exist anymore.");
    for (int size : {1021, 0}) {
        dialog.setSelectedFiles({{writeFile(dir.path(), QStringLiteral("003.rgb"), size), 3}});
        check("Selected RGB files must be non-empty and align with the configured frame size.");
    }
}

TEST(RgbSdUploadDialog, FileChoiceProgressAndTheUploadFlow)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    RgbSdUploadDialog dialog;
    QStringList chosen;
    QStringList warnings;
    RgbSdUploadDialog::Prompts p;
    p.openFiles = [&](const QString&, const QString&) { return chosen; };
    p.warning = [&](const QString& title, const QString&) { warnings << title; };
    p.information = [&](const QString& title, const QString&) { warnings << title; };
    dialog.setPrompts(p);
    chosen = QStringList{writeFile(dir.path(), QStringLiteral("010.rgb"), 3), writeFile(dir.path(), QStringLiteral("002.rgb"), 3),
        writeFile(dir.path(), QStringLiteral("005.rgb"), 3)};
    QMetaObject::invokeMethod(&dialog, "browseFiles");
    ASSERT_EQ(dialog.fileList()->count(), 3);
    EXPECT_EQ(dialog.fileList()->item(0)->text(), QStringLiteral("002.rgb  ->  002.rgb"));
    EXPECT_EQ(dialog.fileList()->item(2)->text(), QStringLiteral("010.rgb  ->  010.rgb"));
    EXPECT_EQ(dialog.hintLabel()->text(), QStringLiteral("Selected 3 RGB files. File names map directly to controller slots."));
    QDir().mkpath(dir.path() + QStringLiteral("/other"));
    chosen = QStringList{writeFile(dir.path(), QStringLiteral("003.rgb"), 3), writeFile(dir.path() + QStringLiteral("/other"), QStringLiteral("003.rgb"), 3)};
    QMetaObject::invokeMethod(&dialog, "browseFiles");
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Duplicate Slot")});
    EXPECT_EQ(dialog.selectedFiles().size(), 3);

    QMetaObject::invokeMethod(&dialog, "onUploadProgress", Q_ARG(QString, QStringLiteral("a")), Q_ARG(int, 2),
        Q_ARG(int, 4), Q_ARG(int, 5), Q_ARG(int, 10), Q_ARG(int, 50));
    EXPECT_EQ(dialog.progressBar()->value(), 37);
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Uploading a (2/4, 5/10)"));

    // An upload with the test's worker: settings as the boxes say, buttons
    // back to idle afterwards.
    RgbSdUploadConfig seen;
    dialog.setWorkerFactory([&](const RgbSdUploadConfig& s) -> QObject* {
        seen = s;
        return new ScriptedRgbWorker(s, false);
    });
    dialog.addDiscoveredDevice(QStringLiteral("127.0.0.1"));
    dialog.frameBytesBox()->setValue(3);
    QMetaObject::invokeMethod(&dialog, "startUpload");
    EXPECT_TRUE(dialog.isUploading());
    EXPECT_FALSE(dialog.uploadButton()->isEnabled());
    EXPECT_TRUE(dialog.stopButton()->isEnabled());
    ASSERT_TRUE(waitUntilTrue([&] { return !dialog.isUploading(); }, 5000));
    EXPECT_EQ(seen.deviceIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(seen.port, 6454);
    EXPECT_EQ(seen.frameSize, 3);
    ASSERT_EQ(seen.files.size(), 3);
    EXPECT_EQ(seen.files.at(0).slot, 2);
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Upload failed."));
    EXPECT_EQ(dialog.progressBar()->value(), 0);
    EXPECT_TRUE(dialog.uploadButton()->isEnabled());
    EXPECT_FALSE(dialog.pauseButton()->isEnabled());
    EXPECT_FALSE(dialog.stopButton()->isEnabled());
}

TEST(RgbSdUploadDialog, CloseIsRefusedAndDestructionStopsTheWorker)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    struct Case
    {
        int ignoreMs; // how long the worker ignores the stop request
        int waitMs;   // the dialog's bound
        bool stopped; // the worker ended before the dialog was gone
    };
    const Case cases[] = {{0, 3000, true}, {1500, 200, false}};
    for (const Case& c : cases) {
        auto* dialog = new RgbSdUploadDialog;
        dialog->setThreadWaitMs(c.waitMs);
        std::atomic<bool> ended{false};
        dialog->setWorkerFactory([&](const RgbSdUploadConfig&) -> QObject* {
            auto* worker = new StubbornRgbWorker(c.ignoreMs);
            QObject::connect(worker, &StubbornRgbWorker::finished, worker, [&ended] { ended.store(true); },
                Qt::DirectConnection);
            return worker;
        });
        dialog->addDiscoveredDevice(QStringLiteral("127.0.0.1"));
        dialog->setSelectedFiles({{writeFile(dir.path(), QStringLiteral("001.rgb"), 510), 1}});
        QMetaObject::invokeMethod(dialog, "startUpload");
        ASSERT_TRUE(dialog->isUploading());
        EXPECT_FALSE(dialog->close());
        EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("Upload is running. Wait for it to finish."));
        dialog->show();
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << "Escape hid the dialog of a running upload";
        QElapsedTimer clock;
        clock.start();
        delete dialog;
        EXPECT_LT(clock.elapsed(), c.waitMs + 1000);
        EXPECT_EQ(ended.load(), c.stopped);
        // A worker left running ends on its own later; its thread was
        // detached, so nothing it uses was freed under it.
        waitUntilTrue([&] { return ended.load(); }, 5000);
        EXPECT_TRUE(ended.load());
        cd::pumpEvents(50);
    }
}

TEST(RgbSdUploadDialog, TheProgramsWorkerRefusesAConfigurationWithoutDevice)
{
    RgbSdUploadWorker worker(RgbSdUploadConfig{});
    QSignalSpy finished(&worker, &RgbSdUploadWorker::finished);
    worker.run();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("Invalid device IP"));
}

// ---------------------------------------------------------------------------
// SD playback page

TEST(RdmSdModePage, BindingClampsAndSendsNothing)
{
    ensureEnglishTopLevel();
    RdmSdModePage page;
    QSignalSpy applied(&page, &RdmSdModePage::PlaybackApplied);
    EXPECT_FALSE(page.slotButton(1)->isEnabled());
    EXPECT_EQ(page.statusLabel()->text(), QStringLiteral("Select a controller on the left."));
    struct Case
    {
        int file, speed, brightness;
        int expectFile, expectSpeed, expectBrightness;
    };
    const Case cases[] = {{0, 80, -5, 1, 50, 0}, {40, 10, 101, 32, 10, 100}, {7, -1, 50, 7, 0, 50}};
    for (const Case& c : cases) {
        page.setController(QStringLiteral("127.0.0.1"), c.file, c.speed, c.brightness, true);
        EXPECT_EQ(page.playFile(), c.expectFile);
        EXPECT_TRUE(page.slotButton(c.expectFile)->isChecked());
        EXPECT_EQ(page.speedSlider()->value(), c.expectSpeed);
        EXPECT_EQ(page.brightnessSlider()->value(), c.expectBrightness);
        EXPECT_EQ(page.speedValueLabel()->text(), QString::number(c.expectSpeed));
    }
    EXPECT_EQ(applied.size(), 0);
    EXPECT_TRUE(page.slotButton(1)->isEnabled());
    EXPECT_EQ(page.statusLabel()->text(), QStringLiteral("Ready. Click a slot or drag a slider to apply."));
    page.onSlotButtonClicked(33);
    EXPECT_EQ(applied.size(), 0);
}

TEST(RdmSdModePage, SendingRepliesAndTheme)
{
    ensureEnglishTopLevel();
    RdmSdModePage page;
    QSignalSpy applied(&page, &RdmSdModePage::PlaybackApplied);
    page.setController(QStringLiteral("127.0.0.1"), 1, 20, 100, false);
    EXPECT_TRUE(page.statusIsError());
    page.onSlotButtonClicked(5);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.at(0), (QList<QVariant>{5, 20, 100}));
    EXPECT_EQ(page.statusLabel()->text(),
        QStringLiteral("Controller is not in SD Card mode. Command sent but firmware will ignore it."));
    // A keyboard step on the slider sends one command per step; dragging
    // only at the release.
    page.speedSlider()->setValue(21);
    EXPECT_EQ(applied.size(), 2);
    page.speedSlider()->setSliderDown(true);
    page.speedSlider()->setValue(30);
    page.speedSlider()->setValue(40);
    EXPECT_EQ(applied.size(), 2);
    page.speedSlider()->setSliderDown(false); // releases: one command
    EXPECT_EQ(applied.size(), 3);

    struct Reply
    {
        const char* sender;
        bool file, fps, lum;
        const char* status; // null: unchanged
    };
    const Reply replies[] = {
        {"127.0.0.1", true, false, false, "Controller rejected: speed / brightness."},
        {"127.0.0.1", false, true, true, "Controller rejected: file."},
        {"127.0.0.2", true, true, true, nullptr},
        {"127.0.0.1", true, true, true, "Controller applied SD playback settings."},
    };
    for (const Reply& r : replies) {
        const QString before = page.statusLabel()->text();
        page.handleAsciiSdPlayReply(QString::fromLatin1(r.sender), r.file, r.fps, r.lum);
        EXPECT_EQ(page.statusLabel()->text(), r.status ? QString::fromLatin1(r.status) : before);
    }
    EXPECT_EQ(applied.constLast(), (QList<QVariant>{5, 40, 100}));
    // A theme change re-styles all 32 buttons.
    const int writes = page.styleWrites();
    page.applyTheme();
    EXPECT_EQ(page.styleWrites(), writes + 32);
}

TEST(ControllerWindowsLanguage, TextsChosenByTheUiLanguage)
{
    ensureEnglishTopLevel();
    QTemporaryDir dir;
    FileManagerRig rig;
    rig.controller.setFile(2, QByteArray(10, 'a'));
    rig.connectController();
    rig.chosen = QStringList{writeFile(dir.path(), QStringLiteral("001.rgb"), 3), writeFile(dir.path(), QStringLiteral("002.rgb"), 3)};
    rig.pressSelect();
    topLevel()->language = 1;
    EXPECT_EQ(rig.dialog.localSummaryText(), QString::fromUtf8("已选择 2 个文件，将覆盖 1 个已占用槽位。"));
    ControllerRecordDialog record;
    record.show();
    RDMDC batch;
    batch.replies << simulatedRecord(QStringLiteral("127.0.0.1"), 0, 1);
    QMetaObject::invokeMethod(&record, "startDeviceSearch");
    QMetaObject::invokeMethod(&record, "handleDiscoverySnapshot", Q_ARG(RDMDC, batch));
    EXPECT_EQ(record.statusLabel()->text(), QString::fromUtf8("已发现 1 台控制器"));
    topLevel()->language = 2;
    QMetaObject::invokeMethod(&record, "handleDiscoverySnapshot", Q_ARG(RDMDC, batch));
    EXPECT_EQ(record.statusLabel()->text(), QStringLiteral("Found 1 controller(s)."));
}

TEST(ControllerWindowsTheme, EveryThemeReachesTheWindowsSheets)
{
    ensureEnglishTopLevel();
    ControllerFileManagerDialog files;
    ControllerRecordDialog record;
    RgbSdUploadDialog upload;
    const QStringList ids = ThemeManager::themeIds();
    ASSERT_GE(ids.size(), 2);
    const QString first = ThemeManager::currentThemeId();
    for (const QString& id : ids) {
        ASSERT_TRUE(ThemeManager::applyTheme(id, true) || ThemeManager::currentThemeId() == id) << id.toStdString();
        cd::pumpEvents(30);
        const QString accent = ThemeManager::accentColor();
        for (QWidget* w : std::initializer_list<QWidget*>{&files, &record, &upload})
            EXPECT_TRUE(w->styleSheet().contains(accent)) << w->objectName().toStdString() << " " << id.toStdString();
    }
    ThemeManager::applyTheme(first, true);
}
