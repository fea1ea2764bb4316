#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QTimer;
class UdpSendThread;

// A small tool window that shows the 512 channel values of one output
// universe as they were last sent, as a 32 x 16 table of hexadecimal values
// refreshed at 1, 10 or 50 Hz. The frame sender posts every sent universe
// of the chosen number to it (queued, on the GUI thread); it keeps at most
// one frame per 100 ms and shows the latest on the next tick.
class DmxViewInformation : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kRows = 32;
    static constexpr int kColumns = 16;
    static constexpr int kAcceptIntervalMs = 100;

    // Attaches to the process-wide frame sender.
    explicit DmxViewInformation(QWidget* parent = nullptr);
    // Attaches to the given sender (null: none); clockMs replaces the
    // acceptance clock (monotonic milliseconds).
    DmxViewInformation(UdpSendThread* sender, std::function<qint64()> clockMs, QWidget* parent = nullptr);
    ~DmxViewInformation() override;

    void resetChannelTable();
    void applyThemeStyle();

    // The text of a cell (tests and the self-test runs).
    QString cellText(int row, int column) const;
    int selectedUniverse() const { return m_selectedUniverse; }
    bool refreshStopped() const { return m_refreshStopped; }
    int refreshIntervalMs() const { return m_refreshIntervalMs; }
    QByteArray heldFrame() const { return m_heldFrame; }
    QSpinBox* universeBox() const { return m_spinBox; }
    QPushButton* startStopButton() const { return m_pushButton; }
    QPushButton* rate1HzButton() const { return m_rate1; }
    QPushButton* rate10HzButton() const { return m_rate10; }
    QPushButton* rate50HzButton() const { return m_rate50; }
    QTimer* refreshTimer() const { return m_refreshTimer; }
    // Opens as the main window's menu does: theme, show, cleared table,
    // refreshing started.
    void openFromMenu();

public slots:
    void on_spinBox_valueChanged(int value);
    void LanguageChange(int language);
    void handleTimeout();
    void on_pushButton_RefreshRate1Hz_clicked();
    void on_pushButton_RefreshRate10Hz_clicked();
    void on_pushButton_RefreshRate50Hz_clicked();
    void on_pushButton_clicked();
    void enqueueFrame(QByteArray data, int universe);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void setRate(int intervalMs, QPushButton* chosen);
    void attachToSender();
    void updateStartStopText();
    qint64 nowMs() const;

    QPointer<UdpSendThread> m_sender;
    std::function<qint64()> m_clockMs;
    QElapsedTimer m_realClock;

    QStandardItemModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_label = nullptr;
    QWidget* m_bar = nullptr;
    QWidget* m_frame = nullptr;
    QSpinBox* m_spinBox = nullptr;
    QPushButton* m_pushButton = nullptr;
    QPushButton* m_rate1 = nullptr;
    QPushButton* m_rate10 = nullptr;
    QPushButton* m_rate50 = nullptr;
    QTimer* m_refreshTimer = nullptr;

    bool m_refreshStopped = true;
    int m_selectedUniverse = 1;
    int m_refreshIntervalMs = 1000;
    QByteArray m_heldFrame;
    int m_heldUniverse = 1;
    qint64 m_lastAcceptMs = -1;
    bool m_themeRefreshQueued = false;
    bool m_themeApplying = false;
};

// The process-wide viewer; null until the main window stores the one it made.
DmxViewInformation*& dmxViewInformation();
