#pragma once

#include "ControllerReply.h"

#include <QComboBox>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QToolButton>

class QButtonGroup;
class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTimer;
class ClockTimer;
class TimerClock;
class QVBoxLayout;
class QRegExpValidator;
class RdmSdModePage;

// A combo box that re-emits its index change with the row it belongs to.
class CustomComblBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CustomComblBox(int count, QWidget* parent = nullptr);
    int count;
signals:
    void currentIndexChanged(int index, int count);
private slots:
    void CurrentIndexChanged(int index);
};

// A spin box that re-emits its value change with the row it belongs to.
class CustomSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit CustomSpinBox(int count, QWidget* parent = nullptr);
    int count;
signals:
    void CustomValueChanged(int index, int count);
private slots:
    void CustomValueChanged(int value);
};

// A tool button that re-emits its click with its row and port.
class CustomToolButton : public QToolButton
{
    Q_OBJECT
public:
    CustomToolButton(int count, int port, QWidget* parent = nullptr);
    int count;
    int port;
signals:
    void CustomClicked(int count, int port);
private slots:
    void CustomClicked();
};

// The wheel over a run-mode combo steps only between the modes a user may
// pick ("ArtNet" and "SDCard").
class RunModeComboFilter : public QObject
{
    Q_OBJECT
public:
    explicit RunModeComboFilter(QObject* parent) : QObject(parent) {}
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// One listed controller: its last reply, its list card and its detail page.
// The window's holder uses only `rows`.
class RDMDataList : public QObject
{
    Q_OBJECT
public:
    RDMDataList() = default;
    ~RDMDataList() override;

    int rowNumber = 0;
    int missedRefreshCount = 0;
    QString ipAddress;
    QString universesPerPortText, startUniverseText, portCountText, startDmxText;
    QString icTypeIdText, rgbOrderIdText, ledPixelIdText, discardPixelsText;
    QString deviceName, subnetMask, firmwareVersion, hardwareVersion;
    QString runModeText, playModeText, playEffectText, playSpeedText, brightnessText;
    QString capacityFirstText, capacitySecondText;
    QByteArray rawReply;
    QString identityKey;
    int portCount = 1;
    bool edited = false;
    bool editorHasFocus = false;
    bool applyingValues = false;
    bool hasControllerOptionTables = false;
    int universeOptionCount = 6;
    int ledPixelOptionCount = 4;
    // valuesSignature of the values the editors show: a record of the same
    // controller with these values is a repeat.
    QString appliedValuesSignature;
    // The card style last set (selection and colours), so that restyling
    // the list touches only the cards whose look changes.
    QString cardStyle;
    QList<int> icTypeIds;
    QStringList icTypeNames;
    QList<int> rgbOrderIds;
    QStringList rgbOrderNames;

    QListWidgetItem* listItem = nullptr;
    QPointer<QWidget> rowWidget;
    QPointer<QLabel> rowNumberLabel, rowNameLabel, rowIpLabel;
    QPointer<QWidget> detailPage;
    QPointer<QLabel> titleLabel;
    QPointer<QWidget> actionArea;
    QPointer<QLineEdit> nameEdit, versionEdit, capacityEdit, ipEdit, subnetEdit, portCountEdit, universeRangeEdit;
    QPointer<QComboBox> runModeCombo, icTypeCombo, rgbOrderCombo, playModeCombo;
    QPointer<CustomComblBox> universesPerPortCombo, ledPixelCombo;
    QPointer<CustomSpinBox> startUniverseSpin;
    QPointer<QSpinBox> startDmxSpin, discardPixelsSpin, playEffectSpin, playSpeedSpin, brightnessSpin;
    QPointer<CustomToolButton> okButton, factoryResetButton, rebootButton;
    QList<QPointer<QLabel>> captions;

