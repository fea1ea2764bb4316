#pragma once

// The effects panel: the effect catalogue and the other effect lists, the
// layer list of the live stack, the global brightness, the audio settings
// it saves with the project, and the link between the layer engine and the
// output: which layer stack is live (the default stack, a queue cell's stack
// or none), and what happens when a frame is finished (the frame sender is
// woken and the preview repaints).
//
// Stack switching. Only one stack of the panel is live at a time; switching
// stops and pauses the old stack before the new one starts. A switch waits
// for the old stack's frame in flight and processes events meanwhile, so a
// second switch can arrive during the first: it is refused and remembered,
// and runs from a zero-time timer when the first has ended.
//
// An emptied output. When the live output is left with no layer to show
// (its last layer closed, all removed, the output cleared, an empty stack
// made live), the controllers get one frame of zeros on every universe the
// sender was sending, then no frame until a stack writes colours again.
//
// Suspension. suspendRendering()/resumeRendering() nest; the outermost
// suspension pauses every stack of the panel and holds the output-suspend
// counter raised (no frame is requested or sent) until the matching resume.
//
// GUI thread only.

#include "EffectQueueModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CListWidget;
class CSliderSpinbox;
class CTabWidget;
class EffectSendManager;
class IEffect;
class LayerEditWatch;
class MapLayout;
class MapRender;
class MapRenderPreview;
class QJsonArray;
class QJsonObject;
class QLabel;
class QListWidget;
class QSlider;
class QToolBox;
class QXmlStreamReader;
class QXmlStreamWriter;
class UdpSendThread;
class effectSet;

class Effectsform : public QWidget, public IQueueRenderHost
{
    Q_OBJECT
public:
    // Creates the EffectSendManager (g_effectSendManager()) and builds the
    // catalogue from effectRegistry().
    explicit Effectsform(QWidget* parent = nullptr);
    // Stops the panel's stacks, deletes the default stack, the list
    // prototypes and the send manager.
    ~Effectsform() override;

    // ------------------------------------------------------------------
    // Effect lists
    // ------------------------------------------------------------------
    // Appends an item (cover, title, the effect as data) to list, the common
    // list when null; the list owns the effect. Null only logs.
    void AddIRender(IEffect* eft, CListWidget* list = nullptr);
    // The Vududo Zev presets of the plug-in that offers them.
    void RefreshVodovaVoziroList();

    // Lists later subsystems fill: each refresh deletes the old items'
    // effects, empties the list and runs the installed filler (nothing
    // without one).
    enum class FilledList { Video, Ai, Model3D, Shader };
    using ListFiller = std::function<void(Effectsform* panel, CListWidget* list)>;
    static void setListFiller(FilledList list, ListFiller filler);
    void RefreshVideoList();
    void RefreshAiEffectList();
    void RefreshModel3DAssetList();
    void RefreshShaderList();

    // Adds a copy of the prototype (with its common settings) as a layer of
    // the live stack (the default stack when none is live); what a
    // double-click on an effect item does. False when the stack refused it.
    bool addEffectToLiveStack(IEffect* prototype);

    // Every prototype an effect list holds (item data), in list order.
    static QList<IEffect*> effectPrototypesFromList(QListWidget* list);

    QToolBox* toolBox = nullptr;
    CListWidget* listWidget = nullptr;          // the catalogue ("listWidget")
    CListWidget* VideoWidget = nullptr;
    CListWidget* AiWidget = nullptr;
    CListWidget* Model3DWidget = nullptr;
    CListWidget* ShaderWidget = nullptr;
    CListWidget* VodovaVoziroWidget = nullptr;
    QListWidget* MagicWidget = nullptr;         // no magic list in this build
    QListWidget* layerStackList = nullptr;      // layers of the attached stack

