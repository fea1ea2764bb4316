// The frame timeline and the recording panel, offscreen: geometry, mouse
// and keys of the timeline; the panel's statistics, files through answered
// prompts, playback, download and its self-test.

#include "ArtNetDevice.h"
#include "FrameTimelineWidget.h"
#include "LoopbackSenderRig.h"
#include "RecordPanel.h"
#include "RecordingLayoutRig.h"
#include "RecordingManager.h"
#include "RecordingDownloadWorker.h"
#include "RecordingTestSupport.h"
#include "TransferTestSupport.h"
#include "TestEnv.h"
#include "UdpSendThread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <functional>

#include <gtest/gtest.h>
#include "WorkClock.h"

using namespace recording_test;

namespace {

RecordingManager& doc()
{
    return RecordingManager::instance();
}

void fill(int n, int bytes = 3)
{
    QVector<RecordedFrame> frames;
    for (int i = 0; i < n; ++i)
        frames.append(frame(25 * i, {universe(1, QByteArray(bytes, char(i)))}));
    doc().setFrames(frames);
}

// QTest::mouseMove moves the real cursor; the widget gets the event itself.
void moveTo(QWidget* widget, const QPoint& position, Qt::MouseButtons held = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QPoint centreOf(int frame)
{
    return QPoint(11 * frame + 13, 52);
}

class Windows : public CleanDocumentTest
{
protected:
    void TearDown() override
    {
        // A playback that ends with nothing live starts the program's sender
        // for its dark frame; it must not run on into the next test's layout.
        udpSendThreadInstance()->stopSendThread();
        CleanDocumentTest::TearDown();
    }
};

} // namespace

TEST_F(Windows, TimelineSizeFollowsTheFrames)
{
    FrameTimelineWidget empty;
    EXPECT_EQ(empty.sizeHint(), QSize(240, 88));
    EXPECT_EQ(empty.selectedIndex(), -1);
    EXPECT_FALSE(empty.handleKey(Qt::Key_Delete));
    fill(100);
    FrameTimelineWidget timeline;
    EXPECT_EQ(timeline.sizeHint(), QSize(1116, 88));
    EXPECT_EQ(timeline.minimumSize(), QSize(1116, 88));
    EXPECT_EQ(timeline.objectName(), QStringLiteral("recordFrameTimelineWidget"));
    EXPECT_EQ(timeline.trimLast(), 99);

    // The hundred-frame strip as a picture for a look.
    timeline.resize(timeline.sizeHint());
    timeline.setSelectedIndex(42);
    const QString shot = QDir(testing_env::tempRoot()).filePath(QStringLiteral("timeline-100.png"));
    ASSERT_TRUE(timeline.grab().save(shot));
}

TEST_F(Windows, TimelineMouse)
{
    fill(10);
    FrameTimelineWidget timeline;
    timeline.resize(timeline.sizeHint());
    QSignalSpy clicked(&timeline, &FrameTimelineWidget::frameClicked);
    QSignalSpy moved(&timeline, &FrameTimelineWidget::frameMoved);
    QSignalSpy trimmed(&timeline, &FrameTimelineWidget::trimRequested);

    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, centreOf(3));
    moveTo(&timeline, centreOf(5));
    moveTo(&timeline, centreOf(7));
    moveTo(&timeline, QPoint(centreOf(7).x(), 5)); // off the cells: 7 stays
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, QPoint(centreOf(7).x(), 5));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0], (QList<QVariant>{3, 7}));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(timeline.selectedIndex(), 3);

    QTest::mouseClick(&timeline, Qt::LeftButton, Qt::NoModifier, centreOf(4));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(trimmed.count(), 0);

    // The start handle dragged past the end handle stops there.
    const QPoint startHandle = timeline.trimStartHandle().center();
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, startHandle);
    moveTo(&timeline, centreOf(9));
    EXPECT_EQ(timeline.trimFirst(), 9);
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, centreOf(9));
    ASSERT_EQ(trimmed.count(), 1);
    EXPECT_EQ(trimmed[0], (QList<QVariant>{9, 9}));
    // A click on a handle trims nothing: it selects the frame beneath.
    timeline.setSelectedIndex(4);
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, timeline.trimEndHandle().center());
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, timeline.trimEndHandle().center());
    EXPECT_EQ(trimmed.count(), 1);
    EXPECT_EQ(timeline.selectedIndex(), 9);

    // Hover follows the mouse and clears on leave.
    moveTo(&timeline, centreOf(2), Qt::NoButton);
    EXPECT_EQ(timeline.hoverIndex(), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&timeline, &leave);
    EXPECT_EQ(timeline.hoverIndex(), -1);
}

TEST_F(Windows, TimelineKeysAndRefresh)
{
    fill(10);
    FrameTimelineWidget timeline;
    QSignalSpy clicked(&timeline, &FrameTimelineWidget::frameClicked);
    QSignalSpy deleted(&timeline, &FrameTimelineWidget::deleteRequested);
    EXPECT_EQ(timeline.selectedIndex(), 0);
    EXPECT_TRUE(timeline.handleKey(Qt::Key_Left)); // at the start: handled, no change
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(timeline.handleKey(Qt::Key_Right));
    EXPECT_EQ(timeline.selectedIndex(), 1);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(timeline.handleKey(Qt::Key_Delete));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].toInt(), 1);
    EXPECT_FALSE(timeline.handleKey(Qt::Key_A));

    // The trim range follows the document: shrinking from 10 to 4 with
    // trim 2..8 and selection 9, then growing to 12.
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, timeline.trimStartHandle().center());
    moveTo(&timeline, centreOf(2));
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, centreOf(2));
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, timeline.trimEndHandle().center());
    moveTo(&timeline, centreOf(8));
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, centreOf(8));
    timeline.setSelectedIndex(9);
    ASSERT_EQ(timeline.trimFirst(), 2);
    ASSERT_EQ(timeline.trimLast(), 8);
    fill(4);
    timeline.refreshFromDocument();
    EXPECT_EQ(timeline.trimFirst(), 0);
    EXPECT_EQ(timeline.trimLast(), 3);
    EXPECT_EQ(timeline.selectedIndex(), 0);
    fill(12);
    timeline.refreshFromDocument();
    EXPECT_EQ(timeline.trimFirst(), 0);
    EXPECT_EQ(timeline.trimLast(), 11);

    fill(0);
    timeline.refreshFromDocument();
    EXPECT_EQ(timeline.selectedIndex(), -1);
    EXPECT_EQ(timeline.trimLast(), -1);
}

