#pragma once

#include "ArtNetDevice.h"
#include "ControllerReply.h"
#include "DeviceOutputs.h"
#include "SacnPackets.h"

#include <QElapsedTimer>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTimer;
class QTreeView;
class ReplyDispatcher;
class SeekProgressStrip;

// Item data roles of the device lists.
constexpr int DeviceEnabledRole = Qt::UserRole + 1; // bool: the row is an active output
constexpr int DeviceSortRole = Qt::UserRole + 2;    // sort key

// The IPv4 value of a trimmed text, 0 when it is no IPv4 address.
quint32 ipv4SortValue(const QString& text);
// Columns 1 and 2 sort by the number, column 3 by the address value, the
// rest by the text.
void setDeviceSortKey(QStandardItem* item, int column, const QString& text);
// ip trimmed, a line feed, universe trimmed.
QString deviceUniverseKey(const QString& ip, const QString& universe);
// Comma-separated parts, trimmed, empty ones dropped.
QStringList splitUniverseList(const QString& text);
// Same name, count, universes, ip and mac (the local address is ignored).
bool sameArtNetDevice(const ArtNetDevice& a, const ArtNetDevice& b);

// Paints the cells of both device trees: active outputs on the darkened
// accent, selected rows on the accent with a bar at the left.
class DeviceTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~DeviceTreeDelegate() override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    struct Colours
    {
        QColor background;
        QColor text;
        bool bar = false;
    };
    // The colours of a cell in the current theme.
    static Colours coloursFor(bool enabled, bool selected, bool hover);
};

// The device manager window: the Art-Net controllers found by a search (one
// row per controller and universe), the sACN outputs entered by hand, the
// details of the selected controller, the frame interval, and the buttons
// that search, add, delete and start or stop output. It owns the single
// reader of controller replies (ReplyDispatcher), so it lives, shown or
// hidden, for the whole process.
//
// Every change of the output lists holds output first (pause flag and
// stopped sender) and starts the sender again when an output remains.
//
// GUI thread only.
class DeviceManager : public QMainWindow
{
    Q_OBJECT

public:
    struct Environment
    {
        // The outputs the window changes. With processWide set (the
        // default) the process-wide objects, creating the network object and
        // the sender; otherwise exactly what `outputs` holds (a null udp
        // means no network object: no search, no sockets).
        bool processWide = true;
        DeviceOutputContext outputs;
        // Monotonic milliseconds of the search clock; empty = a real clock.
        std::function<qint64()> clockMs;
        // Asks for new sACN outputs in place of the modal dialog; returns
        // true when accepted. Empty = SacnAddDialog::exec.
        std::function<bool(QWidget* parent, QList<SacnDevice>* devices)> askSacnDevices;
        // Reads an environment variable of the self-test runs; empty = the
        // process environment.
        std::function<QByteArray(const char*)> environment;
    };

    static constexpr int kSearchMs = 6000;
    static constexpr int kSecondPollMs = 3000;
    static constexpr int kSearchTickMs = 30;
    static constexpr int kRetryMergeMs = 150;
    // Discovery adds rows only while the Art-Net table holds fewer than this.
    // A row is one universe of one controller and the output sends 1024
    // universes, so twice that leaves room for re-addressed and spare
    // controllers while a flood of senders can no longer grow the table, the
    // project and its autosave without end.
    static constexpr int kMaxDiscoveredRows = 2048;
    static constexpr int kDefaultFrameIntervalMs = 33;

    explicit DeviceManager(QWidget* parent = nullptr);
    explicit DeviceManager(const Environment& environment, QWidget* parent = nullptr);
    ~DeviceManager() override;

    // --- theme and texts ---
    void applyThemeStyle();
    void applyLanguageTexts();
    void updateStartButtonText();
    void updateSeekButtonForTab();
    void updateDeviceCountLabel();
    void updateFpsHint();