    // ------------------------------------------------------------------
    // Layer stacks
    // ------------------------------------------------------------------
    // The default stack; null until ensureDefaultRender() created it.
    MapRender* MAP_REND = nullptr;
    // The stack setRender last made live (null after setRender(nullptr)).
    QPointer<MapRender> curRender;
    // The stack attachRenderView last attached (the recording reads it).
    QPointer<MapRender> activeRender;
    // The music timeline's stack; null when none.
    QPointer<MapRender> musicRender;
    // The preview (may be null).
    MapRenderPreview* CL_SW = nullptr;
    // The pixel map's size; a new queue stack is resized to it when all
    // three are above 0.
    int X = 0;
    int Y = 0;
    int Z = 0;

    MapRender* defaultRender();
    // Creates the default stack once, bound to the preview, the pixel map
    // and the send manager, and makes it the active output stack.
    MapRender* ensureDefaultRender();
    // Called once with the preview: stores it (also as g_showWindow() and
    // g_renderPreview()), creates the default stack and makes it live.
    void setCL_SW(MapRenderPreview* preview, QSlider* slider = nullptr);
    // Makes the stack the active output stack, shows it in the inspector
    // and follows its layer changes in the layer list.
    void attachRenderView(MapRender* stack);
    // Makes render the live stack (see the top of this file); null clears
    // the output. False when refused (a switch is in progress: the request
    // is remembered) or when the old stack did not become idle.
    bool setRender(MapRender* render);
    // The debounced switch of the queue: the same stack again within 150 ms
    // is merged; more than three requests within 500 ms show "Clicking too
    // fast"; during a switch the request runs later.
    void requestRenderSwitch(MapRender* render);
    // Waits, processing events, while a switch is in progress or waiting;
    // true when none is left.
    bool waitRenderSwitch(int timeoutMs);
    bool renderSwitchInProgress() const { return m_switchBusy || m_hasPending; }
    void suspendRendering();
    void resumeRendering();
    int suspendDepth() const { return m_suspendDepth; }
    // Forgets the switch state and the music stack and makes the default
    // stack live.
    void restoreDefaultRender();
    // Stores the music stack (null clears it) and shows it in the inspector.
    // Cleared with nothing else to show, the output goes dark.
    void setMusicRender(MapRender* render);
    // Sends the dark frame when the output has just been left empty (the
    // live stack gone or without layers, no timeline item on show, no hand
    // over or switch under way). Whoever put another picture on the wire
    // (the preview benchmark's restore) asks again when it is done.
    void darkenEmptiedOutput();
    // A stack with layers is composing to the wire: what it sends is the
    // rig's picture (a recording that ends hands the rig back to it).
    bool showsOnTheWire() const;
    // Held while one stack of the output gives way to the next in steps (the
    // music timeline stops the item on show before the next one starts):
    // the output is not counted as emptied before the last hold ends.
    class OutputHandOver
    {
    public:
        explicit OutputHandOver(Effectsform* panel);
        ~OutputHandOver();
        OutputHandOver(const OutputHandOver&) = delete;
        OutputHandOver& operator=(const OutputHandOver&) = delete;

    private:
        QPointer<Effectsform> m_panel;
    };

    // ------------------------------------------------------------------
    // Neighbours
    // ------------------------------------------------------------------
    void setInspector(effectSet* inspector);
    effectSet* inspector() const;
    // Becomes the queue's render host; the grid's currentActived is passed on.
    void setQueueTable(CTabWidget* table);
    // Follows the layout's matrix size.
    void setMapLayout(MapLayout* layout);
    // The frame sender woken per frame; null: udpSendThreadInstance().
    void setFrameSender(UdpSendThread* sender) { m_sender = sender; }
    // Milliseconds for the switch debounce; tests install their own.
    using Clock = std::function<qint64()>;
    void setSwitchClock(Clock clock);
    // Shows a short notice ("Clicking too fast"); by default a label on the
    // panel that hides itself.
    std::function<void(const QString& text)> showNotice;