    QList<RDMDataList*> rows;
};

// The form of the settings window.
struct Ui_RDM
{
    QWidget* centralwidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* widget_18 = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QWidget* widget_DeviceListHeader = nullptr;
    QHBoxLayout* horizontalLayout_DeviceListHeader = nullptr;
    QLabel* label_DeviceNoHeader = nullptr;
    QLabel* label_DeviceNameHeader = nullptr;
    QLabel* label_DeviceIpHeader = nullptr;
    QListWidget* listWidget_RDM = nullptr;
    QPushButton* pushButton_RefreshList = nullptr;
    QStackedWidget* stackedWidget_RDMDetail = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The controller settings window: lists the controllers that answer the
// settings discovery, shows and edits their settings, writes them back,
// resets and reboots them, and drives SD playback (page 1).
class RDM : public QMainWindow
{
    Q_OBJECT

public:
    explicit RDM(QWidget* parent = nullptr);
    ~RDM() override;

    // Whether the published window takes refresh batches now.
    static bool IsRefreshAccepted();
    static RDM* publishedInstance();
    static QStringList ListedDeviceIps();
    static bool LookupDeviceUniverses(const QString& ip, int* universeCount, bool* fourChannel);

    // Text forms and values signature of a record.
    static QString formatCapacity(int a, int b);
    static QString formatUniverseOption(int n);
    static QString formatLedPixelOption(int n);
    static QString valuesSignature(const RDMDC& record);
    static QString rowSignature(const RDMDataList* row);
    static QString recordSignature(const RDMDC& record);
    // The combo code written for a combo: its item data when above 0, else
    // index + 1; 1 without a combo.
    static int runModeValue(const QComboBox* combo);
    static const QStringList& builtinIcTypeNames();
    static const QStringList& builtinRgbOrderNames();

    // The opening sequence of the main window.
    void openWindow();
    void ApplyTheme();

