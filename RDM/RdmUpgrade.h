#pragma once

#include "FirmwareCatalogue.h"
#include "FirmwareTransferSession.h"
#include "FwxPackage.h"

#include <QHash>
#include <QMainWindow>

#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class FileDownloadWorker;

// The form of the firmware upgrade window.
struct Ui_RdmUpgrade
{
    QWidget* centralwidget = nullptr;
    QWidget* widget_5 = nullptr;
    QGridLayout* formGrid = nullptr;
    QLabel* label_IP = nullptr;
    QComboBox* comboBox_IP = nullptr;
    QPushButton* pushButton_SearchIp = nullptr;
    QLabel* label_FirmwareVersion = nullptr;
    QComboBox* comboBox_Version = nullptr;
    QPushButton* pushButton_Type = nullptr;
    QPushButton* pushButton_Download = nullptr;
    QLabel* label_LocalFile = nullptr;
    QLineEdit* lineEdit_LocalFile = nullptr;
    QPushButton* pushButton_Browse = nullptr;
    QPushButton* pushButton_LocalUpgrade = nullptr;
    QLabel* label_LocalInfoTitle = nullptr;
    QLabel* label_LocalInfo = nullptr;
    QProgressBar* progressBar_Download = nullptr;
    QLabel* label_Tip = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The firmware upgrade window: finds controllers, lists the firmware the
// update server offers for the selected one or takes a local package,
// checks it and runs the transfer session.
class RdmUpgrade : public QMainWindow, public FirmwareTransferSession::Host
{
    Q_OBJECT

public:
    explicit RdmUpgrade(QWidget* parent = nullptr);
    ~RdmUpgrade() override;

    void applyTheme();
    // Removes everything in dataRoot() + "/Controller".
    void clearControllerDirectory();
    static QString controllerDirectory();
    // One upgrade without a user against a controller on this machine;
    // refused outside simulator mode and for a target off loopback.
    bool runAutomationUpgrade(const QString& outputFolder, QString* result = nullptr);
    bool automationFindController(int waitMs);

    void startPackageParse(const QString& path, bool autoStart);
    bool matchCatalogueToController(bool reportErrors) override;

    // Host of the session.
    QString selectedControllerIp() const override;
    QString confirmedModelOfSelectedController() const override;
    QStringList selectedControllerMacs() const override;
    int upgradeState() const override { return state; }
    void setUpgradeState(int state, const QString& status) override;
    void showStatus(const QString& text, bool error) override;
    void resetProgressBar() override;
    void setProgressValue(int value) override;
    void markSelectedControllerBootMode(bool bootMode) override;
    void refreshModelLabels() override;
    bool confirmControllerModel(QString& model) override;
    bool confirmFlash(const QString& question) override;
    void sendDatagram(const QByteArray& datagram, const QString& ip) override;

    int selectedControllerIndex() const;
    QString advertisedModelOfSelectedController() const;
    void updateControlsEnabled();
    Ui_RdmUpgrade* form() const { return ui; }
    FirmwareTransferSession* session() const { return m_session; }
    int foundControllers() const { return foundControllerCount; }
    const QList<ControllerFirmwareEntry>& catalogue() const { return firmwareCatalogue; }
    void setCatalogue(const QList<ControllerFirmwareEntry>& entries) { firmwareCatalogue = entries; }
    // Test hooks: the answer to the flash confirmation, and the downloader.
    void setFlashConfirmation(std::function<bool(const QString&)> answer) { m_flashAnswer = std::move(answer); }
    void setDownloaderFactory(std::function<FileDownloadWorker*()> factory) { m_downloaderFactory = std::move(factory); }
    // The identity store the window reads and writes; empty: the default file.
    void setIdentityStorePath(const QString& path);

    static QString controllerItemLabel(const QString& ip, const QString& advertised, const QString& confirmed);
    static QString controllerToolTip(const QString& ip, const QString& advertised, const QString& confirmed, bool boot);

public slots:
    void on_pushButton_Type_clicked();
    void on_pushButton_Download_clicked();
    void on_pushButton_Browse_clicked();
    void on_pushButton_LocalUpgrade_clicked();
    void on_pushButton_SearchIp_clicked();
    void on_comboBox_Version_currentIndexChanged(int index);
    void onIpSelectionChanged();
    void onControllerUpgradeDeviceFound(const QString& senderIp, const QString& ip, const QString& model,
                                        const QString& mac);
    void onPackageParsed(const ParsedFwxPackage& package, bool autoStart, int flow);

protected:
    void changeEvent(QEvent* event) override;

private:
    void connectUpgradeSignals();
    // The address box as wide as its hint, the window as wide as its rows.
    void fitAddressHint();
    // States 1 to 3: a controller error ends the flow when the selected
    // controller sent it; true when the reply is dealt with here.
    bool endFlowOnControllerError(const QString& senderIp, int code);
    void sendControllerDiscovery();
    void onSearchTimeout();
    void fetchFirmwareCatalogue();
    void downloadServerFirmware(const ControllerFirmwareEntry& entry);
    void runDownload(const QUrl& url, const QString& path, std::function<void(bool, QString, QString)> done);
    void refreshLocalPackageInfo();
    QList<int> matchingCatalogueIndices(const QString& model) const;
    void logUpgrade(const QString& text) const;

    Ui_RdmUpgrade* ui = nullptr;
    FirmwareTransferSession* m_session = nullptr;
    int state = 0;
    // Each flow that may end in a package check gets a number; a result of
    // an ended flow starts nothing.
    int m_flow = 0;
    QList<ControllerFirmwareEntry> firmwareCatalogue;
    ParsedFwxPackage localPackage;
    bool searching = false;
    int foundControllerCount = 0;
    bool themeApplying = false;
    bool themePending = false;
    QTimer* searchTimer = nullptr;
    QString m_identityStore;
    QString m_pendingSha256;
    std::function<bool(const QString&)> m_flashAnswer;
    std::function<FileDownloadWorker*()> m_downloaderFactory;
};