    // ------------------------------------------------------------------
    // User edits of the layer stacks
    // ------------------------------------------------------------------
    // stackEdited goes out for every change a user makes to a layer stack
    // or an effect's settings (adding a layer from a list, and whatever is
    // done in the inspector, its menus and the layers' map dialogs); never
    // for a project read, playback or an effect's own animation, nor while
    // a hold is in place (self-test runs hold it for their whole run).
    // selfTest: the hold of a self-test run, during which the main window
    // marks no change of any kind.
    class EditReportHold
    {
    public:
        explicit EditReportHold(Effectsform* panel, bool selfTest = false);
        ~EditReportHold();
        EditReportHold(const EditReportHold&) = delete;
        EditReportHold& operator=(const EditReportHold&) = delete;

    private:
        QPointer<Effectsform> m_panel;
        bool m_selfTest;
    };
    bool editReportsHeld() const { return m_editHolds > 0; }
    bool selfTestRunning() const { return m_selfTestRuns > 0; }
    // Sends stackEdited(reason) unless reports are held.
    void reportStackEdit(const QString& reason);

    // ------------------------------------------------------------------
    // Global brightness
    // ------------------------------------------------------------------
    // Sets the global output brightness (0..255, clamped) and the control.
    void setGlobalBrightness(int value);
    int globalBrightness() const;
    CSliderSpinbox* globalBrightnessControl() const { return m_brightness; }

    // ------------------------------------------------------------------
    // Project file: the EffectForm section
    // ------------------------------------------------------------------
    // Writes the section at the writer's position: the audio settings, the
    // global brightness and the default stack's layers.
    void WriteInProp(QXmlStreamWriter* xml_writer);
    // Reads the section from the reader's position on (the reader may stand
    // on its start element). Absent elements leave their settings alone;
    // unknown ones are skipped (log line, text in notices). The default
    // stack's layers are replaced by those of the file. False only when the
    // XML broke off; what was read stays.
    bool ReadOutProp(QXmlStreamReader* xml_reader, QStringList* notices = nullptr);
    // What a project without the section holds: the audio settings' and the
    // global brightness's defaults and an empty default stack. A stack that
    // does not stop keeps its layers (log line, text in notices).
    void clearProjectSettings(QStringList* notices = nullptr);

    // The effects-panel self-test: lists, layers, blend modes, common FX and
    // every effect's parameter panel on a pixel map it builds itself,
    // optionally with output to controllers. Writes its JSON report (none
    // for an empty path); true when the run passed and the report was
    // written.
    bool runGuiSystemAutomation(const QString& reportPath, bool realExternal);

    // Preview regressions: deleting and re-placing the fixtures while a
    // layer plays leaves preview, layer and layout in agreement; the preview
    // follows a large layout, pans in its 2-D view and returns to 3-D. Each
    // writes its JSON report and returns true when nothing failed.
    bool runLayoutPreviewRegression(const QString& reportPath);
    bool runPreview2DRegression(const QString& reportPath);

    // The queue self-test: the fixture block, then the phases named in
    // "REVUDAZEDE_AUTOMATION_QUEUE_PHASES" over the queue grid; writes
    // "effects-queue-report.json" beside reportPath, then reportPath. True
    // when every phase passed and nothing failed.
    bool runQueueTableAutomation(const QString& reportPath, bool realExternal);
    // Fills every queue cell with clones of the list's effects, then
    // switches through the cells; the record gets the counts, steps and
    // "ok", failures go to failures under scope.
    bool automationFillAndSwitchQueue(QJsonArray* failures, const QString& scope, QListWidget* list,
                                      QJsonObject* record);
    // One heartbeat: the heartbeat file and a progress line when their
    // variables name files, and a log line; the sink hears it too.
    void automationQueueHeartbeat(const QString& stage);
    std::function<void(const QString& stage)> queueHeartbeatSink;
    // Performs count random user actions and returns how many succeeded.
    // Tests may put their own actions here.
    int automationRunRandomQueueActions(int count, QJsonArray* report);
    std::function<int(int count, QJsonArray* report)> randomQueueActions;
    // Puts the queue's fixture block back after a layout delete (the matrix
    // and fixture variables) and resizes the panel's and the grid's stacks
    // to it; writes its keys into record; true when it stands.
    bool automationRebuildFixtureLayout(QJsonObject* record);