namespace {

// Answers the panel's questions from queues; records what it asked.
struct Answers
{
    QStringList files;
    QList<int> ints; // -1: cancel
    QStringList items;
    QStringList asked;
    QList<int> proposed;
    QStringList warnings;

    RecordPanel::Prompts prompts()
    {
        RecordPanel::Prompts p;
        p.openFile = [this](const QString& title, const QString&) {
            asked << title;
            return files.isEmpty() ? QString() : files.takeFirst();
        };
        p.saveFile = p.openFile;
        p.getInt = [this](const QString&, const QString& label, int value, int, int, int* out) {
            asked << label;
            proposed << value;
            const int answer = ints.isEmpty() ? -1 : ints.takeFirst();
            *out = answer;
            return answer >= 0;
        };
        p.getItem = [this](const QString&, const QString& label, const QStringList&, QString* out) {
            asked << label;
            *out = items.isEmpty() ? QString() : items.takeFirst();
            return !out->isEmpty();
        };
        p.warning = [this](const QString& title, const QString& text) { warnings << title + QStringLiteral(": ") + text; };
        return p;
    }
};

QString textOf(QWidget& panel, const char* name)
{
    if (auto* label = panel.findChild<QLabel*>(QLatin1String(name)))
        return label->text();
    if (auto* button = panel.findChild<QPushButton*>(QLatin1String(name)))
        return button->text();
    return QStringLiteral("<none>");
}

QPushButton* button(QWidget& panel, const char* name)
{
    return panel.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

TEST_F(Windows, PanelStatisticsAndStates)
{
    EXPECT_EQ(RecordPanel::formatDuration(0), QStringLiteral("00:00.000"));
    EXPECT_EQ(RecordPanel::formatDuration(83456), QStringLiteral("01:23.456"));
    EXPECT_EQ(RecordPanel::formatDuration(6000000), QStringLiteral("100:00.000"));

    RecordPanel panel;
    EXPECT_EQ(panel.objectName(), QStringLiteral("recordPanel"));
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Ready"));
    EXPECT_EQ(textOf(panel, "recordSizeLabel"), QStringLiteral("0 KB"));
    fill(2, 1530);
    EXPECT_EQ(textOf(panel, "recordSizeLabel"), QStringLiteral("2 KB"));
    EXPECT_EQ(textOf(panel, "recordFrameCountLabel"), QStringLiteral("2"));
    EXPECT_EQ(textOf(panel, "recordDurationLabel"), QStringLiteral("00:00.025"));
    EXPECT_EQ(panel.timeline()->frameCount(), 2);

    button(panel, "btnRecordStart")->click();
    EXPECT_FALSE(button(panel, "btnRecordStart")->isEnabled());
    EXPECT_TRUE(button(panel, "btnRecordStop")->isEnabled());
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Recording"));
    // A frame recorded now does not rebuild the timeline until Stop.
    doc().beginFrame();
    doc().addUniversePayload(1, hex("01"));
    doc().endFrame();
    doc().deleteFrameRange(5, 9); // an edit that emits documentChanged but changes nothing
    EXPECT_EQ(panel.timeline()->frameCount(), 2);
    button(panel, "btnRecordPause")->click();
    EXPECT_EQ(textOf(panel, "btnRecordPause"), QStringLiteral("Resume"));
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Paused"));
    button(panel, "btnRecordPause")->click();
    EXPECT_EQ(textOf(panel, "btnRecordPause"), QStringLiteral("Pause"));
    button(panel, "btnRecordStop")->click();
    EXPECT_EQ(panel.timeline()->frameCount(), 1);
    EXPECT_TRUE(button(panel, "btnRecordStart")->isEnabled());
    EXPECT_FALSE(button(panel, "btnRecordPause")->isEnabled());

    // Chinese: the catalogue's texts.
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(":/qss/Chinese.qm")));
    QCoreApplication::installTranslator(&chinese);
    panel.retranslateUi();
    EXPECT_EQ(textOf(panel, "recordTitle"), QString::fromUtf8("UDP 录制"));
    EXPECT_EQ(textOf(panel, "btnRecordDownload"), QString::fromUtf8("下载到设备"));
    QCoreApplication::removeTranslator(&chinese);
    panel.retranslateUi();
    EXPECT_EQ(textOf(panel, "recordTitle"), QStringLiteral("UDP Recording"));
}