    // Read access for the program and its tests.
    Ui_RDM* form() const { return ui; }
    const QList<RDMDataList*>& rows() const;
    ClockTimer* autoRefreshTimerObject() const { return autoRefreshTimer; }
    ClockTimer* rediscoveryTimerObject() const { return rediscoveryTimer; }
    // The clock of the refresh and rediscovery timers, the save repeat and
    // the first rediscovery delay (null: the event loop's). A given clock
    // must outlive the window.
    void setTimerClock(TimerClock* clock);
    int commandStateValue() const { return commandState; }
    bool isAwaitingTarget() const { return awaitingTarget; }
    QString awaitedOldIp() const { return targetOldIp; }
    QString awaitedNewIp() const { return targetNewIp; }
    int rediscoveryAttempts() const { return rediscoveryAttemptsLeft; }
    int unansweredRefreshes() const { return unansweredRefreshCount; }
    QWidget* emptyOverlay() const { return emptyListOverlay; }
    QWidget* emptyDetail() const { return emptyDetailPage; }
    QLabel* emptyOverlayTitle() const { return emptyListTitleLabel; }
    QLabel* emptyOverlayHint() const { return emptyListHintLabel; }
    RdmSdModePage* sdPage() const { return sdModePage; }
    QStackedWidget* rightStack() const { return rightPageStack; }
    QPushButton* configButton() const { return configPageButton; }
    QPushButton* sdButton() const { return sdPageButton; }
    RDMDataList* currentRowData() const;
    // The file the open trace goes to: logFolder() + "/rdm-open-trace.txt".
    static QString openTracePath();
    // Test hook: a message box about to be shown is reported here instead
    // (title, text); a question is answered with the returned value.
    void setMessageHook(std::function<bool(const QString&, const QString&)> hook) { messageHook = std::move(hook); }

signals:
    void closeEvent();

public slots:
    void RefreshRDMData(const QString& senderIp, RDMDC Rdm);

private slots:
    void AddRDMDataShow(RDMDC Rdm);
    void NewPixelCurrentIndexChanged(int index, int count);
    void NewUniverse_valueChanged(int index, int count);
    void NewLedPixel_currentIndexChanged(int index, int count);
    void UpdateAcknowledge(int count);
    void RequestFactoryReset(int count);
    void RequestControllerReboot(int count);
    void HandleRdmStateChanged(const QString& senderIp, int code);
    void RdmAutoRefresh();
    void RefreshDeviceList();
    void LanguageChange(int Langu);
    void HandleDeviceSelectionChanged(int row);
    void HandleRightPageChanged(int pageIndex);
    void HandleSdPlaybackApplied(int playFile, int speed, int brightness);

public:
    void RequestUpdateAcknowledge(int count, int type, int a, int b, int c);
    void resetDeviceList(bool rediscover, bool resumeAutoRefresh);
    void appendOpenTrace(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Rows (building, refreshing, editors).
    int nextRowNumber();
    void buildDeviceRow(const RDMDC& record, int position);
    void refreshDeviceRow(RDMDataList* row, const RDMDC& record, bool forced);
    void applyRecordToRow(RDMDataList* row, const RDMDC& record);
    void applyOptionTables(RDMDataList* row, const RDMDC& record, bool always);
    void applyRecordToEditors(RDMDataList* row, const RDMDC& record);
    void applyUniverseConstraints(RDMDataList* row);
    void updateUniverseRange(RDMDataList* row);
    void watchRowEditors(RDMDataList* row);
    void markRowEdited(RDMDataList* row);
    void mountRowButtons(RDMDataList* row);
    void styleListItem(QListWidgetItem* item, bool even);
    void styleDeviceRow(RDMDataList* row, bool selected);
    void applyRowTheme(RDMDataList* row);
    void restyleDeviceRows();
    void restylePageButtons();
    QList<QWidget*> rowEditors(const RDMDataList* row) const;
    RDMDataList* rowForObject(QObject* object) const;
    bool validRowIndex(int count) const;
    void discardAllRows();

    // Merge.
    bool prefilterBatch(RDMDC& batch);
    bool rowMatchesTarget(const RDMDataList* row) const;
    bool recordMatchesTarget(const RDMDC& record) const;
    bool refreshMatchesTarget(const RDMDC& batch) const;
    void clearDeviceViews();
    void scheduleAutoRefreshResume();
    void showEmptyListState();
    void hideEmptyListState();

    // Window.
    void buildRightPanel();
    void syncSdModePage();
    void applyLanguageTexts();
    void ensureEmptyListOverlay();
    void layoutEmptyListOverlay();

    // Commands.
    void clearPendingCommand();
    void beginAwaitRediscovery(int kind, int rowNumber, const QString& oldIp, const QString& newIp,
                               const QString& signature, int delayMs, int attempts);
    void finishPendingCommand(bool restartAutoRefresh, bool keepTarget);
    void pollRediscovery();
    void showNotRediscoveredNotice();
    void showInformation(const QString& title, const QString& text);
    bool askQuestion(const QString& title, const QString& text);

    TimerClock* m_clock = nullptr;
    ClockTimer* autoRefreshTimer = nullptr;
    Ui_RDM* ui = nullptr;
    int unansweredRefreshCount = 0;
    int currentRowNumber = 0;
    QList<int> issuedRowNumbers;
    RDMDataList* dataList = nullptr;
    QWidget* emptyListOverlay = nullptr;
    QLabel* emptyListTitleLabel = nullptr;
    QLabel* emptyListHintLabel = nullptr;
    QWidget* emptyDetailPage = nullptr;
    QLabel* emptyDetailTitleLabel = nullptr;
    QLabel* emptyDetailHintLabel = nullptr;
    QWidget* rightPanelHost = nullptr;
    QWidget* pageSwitchBar = nullptr;
    QPushButton* configPageButton = nullptr;
    QPushButton* sdPageButton = nullptr;
    QButtonGroup* pageButtonGroup = nullptr;
    QStackedWidget* rightPageStack = nullptr;
    RdmSdModePage* sdModePage = nullptr;
    QRegExpValidator* ipValidator = nullptr;
    bool themeApplying = false;
    bool themePending = false;
    bool resetting = false;
    bool autoRefreshResumeQueued = false;
    bool autoRefreshWanted = false;
    int lastWriteKind = 0;
    ClockTimer* rediscoveryTimer = nullptr;
    int commandState = 0;
    int targetKind = 0;
    int rediscoveryAttemptsLeft = 0;
    int targetRowNumber = -1;
    QString targetOldIp;
    QString targetNewIp;
    QString targetSignature;
    bool awaitingTarget = false;
    bool rediscoveryStartPending = false;
    std::function<bool(const QString&, const QString&)> messageHook;
};

// Installs the "core.rdm" window factory: one settings window per process.
void installRdmFeature();