    // IQueueRenderHost
    IQueueStack* liveStack() const override;
    void setLiveStack(IQueueStack* stack) override;
    void requestStackSwitch(IQueueStack* stack) override;
    void restoreDefaultStack() override;
    void forgetStack(IQueueStack* stack) override;
    // Drops a waiting switch to the stack (it is being stopped for good).
    void forgetRender(MapRender* render);

signals:
    // A queue cell was selected or filled.
    void currentActived();
    void globalBrightnessChanged(int value);
    // A switch has ended; the live stack (null: none).
    void renderSwitched(MapRender* render);
    // The user changed a layer stack; reason names the kind of change
    // ("layer-add", "layer-remove", "layer-order", "layer-blend", ...).
    void stackEdited(const QString& reason);

public slots:
    // EffectSendManager::FinishedRend.
    void onFrameFinished();
    void retranslateUi();

private:
    void buildUi();
    void buildCatalogue();
    void clearList(QListWidget* list);
    void refreshFilledList(FilledList kind, CListWidget* list);
    void refreshLayerList();
    void onMatrixSizeChanged(int x, int y, int z);
    void schedulePendingSwitch();
    void runPendingSwitch();
    void pauseStack(MapRender* stack);
    bool outputGoesToTheWire() const;
    bool outputHasLayers() const;
    IQueueStack* queueStackOf(MapRender* render) const;
    QList<MapRender*> queueStacks() const;
    bool readDefaultStack(QXmlStreamReader* r, QStringList* notices);
    void showSwitchNotice(const QString& text);

    EffectSendManager* m_manager = nullptr;
    QPointer<effectSet> m_inspector;
    QPointer<CTabWidget> m_queue;
    QPointer<MapLayout> m_layout;
    UdpSendThread* m_sender = nullptr;
    CSliderSpinbox* m_brightness = nullptr;
    QLabel* m_brightnessLabel = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QSlider* m_previewSlider = nullptr;

    // Switching.
    bool m_switchBusy = false;
    bool m_hasPending = false;
    QPointer<MapRender> m_pendingRender;
    bool m_pendingIsNull = false;
    bool m_pendingTimerArmed = false;
    Clock m_clock;
    bool m_lastRequestValid = false;
    QPointer<MapRender> m_lastRequest;
    bool m_lastRequestNull = false;
    qint64 m_lastRequestMs = 0;
    qint64 m_clickWindowStart = 0;
    int m_clickCount = 0;

    // User edits.
    bool isInInspector(QObject* object) const;
    LayerEditWatch* m_editWatch = nullptr;
    int m_editHolds = 0;
    int m_selfTestRuns = 0;

    // The dark frame is with the sender (which keeps it until it has left)
    // and no stack with layers has written colours since
    // (outputFramesWritten() still at m_darkAtFrame): no frame is asked for.
    // Nothing was sent before the first frame, so the output starts dark.
    bool m_outputDark = true;
    quint64 m_darkAtFrame = 0;

    // Suspension.
    int m_suspendDepth = 0;
    QPointer<MapRender> m_suspendedRender;
    QPointer<MapRender> m_suspendedMusic; // the timeline's item on show when suspended
    bool m_outputSuspended = false;

    // Hand-overs in progress (OutputHandOver).
    int m_handOvers = 0;
    // A music stack has shown on the preview since the panel's output was
    // cleared.
    bool m_musicOnPreview = false;
};

// The process-wide effects panel; null until the main window creates it.
Effectsform*& g_effectsform();
// The preview the panel was given (setCL_SW); null before.
MapRenderPreview*& g_showWindow();