// A take replaced by a longer one: the handles mark the whole new take, a
// click on either trims nothing, a drag trims, and the trim is undone.
TEST_F(Windows, TrimOnlyOnADragAndUndone)
{
    RecordPanel panel;
    FrameTimelineWidget* timeline = panel.timeline();
    fill(5);
    fill(12);
    timeline->resize(timeline->sizeHint());
    EXPECT_EQ(timeline->trimFirst(), 0);
    EXPECT_EQ(timeline->trimLast(), 11);
    const QVector<RecordedFrame> take = doc().frames();

    // Where a user clicks to play from frame 0: the start handle.
    timeline->setSelectedIndex(5);
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, timeline->trimStartHandle().center());
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, timeline->trimEndHandle().center());
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, timeline->trimStartHandle().center());
    EXPECT_EQ(doc().frames(), take);
    EXPECT_EQ(timeline->selectedIndex(), 0);
    EXPECT_FALSE(button(panel, "btnRecordUndo")->isEnabled());

    // A drag trims (and re-times); Undo brings the take back as it was.
    auto drag = [&](const QPoint& from, int toFrame) {
        QTest::mousePress(timeline, Qt::LeftButton, Qt::NoModifier, from);
        moveTo(timeline, centreOf(toFrame));
        QTest::mouseRelease(timeline, Qt::LeftButton, Qt::NoModifier, centreOf(toFrame));
    };
    drag(timeline->trimStartHandle().center(), 3);
    EXPECT_EQ(doc().frameCount(), 9);
    EXPECT_EQ(doc().frameAt(0).universes.value(0).payload, QByteArray(3, char(3)));
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Frames trimmed"));
    EXPECT_EQ(timeline->trimLast(), 8);
    ASSERT_TRUE(button(panel, "btnRecordUndo")->isEnabled());
    button(panel, "btnRecordUndo")->click();
    EXPECT_EQ(doc().frames(), take);
    EXPECT_EQ(timeline->frameCount(), 12);
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Edit undone"));
    EXPECT_FALSE(button(panel, "btnRecordUndo")->isEnabled());

    // Ctrl+Z does the same.
    drag(timeline->trimEndHandle().center(), 9);
    EXPECT_EQ(doc().frameCount(), 10);
    QTest::keyClick(&panel, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc().frames(), take);

    // An undo belongs to the document it was made on: a new one drops it.
    drag(timeline->trimEndHandle().center(), 6);
    EXPECT_EQ(doc().frameCount(), 7);
    fill(3);
    EXPECT_FALSE(button(panel, "btnRecordUndo")->isEnabled());
    QTest::keyClick(&panel, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc().frameCount(), 3);
}

namespace {

// The document's cap set smaller while a test runs.
struct DocumentLimit
{
    explicit DocumentLimit(qint64 bytes) { RecordingManager::setDocumentByteLimit(bytes); }
    ~DocumentLimit() { RecordingManager::setDocumentByteLimit(0); }
};

void recordOneFrame(const QByteArray& payload)
{
    doc().beginFrame();
    doc().addUniversePayload(1, payload);
    doc().endFrame();
}

} // namespace

