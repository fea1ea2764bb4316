#pragma once

#include <QDialog>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// One local network interface as the dialog sees it (the parts of
// QNetworkInterface it uses, so tests can describe a machine).
struct NetworkInterfaceDescription
{
    struct Address
    {
        QHostAddress ip;
        QHostAddress broadcast;
        int prefixLength = 0;
    };
    QString humanName;
    QString name;
    bool valid = true;
    bool up = true;
    bool running = true;
    bool loopback = false;
    QList<Address> addresses;
};

// One selectable address: "%1 — %2 /%3  broadcast %4".
struct NetworkInterfaceEntry
{
    QString label;
    QString address;
};

QList<NetworkInterfaceDescription> systemNetworkInterfaces();
// Valid, up and running non-loopback interfaces, their non-loopback IPv4
// addresses, in the system's order.
QList<NetworkInterfaceEntry> networkInterfaceEntries(const QList<NetworkInterfaceDescription>& interfaces);

// Chooses the local IPv4 addresses the program sends from: any number for
// controller UDP traffic, one (or the system default) for the AI features.
// OK stores the choice (network bind settings) and signals
// bindSettingsChanged, on which the network object re-binds its sockets.
class NetworkConfigDialog : public QDialog
{
    Q_OBJECT

public:
    using InterfaceSource = std::function<QList<NetworkInterfaceDescription>()>;

    explicit NetworkConfigDialog(QWidget* parent = nullptr);
    // The interfaces from source (tests); empty = the system's.
    NetworkConfigDialog(InterfaceSource source, QWidget* parent);

    QListWidget* interfaceList() const { return m_list; }
    QComboBox* aiCombo() const { return m_aiCombo; }
    QPushButton* refreshButton() const { return m_refresh; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

signals:
    void bindSettingsChanged();

public slots:
    void refillInterfaces();
    void onAcceptClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslateUi();
    void applyThemeStyle();
    void fillUdpInterfaceList(const QList<NetworkInterfaceEntry>& entries, const QStringList& stored);
    void fillAiInterfaceCombo(const QList<NetworkInterfaceEntry>& entries, const QString& stored);

    InterfaceSource m_source;
    QLabel* m_intro = nullptr;
    QGroupBox* m_udpGroup = nullptr;
    QLabel* m_udpSubtitle = nullptr;
    QGroupBox* m_aiGroup = nullptr;
    QLabel* m_aiSubtitle = nullptr;
    QLabel* m_aiHint = nullptr;
    QListWidget* m_list = nullptr;
    QComboBox* m_aiCombo = nullptr;
    QPushButton* m_refresh = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
