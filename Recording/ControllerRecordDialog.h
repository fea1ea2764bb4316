#pragma once

#include "ControllerReply.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

// Starts and stops recording on the controllers themselves: finds them with
// the settings discovery, lists them, and sends the ASCII record command
// with a record file 1..32 per controller. The controllers' ASCII replies
// show in the status line.
class ControllerRecordDialog : public QDialog
{
    Q_OBJECT

public:
    struct DeviceEntry
    {
        QString key;
        QString name;
        QString ip;
        QByteArray rawReply;
        int slot = 1;
        bool recording = false;
    };

    explicit ControllerRecordDialog(QWidget* parent = nullptr);

    void applyTheme();
    void retranslateUi();
    bool runAutomationSelfTest(QString* report);

    // The merge of one settings record into the list (public for tests).
    void mergeDiscoveredDevice(const RDMDC& record);
    void setDeviceRecording(int row, bool start);

    const QList<DeviceEntry>& devices() const { return m_devices; }
    QTableWidget* deviceTable() const { return m_table; }
    QSpinBox* slotSpin() const { return m_slotSpin; }
    QPushButton* recordModeButton() const { return m_recordButton; }
    QPushButton* searchButton() const { return m_searchButton; }
    QLabel* statusLabel() const { return m_status; }
    bool statusIsError() const { return m_statusIsError; }
    bool isSearching() const { return m_searching; }

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void startDeviceSearch();
    void finishDeviceSearch();
    void handleDiscoverySnapshot(RDMDC rdmSnapshot);
    void handleSelectionChanged();
    void decrementSlot();
    void incrementSlot();
    void handleSlotValueChanged(int value);
    void toggleSelectedRecording();
    void recordAllDevices();
    void stopAllDevices();
    void handleAsciiRecordReply(QString senderIp, bool ok);

private:
    void buildWindow();
    void setStatus(const QString& text, bool isError);
    // A fixed text by its English source, so a language switch shows it anew.
    void setStatus(const char* source, bool isError);
    void updateControls();
    void rebuildDeviceTable();
    void restoreSelection();
    int currentRow() const;
    QString foundText() const;
    void sendToAll(bool start);

    QList<DeviceEntry> m_devices;
    bool m_themeGuard = false;
    QString m_preferredDeviceKey;
    bool m_searching = false;
    bool m_statusIsError = false;
    const char* m_statusSource = nullptr; // the status shown, when a fixed text
    bool m_lastRecordReplyOk = false;
    QTimer* m_searchTimer = nullptr;

    QLabel* m_caption = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_searchButton = nullptr;
    QLabel* m_slotLabel = nullptr;
    QPushButton* m_minus = nullptr;
    QSpinBox* m_slotSpin = nullptr;
    QPushButton* m_plus = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_recordAll = nullptr;
    QPushButton* m_stopAll = nullptr;
    QLabel* m_status = nullptr;
};