// The statistics a closed frame posts (queued, as from the compose thread)
// may arrive after Stop: the panel stays idle and Start records again.
TEST_F(Windows, StatisticsArrivingAfterStopLeaveThePanelIdle)
{
    RecordPanel panel;
    // A new Start over the take before (kept nowhere) asks; Yes here.
    Answers answers;
    RecordPanel::Prompts prompts = answers.prompts();
    int questions = 0;
    prompts.question = [&questions](const QString&, const QString&) {
        ++questions;
        return true;
    };
    panel.setPrompts(prompts);
    button(panel, "btnRecordStart")->click();
    EXPECT_EQ(questions, 0);
    recordOneFrame(hex("01")); // its statistics wait in the queue
    button(panel, "btnRecordStop")->click();
    EXPECT_TRUE(button(panel, "btnRecordStart")->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(button(panel, "btnRecordStart")->isEnabled());
    EXPECT_FALSE(button(panel, "btnRecordStop")->isEnabled());
    EXPECT_EQ(textOf(panel, "recordFrameCountLabel"), QStringLiteral("1"));

    button(panel, "btnRecordStart")->click();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(doc().isRecording());
    recordOneFrame(hex("02"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(button(panel, "btnRecordStart")->isEnabled());
    EXPECT_EQ(textOf(panel, "recordFrameCountLabel"), QStringLiteral("1"));

    // A take that reaches the document's cap ends by itself, keeps its
    // frames and says so; Start works again.
    // (The cap counts the frames' memory: two frames' worth.)
    DocumentLimit limit(2 * RecordingManager::frameMemoryBytes(doc().frameAt(0)));
    recordOneFrame(hex("03"));
    recordOneFrame(hex("04"));
    EXPECT_FALSE(doc().isRecording());
    QCoreApplication::processEvents();
    EXPECT_EQ(doc().frameCount(), 2);
    EXPECT_TRUE(textOf(panel, "recordStatusLabel").startsWith(QStringLiteral("Recording stopped at the 0 MiB")))
        << textOf(panel, "recordStatusLabel").toStdString();
    EXPECT_TRUE(button(panel, "btnRecordStart")->isEnabled());
    EXPECT_EQ(panel.timeline()->frameCount(), 2);
    button(panel, "btnRecordStart")->click();
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(doc().isRecording());
    button(panel, "btnRecordStop")->click();
}

// While a take is recorded (or paused) the strip still shows the document
// from before it: no way of editing it reaches the live take.
TEST_F(Windows, ATakeBeingRecordedIsNotEdited)
{
    auto drag = [](FrameTimelineWidget* timeline, const QPoint& from, int toFrame) {
        QTest::mousePress(timeline, Qt::LeftButton, Qt::NoModifier, from);
        moveTo(timeline, centreOf(toFrame));
        QTest::mouseRelease(timeline, Qt::LeftButton, Qt::NoModifier, centreOf(toFrame));
    };
    struct Case
    {
        const char* name;
        std::function<void(RecordPanel&, FrameTimelineWidget*)> edit;
    };
    const QVector<Case> cases = {
        {"drag of the start handle",
            [&](RecordPanel&, FrameTimelineWidget* t) { drag(t, t->trimStartHandle().center(), 3); }},
        {"drag of the end handle", [&](RecordPanel&, FrameTimelineWidget* t) { drag(t, t->trimEndHandle().center(), 5); }},
        {"drag of a frame", [&](RecordPanel&, FrameTimelineWidget* t) { drag(t, centreOf(2), 6); }},
        {"Delete on the strip",
            [](RecordPanel&, FrameTimelineWidget* t) {
                t->setSelectedIndex(4);
                QTest::keyClick(t, Qt::Key_Delete);
            }},
        {"Delete on the panel", [](RecordPanel& p, FrameTimelineWidget*) { QTest::keyClick(&p, Qt::Key_Delete); }},
        {"Delete Frame and Undo",
            [](RecordPanel& p, FrameTimelineWidget*) {
                EXPECT_FALSE(button(p, "btnRecordDeleteFrame")->isEnabled());
                EXPECT_FALSE(button(p, "btnRecordUndo")->isEnabled());
                QMetaObject::invokeMethod(&p, "deleteSelectedFrame");
                QTest::keyClick(&p, Qt::Key_Z, Qt::ControlModifier);
                EXPECT_FALSE(p.undoLastEdit());
            }},
        {"the panel's edit slots",
            [](RecordPanel& p, FrameTimelineWidget*) {
                QMetaObject::invokeMethod(&p, "deleteFrameAt", Q_ARG(int, 1));
                QMetaObject::invokeMethod(&p, "moveFrame", Q_ARG(int, 0), Q_ARG(int, 4));
                QMetaObject::invokeMethod(&p, "trimFrames", Q_ARG(int, 2), Q_ARG(int, 5));
            }},
        {"the document's edits",
            [](RecordPanel&, FrameTimelineWidget*) {
                EXPECT_FALSE(doc().deleteFrame(0));
                EXPECT_FALSE(doc().deleteFrameRange(0, 3));
                EXPECT_FALSE(doc().moveFrame(0, 4));
                EXPECT_FALSE(doc().moveFrameRange(0, 1, 5));
                EXPECT_FALSE(doc().trimToRange(2, 5));
            }},
    };
    for (bool paused : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (paused ? ", paused" : ""));
            RecordPanel panel;
            // The edited previous take is unsaved: Start asks before dropping it.
            RecordPanel::Prompts prompts;
            prompts.question = [](const QString&, const QString&) { return true; };
            panel.setPrompts(prompts);
            FrameTimelineWidget* timeline = panel.timeline();
            // The previous take, edited once (an undo waits), on the strip.
            fill(12);
            QMetaObject::invokeMethod(&panel, "trimFrames", Q_ARG(int, 0), Q_ARG(int, 10));
            ASSERT_TRUE(panel.canUndo());
            timeline->resize(timeline->sizeHint());
            button(panel, "btnRecordStart")->click();
            for (int f = 0; f < 20; ++f)
                recordOneFrame(QByteArray(4, char(f)));
            if (paused)
                button(panel, "btnRecordPause")->click();
            QCoreApplication::processEvents();
            ASSERT_EQ(timeline->frameCount(), 11); // the strip still shows the old one
            const QVector<RecordedFrame> live = doc().frames();
            ASSERT_EQ(live.size(), 20);

            c.edit(panel, timeline);
            QCoreApplication::processEvents();
            EXPECT_EQ(doc().frames(), live);
            EXPECT_TRUE(doc().isRecording());
            EXPECT_EQ(doc().isPaused(), paused);
            EXPECT_EQ(timeline->trimFirst(), 0);
            EXPECT_EQ(timeline->trimLast(), 10);

            // Once stopped, the strip shows the take and edits it again.
            button(panel, "btnRecordStop")->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(timeline->frameCount(), 20);
            EXPECT_TRUE(doc().deleteFrame(0));
        }
    }
}

// Ctrl+Z reaches the panel after a click on its background, wherever the
// focus was before.
TEST_F(Windows, UndoByKeyAfterAClickOnThePanel)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* panel = new RecordPanel(&window);
    layout->addWidget(other);
    layout->addWidget(panel);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    fill(12);
    QMetaObject::invokeMethod(panel, "trimFrames", Q_ARG(int, 2), Q_ARG(int, 5));
    ASSERT_EQ(doc().frameCount(), 4);
    other->setFocus();
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc().frameCount(), 12);
}