    // --- lists (other parts of the program call these) ---
    void connectReceiveSockets();
    void startDeviceSearch();
    void finishDeviceSearch();
    void mergeDiscoveredDevices();
    // Shows exactly the holder's devices as Art-Net rows (duplicates
    // dropped). During a list update or a UI transition the replacement is
    // kept and applied by the merge timer.
    void replaceArtNetRows(ArtNetDevice& holder);
    void syncArtNetEnabledRoles();
    void rebuildSacnRows();
    void refreshSacnEnabledRoles();
    void addSacnDevices();
    void toggleSacnOutput();
    void deleteSacnDevices();
    void clearDeviceDetails();
    // Shows an interval set from outside (a loaded project) in the spin box
    // and the FPS hint without treating it as an edit.
    void showFrameInterval(int ms);

    // --- self-test hooks ---
    int deviceRowCount() const;
    int outputDeviceCount() const;
    bool selectAllDevices();
    // addTestDevice false: only controllers that answered count, as for a
    // step that must fail when none is there.
    bool automationWaitForDevice(int timeoutMs, bool addTestDevice = true);
    bool automationEnsureDevices(int count, int searchIntervalMs, int maxWaitMs, int* searchCount);

    // --- state, for the device section and tests ---
    QStandardItemModel* artNetItemModel() const { return m_artNetModel; }
    QStandardItemModel* sacnItemModel() const { return m_sacnModel; }
    QTreeView* artNetTree() const { return m_tree; }
    QTreeView* sacnTree() const { return m_treeSacn; }
    QTabWidget* tabWidget() const { return m_tabs; }
    QPushButton* seekButton() const { return m_seek; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* artSyncButton() const { return m_artSync; }
    QSpinBox* frameIntervalSpinBox() const { return m_spinFrameInterval; }
    QString startButtonState() const { return m_startButtonState; }
    bool searchActive() const { return m_searchActive; }
    int frameIntervalMs() const { return m_frameIntervalMs; }
    ReplyDispatcher* dispatcher() const { return m_dispatcher; }
    ArtNetDevice& pendingDiscoveredDevices();
    QTimer* discoveryMergeTimer() const;
    const DeviceOutputContext& outputContext() const { return m_outputs; }
    double searchProgress() const;
    bool searchProgressVisible() const;

public slots:
    void on_Seek_clicked();
    void on_pushButton_Start_clicked();
    void on_pushButton_Delete_clicked();
    void on_pushButton_ArtSync_toggled(bool checked);
    void slotSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void slotSacnSelectionChanged();
    void onDetailSelectionChanged();
    void onDetailFrameIntervalChanged(int ms);
    void LanguageChange(int language);
    void onTabChanged(int index);
    void onSearchTick();
    void Udpread();

signals:
    // Emitted whenever the window closes (it is only hidden).
    void closeEvent();
    // After every change of the output lists or of ArtSync.
    void deviceStateModified();

    // Controller replies, forwarded from the dispatcher; the sender first.
    // The two settings batches hold every controller of one receive pass;
    // their first argument names the sender only when all records share it,
    // each record names its own (RDMDC::senderIp).
    void SingalRefreshData(const QString& senderIp, RDMDC Rdm);
    void RdmDiscoveryDataReceived(const QString& senderIp, RDMDC Rdm);
    void RdmStateChanged(const QString& senderIp, int code);
    void ControllerUpgradeDeviceFound(const QString& senderIp, const QString& ip, const QString& model, const QString& mac);
    void ControllerUpgradeStartTransfer(const QString& senderIp, int family);
    void ControllerUpgradeContinueTransfer(const QString& senderIp, int family);
    void ControllerUpgradeJumpResult(const QString& senderIp, int code, int family);
    void ControllerUpgradeFinished(const QString& senderIp, int family);
    void ControllerUpgradeError(const QString& senderIp, int code, int family);
    void ControllerRecordReply(const QString& senderIp, int subCommand, int errorCode);
    void ControllerAsciiRecordReply(const QString& senderIp, bool ok);
    void ControllerAsciiSdPlayReply(const QString& senderIp, bool fileOk, bool fpsOk, bool lumOk);
    void SendFirstFrame(const QString& senderIp);
    void ContinueSend(const QString& senderIp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void forwardDispatcherSignals();
    void setupDeviceTreeSorting(QTreeView* tree, QStandardItemModel* model);
    void setArtNetHeaderLabels();
    void setSacnHeaderLabels();
    bool readArtNetRow(int row, ArtNetDevice* device) const;
    // The rows of rows that readArtNetRow reads, in that order.
    QList<ArtNetDevice> readableArtNetRows(const QList<int>& rows) const;
    void appendArtNetRow(const ArtNetDevice& device);
    // Shows what merges added: at most once per frame interval however
    // many merges come, so a flood of replies costs the window thread one
    // relayout of the list per interval at most.
    void scheduleArtNetViewRefresh();
    void refreshArtNetView();
    void setArtNetRowEnabled(int row, bool enabled);
    QList<int> selectedRows(QTreeView* tree) const;
    void startSelectedArtNetRows();
    void stopSelectedArtNetRows();
    void deleteArtNetStep();
    void positionSeekProgressStrip();
    void setSearchProgress(double progress);
    void applyPendingReplacement();
    qint64 nowMs() const;
    bool envFlag(const char* name) const;
    void pollStep();
    QList<ArtNetDevice> automationDevices(int count) const;

    Environment m_env;
    DeviceOutputContext m_outputs;
    ReplyDispatcher* m_dispatcher = nullptr;

    QStandardItemModel* m_artNetModel = nullptr;
    QStandardItemModel* m_sacnModel = nullptr;
    QTimer* m_searchTickTimer = nullptr;
    QTimer* m_artNetViewRefresh = nullptr; // single-shot, one frame interval
    qint64 m_searchStartedMs = -1;
    bool m_searchActive = false;
    bool m_searchMergePending = false; // a search the user started still has rows to merge
    bool m_secondPollSent = false;
    SeekProgressStrip* m_seekProgressStrip = nullptr;
    QString m_startButtonState = QStringLiteral("EnabledDevice");
    bool m_keepRowsOnDelete = false;
    bool m_listUpdateBusy = false;
    bool m_themeRefreshQueued = false;
    bool m_detailUpdating = false;
    int m_frameIntervalMs = kDefaultFrameIntervalMs;
    // A replacement of the Art-Net rows that had to wait.
    bool m_replacementPending = false;
    QList<ArtNetDevice> m_pendingReplacement;
    QElapsedTimer m_realClock;

    // Form.
    QWidget* m_central = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTreeView* m_tree = nullptr;
    QTreeView* m_treeSacn = nullptr;
    QLabel* m_labelSacnHint = nullptr;
    QWidget* m_detail = nullptr;
    QGroupBox* m_groupInfo = nullptr;
    QGroupBox* m_groupSettings = nullptr;
    QLabel* m_labelNameTitle = nullptr;
    QLabel* m_labelIpTitle = nullptr;
    QLabel* m_labelMacTitle = nullptr;
    QLabel* m_labelUniverseTitle = nullptr;
    QLabel* m_labelPortCountTitle = nullptr;
    QLabel* m_labelFrameIntervalTitle = nullptr;
    QLabel* m_labelDeviceCountTitle = nullptr;
    QLabel* m_labelDeviceName = nullptr;
    QLabel* m_labelDeviceIp = nullptr;
    QLabel* m_labelDeviceMac = nullptr;
    QLabel* m_labelDeviceUniverse = nullptr;
    QLabel* m_labelDevicePortCount = nullptr;
    QLabel* m_labelFpsHint = nullptr;
    QLabel* m_labelDeviceCount = nullptr;
    QSpinBox* m_spinFrameInterval = nullptr;
    QPushButton* m_seek = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_artSync = nullptr;
    QPushButton* m_start = nullptr;
};

// The process-wide device manager window; null until the main window stores
// the one the feature plug-in "core.devicemanager" made.
DeviceManager*& deviceManager();

// Installs the window factory of the feature plug-in "core.devicemanager": a
// new DeviceManager without a parent over the process-wide outputs.
void installDeviceManagerFeature();
