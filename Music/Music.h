#pragma once

// The music timeline editor: 50 tracks of effect items played in step with
// a music file, its chart, effect grid and file format.

#include "KeptLayerRun.h"
#include "MusicWave.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QPair>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <limits>

class CItemLabel;
class CtabWidget;
class CustomBars;
class CustomLabelMusic;
class CustomTabWidget;
class EffectPalyThread;
class MapRender;
class QCPGraph;
class QTimer;
struct MusicEffectItem;
class QXmlStreamWriter;
class Ui_Music;

class Music : public QMainWindow
{
    Q_OBJECT
public:
    explicit Music(QWidget* parent = nullptr);
    ~Music() override;

    Ui_Music* ui;
    CustomLabelMusic* musicLabel = nullptr;
    QMediaPlayer* player = nullptr;
    QString musicPath;
    QString pcmPath;
    bool userStopped = true;
    qint64 position = 0;
    qint64 duration = 0;
    bool reuseDecodedData = false;
    bool resumeAfterLoad = false;
    EffectPalyThread* playThread = nullptr;
    CtabWidget* trackTabs = nullptr;
    CustomTabWidget* effectGrid = nullptr;
    QCPGraph* waveGraph = nullptr;
    QList<CustomBars*>* effectBars;
    bool volumeSyncing = false;
    bool volumeValueMode = false;
    bool scrollSyncing = false;
    bool constructed = false;
    bool themeApplying = false;
    bool themePending = false;
    bool designerStylesCleared = false;
    // The last MP3 decode.
    musicwave::Format decodedFormat;

    // Tracks and items.
    void ResetTrackTabs();
    void AddEffectItem(MapRender* dropped);
    void DeleteSelectedBar();
    void ClearAllTracks(bool stopPanelOutput = true);
    // A project open replaces the whole show: the timeline stops and lets go
    // of the panel before the panel is emptied, so no item of the old show
    // reaches the wire after the open's dark frame.
    void StopTimelineForOpen();
    void SetTrackVolume(int track, int volume);
    void RebuildTrackBars(int track);
    // The bars' shades from the theme in force (at a rebuild and a theme
    // switch), each one its item number reads on.
    void colourTrackBars();
    void ShowTotalTime(int ms);
    int currentTrack() const;
    // stackedShow's steps; preview false leaves the panel's output alone and
    // starts nothing (a project open).
    void showTrack(int index, bool preview);
    // The accent or muted title colour of a tab, by whether its track has items.
    void colourTrackTab(int track);

    // Audio files.
    void MusicFileDataRead(QString path);
    bool ReadAudioFileData(QString path);
    bool DisposeMP3FileData(QString path);
    bool ProcessingWaveform(QString path, int bitsPerSample, int unused);
    void OnMusicDataLoaded();

    // Transport.
    void RestartMusic();
    void ResetPlayback();
    void ApplyRenderState(int Type, int Value, int index, int count);
    // Items whose layers stay built around the play position: the playing
    // item and the next ones it builds ahead (kBuiltAhead). Every other
    // built item goes back to its kept form after a start, so a show played
    // through holds a few items' layers, however long it is.
    static constexpr int kBuiltAhead = 1;
    // How often an item the user holds beyond the window is looked at again.
    static constexpr int kHoldPollMs = 200;
    // Built items outside the window that may wait for their release while
    // builds go first.
    static constexpr int kMostBuiltOutside = 3;
    // The longest rest between two steps of the timeline's work (a frame).
    static constexpr int kMostStepRestMs = 25;
    // How long one step goes on with further pieces of work (a layer built,
    // written out or freed each) before the frames get the window thread.
    static constexpr int kStepSliceMs = 10;
    // Items whose layers are built now (all tracks).
    int builtItemCount() const;
    // Nothing left to build or release now (tests wait for it); items the
    // user holds may still wait beyond the window.
    bool timelineSettled() const;
    // Starts the timeline thread asked for that were never shown: overtaken
    // by a later item before their build completed, or left when the play
    // ended (since the window was made).
    int skippedStarts() const { return m_skippedStarts; }
    void SyncGridSelection();
    // Where a left click at x puts the volume slider (w its width, max its
    // maximum, handleWidth the style's handle width).
    static int volumeClickValue(int x, int w, int max, int handleWidth);
    // The music's stop and play: player and the tile's idle flag together.
    void stopMusic();
    void playMusic();

    // Files.
    void WriteMusicEffect(QXmlStreamWriter* writer);
    // The section from the process-wide tracks; without a window (no
    // tracks) it is the empty section a fresh window writes.
    static void WriteMusicSection(QXmlStreamWriter* writer);
    // Whether the project's music section holds any track: only then does
    // opening it need the window. Reading stops at the section's end.
    static bool ProjectHasMusicTracks(const QString& path);
    bool WriteMusicEffectsFile(QString path, QString* error = nullptr);
    // fromProject: a project open, which stops the timeline, leaves the
    // panel's output alone and starts nothing; otherwise the window's own Open
    // (output cleared when previewing, track 0 shown and its preview started).
    // damaged: the XML broke off before the end (what came before was read).
    bool ReadMusicEffectsFile(const QString& path, bool fromProject = false, QStringList* notices = nullptr,
                              bool* damaged = nullptr);
    bool LoadMusicEffects(QString path, QStringList* notices = nullptr);