// Whether the take counts as kept follows its frames against those last
// saved or loaded, whatever path brought them: every edit, its undo and the
// same edit made again, an undo past a save, a load and an import. The close
// question comes exactly when the frames differ.
TEST_F(Windows, TheTakeIsUnsavedExactlyWhenItsFramesDifferFromThoseLastKept)
{
    QTemporaryDir dir;
    RecordPanel panel;
    Answers answers;
    RecordPanel::Prompts prompts = answers.prompts();
    prompts.question = [](const QString&, const QString&) { return true; };
    panel.setPrompts(prompts);
    const QString lwrec = dir.filePath(QStringLiteral("kept.lwrec"));
    const QString rgb = dir.filePath(QStringLiteral("kept.rgb"));
    {
        QVector<RecordedFrame> frames;
        for (int i = 0; i < 6; ++i)
            frames.append(frame(25 * i, {universe(1, QByteArray(3, char('a' + i)))}));
        ASSERT_TRUE(RecordingManager::saveRecordingFile(lwrec, frames, nullptr));
        QFile f(rgb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("abcdefghijklmnopqr"));
    }
    const auto record = [] {
        doc().startTake(RecordingManager::TakeOwner::Panel);
        for (int i = 0; i < 6; ++i)
            recordOneFrame(QByteArray(3, char('k' + i)));
        doc().stopRecording();
    };
    const auto save = [&] {
        answers.files = QStringList{dir.filePath(QStringLiteral("saved.lwrec"))};
        button(panel, "btnRecordSave")->click();
        ASSERT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Recording saved"));
    };
    struct Start
    {
        const char* name;
        std::function<void()> make;
        bool unsaved;
    };
    const Start starts[] = {
        {"a recorded take", record, true},
        {"a recorded take, saved", [&] { record(); save(); }, false},
        {"a loaded file",
            [&] {
                answers.files = QStringList{lwrec};
                button(panel, "btnRecordLoad")->click();
            },
            false},
        {"an imported .rgb",
            [&] {
                answers.files = QStringList{rgb};
                answers.ints = {3, 40};
                button(panel, "btnRecordImportRgb")->click();
            },
            false},
    };
    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"delete", [&] { QMetaObject::invokeMethod(&panel, "deleteFrameAt", Q_ARG(int, 2)); }},
        {"move", [&] { QMetaObject::invokeMethod(&panel, "moveFrame", Q_ARG(int, 0), Q_ARG(int, 4)); }},
        {"trim", [&] { QMetaObject::invokeMethod(&panel, "trimFrames", Q_ARG(int, 1), Q_ARG(int, 3)); }},
    };
    const auto expectUnsaved = [](bool unsaved, const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(doc().hasUnsavedTake(), unsaved);
        EXPECT_EQ(doc().dropTakeQuestion().isEmpty(), !unsaved);
    };
    for (const Start& start : starts) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(start.name) + ", " + edit.name);
            doc().setFrames({});
            start.make();
            ASSERT_EQ(doc().frameCount(), 6);
            const QVector<RecordedFrame> kept = doc().frames();
            expectUnsaved(start.unsaved, "the start");
            edit.apply();
            ASSERT_NE(doc().frames(), kept);
            expectUnsaved(true, "the edit");
            ASSERT_TRUE(panel.undoLastEdit());
            ASSERT_EQ(doc().frames(), kept);
            expectUnsaved(start.unsaved, "its undo");
            edit.apply();
            expectUnsaved(true, "the edit made again");
            ASSERT_TRUE(panel.undoLastEdit());
            expectUnsaved(start.unsaved, "its second undo");
            // Saved after the edit: the undo leaves frames no file holds,
            // and the edit made again comes back to the saved ones.
            edit.apply();
            save();
            expectUnsaved(false, "a save after the edit");
            ASSERT_TRUE(panel.undoLastEdit());
            expectUnsaved(true, "an undo past the save");
            edit.apply();
            expectUnsaved(false, "the edit made again, back to the saved frames");
            // A load and an import hold the frames of their files.
            QMetaObject::invokeMethod(&panel, "deleteFrameAt", Q_ARG(int, 0));
            expectUnsaved(true, "another edit");
            answers.files = QStringList{lwrec};
            button(panel, "btnRecordLoad")->click();
            expectUnsaved(false, "a load");
            edit.apply();
            answers.files = QStringList{rgb};
            answers.ints = {3, 40};
            button(panel, "btnRecordImportRgb")->click();
            expectUnsaved(false, "an import");
        }
    }
}

TEST_F(Windows, PanelFilesThroughPrompts)
{
    QTemporaryDir dir;
    RecordPanel panel;
    Answers answers;
    panel.setPrompts(answers.prompts());

    // Export of an empty document only warns.
    button(panel, "btnRecordExportRgb")->click();
    EXPECT_EQ(answers.warnings, QStringList{QStringLiteral("Export RGB: Recording is empty")});

    // Universes 3..6 propose start 2 and count 4; RGB with 3 universes gives
    // a side file of 1530 bytes and 510 pixels.
    doc().setFrames({frame(0, {universe(3, QByteArray(510, 'a')), universe(4, QByteArray(510, 'b')),
                                  universe(5, QByteArray(510, 'c')), universe(6, QByteArray(510, 'd'))})});
    answers.ints = {2, 3, 30};
    answers.items = QStringList{QStringLiteral("RGB")};
    answers.files = QStringList{dir.filePath(QStringLiteral("a.b.rgb"))};
    button(panel, "btnRecordExportRgb")->click();
    EXPECT_EQ(answers.proposed.mid(0, 2), (QList<int>{2, 4}));
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("RGB exported"));
    QFile side(dir.filePath(QStringLiteral("a.b.json")));
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(side.readAll()).object();
    EXPECT_EQ(json.value("frameBytes").toInt(), 1530);
    EXPECT_EQ(json.value("pixelCount").toInt(), 510);
    EXPECT_EQ(json.value("fps").toInt(), 30);
    EXPECT_EQ(json.value("frameCount").toInt(), 1);
    QFile rgb(dir.filePath(QStringLiteral("a.b.rgb")));
    EXPECT_EQ(rgb.size(), 1530);

    // Only universe 0 (spaceId 0 counts as none): start 0, count 1; a cancel ends it.
    doc().setFrames({frame(0, {universe(0, hex("01"))})});
    answers.proposed.clear();
    answers.ints = {-1};
    button(panel, "btnRecordExportRgb")->click();
    EXPECT_EQ(answers.proposed, (QList<int>{0}));

    // Save and load.
    doc().setFrames(twoFrames());
    answers.files = QStringList{dir.filePath(QStringLiteral("r.lwrec"))};
    button(panel, "btnRecordSave")->click();
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Recording saved"));
    doc().setFrames({});
    answers.files = QStringList{dir.filePath(QStringLiteral("r.lwrec"))};
    button(panel, "btnRecordLoad")->click();
    EXPECT_EQ(doc().frameCount(), 2);
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Recording loaded"));

    // A name typed without a suffix gets the filter's, so Load lists it;
    // an export too.
    answers.files = QStringList{dir.filePath(QStringLiteral("take1"))};
    button(panel, "btnRecordSave")->click();
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Recording saved"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("take1.lwrec"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("take1"))));
    answers.ints = {0, 1, 30};
    answers.items = QStringList{QStringLiteral("RGB")};
    answers.files = QStringList{dir.filePath(QStringLiteral("frames"))};
    button(panel, "btnRecordExportRgb")->click();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("frames.rgb"))).isFile());

    // A damaged file warns with the reader's text; the document stays.
    QFile bad(dir.filePath(QStringLiteral("bad.lwrec")));
    bad.open(QIODevice::WriteOnly);
    bad.write("LWRC");
    bad.close();
    answers.files = QStringList{bad.fileName()};
    answers.warnings.clear();
    button(panel, "btnRecordLoad")->click();
    EXPECT_EQ(answers.warnings,
        QStringList{QStringLiteral("Load Recording: %1\ninvalid recording file").arg(bad.fileName())});
    EXPECT_EQ(doc().frameCount(), 2);

    // Import: frame size and fps asked, then the frames replace the document.
    QFile raw(dir.filePath(QStringLiteral("in.rgb")));
    raw.open(QIODevice::WriteOnly);
    raw.write(QByteArray(90, 'z'));
    raw.close();
    answers.files = QStringList{raw.fileName()};
    answers.ints = {30, 40};
    button(panel, "btnRecordImportRgb")->click();
    EXPECT_EQ(doc().frameCount(), 3);
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("RGB imported"));

    // A file past the document's cap (sparse: no disk is used) is refused
    // at once, naming the file; the document stays.
    QFile huge(dir.filePath(QStringLiteral("huge.rgb")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(RecordingManager::kMaxDocumentBytes + 30));
    huge.close();
    answers.files = QStringList{huge.fileName()};
    answers.ints = {30, 40};
    answers.warnings.clear();
    testing_env::WorkClock clock;
    clock.start();
    button(panel, "btnRecordImportRgb")->click();
    EXPECT_TRUE(clock.within(5000));
    EXPECT_EQ(answers.warnings,
        QStringList{QStringLiteral("Import RGB: %1\nRGB file is too large").arg(huge.fileName())});
    EXPECT_EQ(doc().frameCount(), 3);
}

TEST_F(Windows, PanelPlaybackDeleteAndDownload)
{
    RecordPanel panel;
    Answers answers;
    panel.setPrompts(answers.prompts());
    QVector<int> sentUniverses;
    doc().setDatagramSink([&](const QByteArray& d, const QHostAddress&, quint16) { sentUniverses.append(quint8(d[14])); });
    doc().setFrames({frame(0, {universe(1, hex("01"), "127.0.0.1")}), frame(25, {universe(2, hex("02"), "127.0.0.1")}),
        frame(50, {universe(3, hex("03"), "127.0.0.1")})});

    // Playback goes from the frame chosen to the end; with the last frame
    // selected (where a playback leaves it) or none, from the take's start.
    const struct
    {
        const char* name;
        int selected;
        QVector<int> sent; // SubUni: universe - 1
    } starts[] = {
        {"a frame chosen", 1, {1, 2}},
        {"the last frame selected", 2, {0, 1, 2}},
        {"left where the playback before ended", -1, {0, 1, 2}},
        {"the first frame", 0, {0, 1, 2}},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        if (start.selected >= 0)
            panel.timeline()->setSelectedIndex(start.selected);
        sentUniverses.clear();
        button(panel, "btnRecordPlayback")->click();
        EXPECT_TRUE(panel.isPlaying());
        EXPECT_EQ(textOf(panel, "btnRecordPlayback"), QStringLiteral("Stop Playback"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isPlaying(), 2000);
        EXPECT_EQ(sentUniverses, start.sent);
        EXPECT_EQ(panel.timeline()->selectedIndex(), 2) << "the progress ends on the last frame";
        EXPECT_EQ(textOf(panel, "btnRecordPlayback"), QStringLiteral("Playback"));
    }

    // The Delete key on the panel deletes the selected frame.
    panel.timeline()->setSelectedIndex(1);
    QTest::keyClick(&panel, Qt::Key_Delete);
    EXPECT_EQ(doc().frameCount(), 2);
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Frame deleted"));

    // A take recorded anew lists its first frame selected, not the place in
    // the take before: Play plays it from its start. (The edited take is
    // dropped for it.)
    RecordPanel::Prompts prompts = answers.prompts();
    prompts.question = [](const QString&, const QString&) { return true; };
    panel.setPrompts(prompts);
    button(panel, "btnRecordStart")->click();
    ASSERT_TRUE(doc().isRecording());
    for (int i = 0; i < 5; ++i) {
        doc().beginFrame();
        doc().addUniversePayload(4 + i, hex("04"), QStringLiteral("127.0.0.1"));
        doc().endFrame();
    }
    button(panel, "btnRecordStop")->click();
    ASSERT_EQ(doc().frameCount(), 5);
    EXPECT_EQ(panel.timeline()->selectedIndex(), 0);
    sentUniverses.clear();
    button(panel, "btnRecordPlayback")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isPlaying(), 2000);
    EXPECT_EQ(sentUniverses, (QVector<int>{3, 4, 5, 6, 7}));

    // Download through the program's worker on test sockets: sent, then a
    // datagram that leaves short fails the download with its text.
    transfer_test::Sockets sockets;
    RecordingTransfer::Environment environment;
    environment.sockets = &sockets;
    environment.sleepMs = [](int) {};
    environment.bindAddress = [] { return QString(); };
    panel.setDownloadWorkerFactory([&environment](const QVector<RecordedFrame>& frames) {
        return new RecordingDownloadWorker(frames, environment);
    });
    button(panel, "btnRecordDownload")->click();
    EXPECT_TRUE(panel.isDownloading());
    EXPECT_FALSE(button(panel, "btnRecordDownload")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isDownloading(), 5000);
    EXPECT_TRUE(button(panel, "btnRecordDownload")->isEnabled());
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Download sent"));
    EXPECT_TRUE(answers.warnings.isEmpty());
    ASSERT_FALSE(sockets.packets().isEmpty());
    EXPECT_EQ(sockets.packets().first().to, QStringLiteral("127.0.0.1"));

    sockets.writeFailures = {0};
    button(panel, "btnRecordDownload")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isDownloading(), 5000);
    EXPECT_EQ(textOf(panel, "recordStatusLabel"), QStringLiteral("Download failed"));
    EXPECT_EQ(answers.warnings, QStringList{QStringLiteral("Download: UDP datagram was not sent completely")});

    // Empty document: a warning and no thread.
    doc().setFrames({});
    answers.warnings.clear();
    button(panel, "btnRecordDownload")->click();
    EXPECT_FALSE(panel.isDownloading());
    EXPECT_EQ(answers.warnings, QStringList{QStringLiteral("Download: Recording is empty")});
}