    // Theme.
    void ApplyThemeStyles();
    static QString TrackTabStyleSheet();
    static QString ScrollBarStyleSheet();
    static QString SliderStyleSheet();
    static QString WindowStyleSheetTemplate();

    // The grid from a list of (stack, title) pairs in queue order.
    void fillEffectGrid(const QList<QPair<MapRender*, QString>>& stacks);

    // Stops the timeline thread and joins it (at exit); false when it did
    // not end in time (it and the tracks are then never freed).
    bool shutdownPlayback(int timeoutMs = 3000);

    // Tests: dialog answers instead of the file dialogs; a message box
    // replacement for the user's failure notices.
    std::function<QString()> chooseMusicFile;
    std::function<QString()> chooseSaveFile;
    std::function<QString()> chooseOpenFile;
    // Where the window's file choosers open: the folder of the last file of
    // that kind picked (an audio file, a timeline file), else the user's
    // home folder.
    enum class Chooser { Audio, Timeline };
    QString chooserFolder(Chooser kind) const;
    static QString chooserKind(Chooser kind);
    std::function<void(const QString&)> tellUser;
    // The answer to a save over a file the window's Open read only in part.
    enum class PartlyReadAnswer { Overwrite, SaveAs, Cancel };
    // Tests: answers that question instead of the message box.
    std::function<PartlyReadAnswer(const QString&)> askOverwritePartlyRead;
    // Tests: the preview wait (100 ms) can be shortened.
    int settleMs = 100;
    // Benchmarks: the slice of a step of the timeline's work (0: one piece
    // a step) can be changed to compare the pacing.
    int stepSliceMs = kStepSliceMs;

signals:
    void Restart();
    void closeEvent();
    void updateFrequencySpectrum();
    void SinglePlaySignale(int index);
    void musicModified();
    // An item's layers started for the timeline thread's start of it,
    // lateMs after the thread emitted that start.
    void timelineItemStarted(int track, int item, qint64 lateMs);
    // A start of the timeline thread that is not shown (see skippedStarts).
    void timelineItemSkipped(int track, int item);

public slots:
    void on_pushButton_MultipleChoiceMusicFile_clicked();
    void MusicPlay();
    void MusicStop();
    void MusicStateChanged(QMediaPlayer::State state);
    void MusicpositionChanged(qint64 duration);
    void MusicdurationChanged(qint64 duration);
    void MusichandleError(QMediaPlayer::Error error);
    void horzScrollBarChanged(int value);
    void on_comboBox_currentIndexChanged(int index);
    void on_pushButton_clicked();
    void Refresh(int count);
    void LanguageChange(int);
    void stackedShow(int index);
    void on_spinBox_Volume_valueChanged(int value);
    void on_horizontalSlider_Volume_valueChanged(int value);
    void on_spinBox_2_valueChanged(int value);
    void on_spinBox_3_valueChanged(int value);
    void on_radioButton_Preview_clicked(bool checked);
    void RectBarUpdate();
    void on_pushButton_Save_clicked();
    void on_pushButton_Open_clicked();
    void on_pushButton_Clear_clicked();
    void tableChanged();
    void MusicPreviewStop();
    void MusicPreviewStart();
    void RestartEffect();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Processes events for settleMs (at most 50 ms per call).
    void settle();
    // Pauses playing music (resumed after the load), clears the waveform.
    void beginAudioLoad();
    void setPlotMusicPath(const QString& path);
    void notify(const QString& text);
    PartlyReadAnswer askBeforeOverwritingPartlyRead(const QString& path);
    // Files the window's own Open read only in part (canonical paths): a
    // save over one asks first, as what was not read would be lost.
    QSet<QString> m_partlyRead;
    // The timeline's work beside the starts, one short step at a time so
    // the frames go on in between: builds the item due (one layer a step)
    // and starts it when complete, builds the next item ahead, writes a
    // built item outside the window around the play position back to its
    // kept form (one layer a step), frees the layers of a stack put aside
    // (one a step). Nothing the user holds is freed
    // (user_hold::holds, and the item shown when a modal window or menu
    // appeared): it waits until they let go.
    void keepTimelineWindow();
    // One piece of that work; schedules the next step when more is due now.
    void timelinePiece();
    void scheduleTimelineStep(int delayMs = 0);
    // After a step, the next one waits for the output's next frame while
    // frames flow: it then runs while that frame renders, not in the moment
    // the frame needs the window thread; otherwise it rests as long as the
    // step took (at most kMostStepRestMs).
    void restAfterStep(qint64 tookMs);
    void onOutputFrame();
    struct TimelineRef
    {
        int track = -1;
        int item = -1;
        bool valid() const { return track >= 0; }
        bool operator==(const TimelineRef& o) const { return track == o.track && item == o.item; }
        bool operator!=(const TimelineRef& o) const { return !(*this == o); }
    };
    MusicEffectItem* itemAt(const TimelineRef& ref) const;
    // Starts the item's stack (the one shown before stops first) and makes
    // it the music render.
    void startShown(MapRender* render, const TimelineRef& ref, int value, quint64 seq, qint64 emittedAtMs);
    // Whether the play of the thread's start seq goes on: no stop of every
    // item said since, and its last start not the end of it.
    bool playGoesOn(quint64 seq) const;
    // Whether the thread's start seq may show now: its play goes on, no
    // later item was shown, and the latest start said is not ready to
    // show in its place.
    bool mayShow(quint64 seq) const;
    // After a stop of the thread: what an ended play had on show, or was
    // building to show, goes.
    void letGoOfEndedPlay();
    // The music plays to its end within a hand-over's time and then starts
    // the timeline again (real-time preview on, not stopped by the user).
    bool musicStartsAgainSoon() const;
    void stopShown();
    void stopStack(MapRender* render, int type, int value);
    // One build step of the item; true when its stack is complete.
    bool buildStepOf(const TimelineRef& ref);
    void abandonBuild();
    bool userHolds(MapRender* stack) const;
    // Notes the item shown when a modal window or popup appears (its code
    // may be a panel's without being parented to it); forgets them when
    // none is open.
    void noteModalHolds();
    // A stack taken out of the timeline while the user holds it: freed
    // once they let go.
    void putAside(MapRender* stack);
    void noteSkip(const TimelineRef& ref);
    // The item list is about to change under the timeline: the shown item
    // stops, a build in progress and a waiting start are dropped.
    void forgetTimelinePosition();
    // Frees an item's built stack now, or once the user lets go of it.
    void disposeStack(MapRender* stack);
    QFile m_mapFile;
    int m_playTrack = -1;
    int m_playItem = -1;
    QTimer* m_stepTimer = nullptr;
    bool m_stepAfterFrame = false;    // the next step waits for a frame
    QPointer<QObject> m_frameSource;  // the output whose frames it waits for
    QElapsedTimer m_sinceFrame; // since the output's last frame (invalid before one)
    // The timeline (re)starts while another show is out (a cell, its own
    // last item): that show's stop is not counted as emptying the output
    // until the first item is on show, the play stops, or none comes.
    void holdOutputForStart();
    void releaseOutputForStart();
    std::shared_ptr<void> m_startHandOver; // an Effectsform::OutputHandOver
    QTimer* m_startHandOverTimer = nullptr;
    TimelineRef m_shown;           // the item whose stack runs
    quint64 m_shownSeq = 0;        // the thread's start record it answered
    bool m_shownStopLater = false; // its time is over: it plays until a later item shows
    quint64 m_lastShownSeq = 0;    // the latest thread start shown
    quint64 m_handledSeq = 0;      // the latest thread start handled
    TimelineRef m_wanted;          // a start waiting for its build
    int m_wantedValue = 1;
    quint64 m_wantedSeq = 0;
    qint64 m_wantedAtMs = 0;
    TimelineRef m_building;        // the item built in steps
    bool m_buildingShows = false;  // started when complete (a start asked for it)
    quint64 m_buildingSeq = 0;
    qint64 m_buildingAtMs = 0;
    int m_buildingValue = 1;
    MapRender* m_partial = nullptr;
    int m_partialNext = 0;
    bool m_partialBelow = false;
    KeptLayerRun m_partialWritten; // its layers as built, for the item's print
    // An item going back to its kept form, a layer written out a step; its
    // stack is then put aside, where its layers are freed a step each.
    MusicEffectItem* m_releasing = nullptr;
    TimelineRef m_releasingRef;
    KeptLayerRun m_releaseWritten;
    QList<QPointer<MapRender>> m_asideStacks;
    QList<QPointer<MapRender>> m_modalPinned;
    QList<QPointer<QWidget>> m_modalsSeen;
    struct LoopHold
    {
        QPointer<MapRender> stack;
        int level = 0; // the event loop level it was held in
    };
    QList<LoopHold> m_loopHeld;
    int m_baseLoopLevel = std::numeric_limits<int>::max(); // where the timeline runs with no dialog open
    int m_skippedStarts = 0;
    int m_skipsUntold = 0;
    qint64 m_skipToldAtMs = 0;
    // A start or stop in progress (its stack may wait with events processed,
    // in which the window must not free that stack), and the window step.
    int m_renderStateDepth = 0;
    bool m_keepingWindow = false;
    bool playbackStopped = false;
    bool playbackLeaked = false;
};