// A take longer than the strip: the frame played stays in sight, the strip
// scrolled along with it to the last one.
TEST_F(Windows, PlaybackKeepsThePlayedFrameInSight)
{
    RecordPanel panel;
    panel.resize(420, 500);
    panel.show();
    doc().setDatagramSink([](const QByteArray&, const QHostAddress&, quint16) {});
    fill(60);
    auto* area = panel.findChild<QScrollArea*>(QStringLiteral("recordFrameTimeline"));
    ASSERT_NE(area, nullptr);
    ASSERT_LT(area->viewport()->width(), FrameTimelineWidget::frameRect(59).right());
    ASSERT_EQ(area->horizontalScrollBar()->value(), 0);
    button(panel, "btnRecordPlayback")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isPlaying(), 5000);
    const QRect last = FrameTimelineWidget::frameRect(59).translated(-area->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(area->viewport()->rect().contains(last)) << "the last frame played is out of sight";
}

// The frame sender and playback on one receiver of the test's own on
// loopback, while a compose loop goes on asking for frames as the effects
// panel does after every composed frame.
TEST_F(Windows, PlaybackOwnsTheWireUntilItEnds)
{
    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB, 10, 20, 30, 0}, {2, 1, 1, 2, 1, LampRGB, 11, 21, 31, 0}});
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
    receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 22);
    ArtNetDevice device;
    device.ip = QStringLiteral("127.0.0.1");
    device.universes = QStringLiteral("1,2");
    LoopbackSenderRig sending(rig.layout.get(), {device}, 1, receiver.localPort());
    UdpSendThread sender(sending.deps);
    QUdpSocket playbackOut;
    ASSERT_TRUE(playbackOut.bind(QHostAddress(QHostAddress::LocalHost), 0));
    doc().setDatagramSink([&](const QByteArray& d, const QHostAddress& to, quint16) {
        playbackOut.writeDatagram(d, to, receiver.localPort());
    });
    QVector<RecordedFrame> frames;
    for (int i = 0; i < 40; ++i)
        frames.append(frame(25 * i, {universe(1, QByteArray(3, char(i)), QStringLiteral("127.0.0.1")),
                                        universe(2, QByteArray(3, char(i)), QStringLiteral("127.0.0.1"))}));
    doc().setFrames(frames);

    RecordPanel panel;
    panel.setLiveSender(&sender);
    QTimer composeLoop;
    composeLoop.setInterval(10);
    QObject::connect(&composeLoop, &QTimer::timeout, [&sender] { sender.requestFrame(); });
    composeLoop.start();

    // Every ArtDmx as it arrives; played ones come from the playback socket.
    struct Seen
    {
        bool played;
        int universe, sequence, firstByte;
    };
    QVector<Seen> seen;
    auto count = [&](bool played) {
        while (receiver.hasPendingDatagrams()) {
            const QNetworkDatagram d = receiver.receiveDatagram();
            const QByteArray bytes = d.data();
            if (bytes.size() < 19 || !bytes.startsWith(QByteArray("Art-Net\0\x00\x50", 10)))
                continue;
            seen.append({d.senderPort() == playbackOut.localPort(), quint8(bytes[14]) + 1, quint8(bytes[12]),
                quint8(bytes[18])});
        }
        return int(std::count_if(seen.cbegin(), seen.cend(), [played](const Seen& s) { return s.played == played; }));
    };
    QTRY_VERIFY_WITH_TIMEOUT(count(false) >= 6, 5000);

    // Played from frame 0 for a while, then stopped by the user: the live
    // sender starts again at once.
    panel.timeline()->setSelectedIndex(0);
    button(panel, "btnRecordPlayback")->click();
    QTRY_VERIFY_WITH_TIMEOUT(count(true) >= 20, 5000);
    button(panel, "btnRecordPlayback")->click();
    EXPECT_FALSE(panel.isPlaying());
    const int playedByTheUser = count(true);
    int live = count(false);
    QTRY_VERIFY_WITH_TIMEOUT(count(false) >= live + 6, 5000);

    // Played from frame 36 past the last frame: the wire is free again and
    // the compose loop's next request starts the live sender.
    panel.timeline()->setSelectedIndex(36);
    button(panel, "btnRecordPlayback")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isPlaying(), 5000);
    live = count(false);
    QTRY_VERIFY_WITH_TIMEOUT(count(false) >= live + 6, 5000);
    composeLoop.stop();
    sender.requestQuit();
    ASSERT_TRUE(sender.wait(5000));
    count(false);

    // Live, played, live, played, live: nothing live between the first and
    // the last played datagram of a run.
    QVector<QPair<bool, int>> runs;
    for (const Seen& s : seen) {
        if (runs.isEmpty() || runs.last().first != s.played)
            runs.append({s.played, 0});
        ++runs.last().second;
    }
    std::string shape;
    for (const auto& r : runs)
        shape += (r.first ? " played x" : " live x") + std::to_string(r.second);
    ASSERT_EQ(runs.size(), 5) << shape;
    EXPECT_FALSE(runs[0].first) << shape;
    EXPECT_EQ(runs[1].second, playedByTheUser);
    EXPECT_EQ(runs[3].second, 8) << "frames 36 to 39, each of both universes";

    // The played runs carry their frames in order, both universes each.
    int at = runs[0].second;
    for (int run : {1, 3}) {
        const int firstFrame = run == 1 ? 0 : 36;
        for (int k = 0; k < runs[run].second; ++k) {
            const Seen& s = seen[at + k];
            EXPECT_EQ(s.universe, 1 + k % 2) << "run " << run << " datagram " << k;
            EXPECT_EQ(s.firstByte, firstFrame + k / 2) << "run " << run << " datagram " << k;
        }
        at += runs[run].second + runs[run + 1].second;
    }

    // One sequence per universe across live and played datagrams.
    for (int u : {1, 2}) {
        int last = -1;
        for (int k = 0; k < seen.size(); ++k) {
            if (seen[k].universe != u)
                continue;
            if (last >= 0) {
                EXPECT_EQ(seen[k].sequence, last % 255 + 1) << "universe " << u << " datagram " << k;
            }
            last = seen[k].sequence;
        }
    }
}

TEST_F(Windows, PanelSelfTestReport)
{
    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB, 0, 0, 0, 0}});
    RecordPanel panel;
    const QString report = QDir(testing_env::tempRoot()).filePath(QStringLiteral("recording-report.json"));
    ASSERT_TRUE(panel.runAutomationSelfTest(report));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(json.value("frameCount").toInt(), 2);
    EXPECT_EQ(json.value("importedFrameCount").toInt(), 3);
    EXPECT_EQ(json.value("framesBeforeDelete").toInt(), 3);
    EXPECT_EQ(json.value("framesAfterDelete").toInt(), 2);
    EXPECT_EQ(json.value("timelineFrameCount").toInt(), 2);
    EXPECT_TRUE(json.value("error").toString().isEmpty());
}

namespace {

// A download that holds its thread until released.
class HeldDownload : public QObject
{
    Q_OBJECT

public:
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};

signals:
    void progressChanged(int sentBytes, int totalBytes);
    void finished(bool ok, QString error);

public slots:
    void run()
    {
        running = true;
        while (!release.load())
            QThread::msleep(2);
        emit finished(true, QString());
    }
};

} // namespace

TEST_F(Windows, PanelClosedDuringADownloadLeavesTheThread)
{
    doc().setFrames(twoFrames());
    HeldDownload* held = nullptr;
    QPointer<QThread> thread;
    {
        RecordPanel panel;
        panel.setDownloadWaitMs(50);
        panel.setDownloadWorkerFactory([&held](const QVector<RecordedFrame>&) { return held = new HeldDownload; });
        button(panel, "btnRecordDownload")->click();
        ASSERT_TRUE(panel.isDownloading());
        thread = panel.findChild<QThread*>();
        ASSERT_TRUE(thread);
        QTRY_VERIFY_WITH_TIMEOUT(held->running.load(), 2000);
        // Closing now must neither abort (a running QThread destroyed) nor block.
    }
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isRunning());
    EXPECT_EQ(thread->parent(), nullptr);
    held->release = true;
    EXPECT_TRUE(thread->wait(5000));
    // Its finished signal deletes it on the GUI thread.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 2000);
}

#include "test_recording_windows.moc"

// The RGB export writes NAME.json beside NAME.rgb: a file at either name is
// asked about in one question naming both; No writes neither, Yes both.
TEST_F(Windows, RgbExportAsksAboutItsSettingsFileBesideTheFrames)
{
    QTemporaryDir dir;
    RecordPanel panel;
    Answers answers;
    RecordPanel::Prompts prompts = answers.prompts();
    QStringList questions;
    QList<bool> replies;
    prompts.question = [&](const QString&, const QString& text) {
        questions << text;
        return replies.isEmpty() ? false : replies.takeFirst();
    };
    panel.setPrompts(prompts);
    doc().setFrames({frame(0, {universe(1, QByteArray(510, 'a'))})});
    const QString rgb = dir.filePath(QStringLiteral("Show.rgb"));
    const QString json = dir.filePath(QStringLiteral("Show.json"));
    const QByteArray schedule = "{\"schedule\": [\"the user's own\"]}";
    const QByteArray oldFrames = "old frames";
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    };
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    const struct
    {
        const char* name;
        bool framesThere;
        bool settingsThere;
        bool reply;
    } cases[] = {
        {"settings file there, No", false, true, false},
        {"both there, No", true, true, false},
        {"frames there, No", true, false, false},
        {"settings file there, Yes", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(rgb);
        QFile::remove(json);
        if (c.framesThere) {
            ASSERT_TRUE(write(rgb, oldFrames));
        }
        if (c.settingsThere) {
            ASSERT_TRUE(write(json, schedule));
        }
        questions.clear();
        replies = {c.reply};
        answers.ints = {0, 1, 40};
        answers.items = QStringList{QStringLiteral("RGB")};
        answers.files = QStringList{dir.filePath(QStringLiteral("Show"))};
        button(panel, "btnRecordExportRgb")->click();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions.first().contains(QDir::toNativeSeparators(rgb))) << questions.first().toStdString();
        EXPECT_TRUE(questions.first().contains(QDir::toNativeSeparators(json))) << questions.first().toStdString();
        if (!c.reply) {
            EXPECT_EQ(read(rgb), c.framesThere ? oldFrames : QByteArray("<absent>"));
            EXPECT_EQ(read(json), c.settingsThere ? schedule : QByteArray("<absent>"));
        } else {
            EXPECT_EQ(read(rgb).size(), 510);
            EXPECT_EQ(QJsonDocument::fromJson(read(json)).object().value("fps").toInt(), 40);
        }
    }
    // Nothing at either name: no question.
    QFile::remove(rgb);
    QFile::remove(json);
    questions.clear();
    answers.ints = {0, 1, 40};
    answers.items = QStringList{QStringLiteral("RGB")};
    answers.files = QStringList{rgb};
    button(panel, "btnRecordExportRgb")->click();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(read(rgb).size(), 510);
}
