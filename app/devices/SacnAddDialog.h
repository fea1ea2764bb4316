#pragma once

#include "SacnPackets.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The modal dialog in which the operator adds sACN outputs: one per universe
// of a contiguous range, all from one local address, in multicast or unicast
// mode, with one priority. It changes no shared state; the device manager
// names the records and appends them.
//
// The output sends universes 1..1024 only (the rows of the DMX patch table),
// so a range that reaches above 1024 is refused with a message that says so.
class SacnAddDialog : public QDialog
{
    Q_OBJECT

public:
    // Where warnings go; tests record them instead of opening a box.
    using WarningSink = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    static constexpr int kMaxUniverse = 63999;
    static constexpr int kMaxOutputUniverse = 1024;

    explicit SacnAddDialog(QWidget* parent = nullptr);
    // Local addresses and the bind list given (tests); empty functions take
    // localIpv4Interfaces() and loadUdpBindIpv4().
    SacnAddDialog(QWidget* parent, const QStringList& localAddresses, const QString& bindAddress);

    QList<SacnDevice> devices() const { return m_result; }
    void setWarningSink(WarningSink sink) { m_warn = std::move(sink); }

    // The texts of the refusals, in the language in force.
    static QString limitText();
    static QString outputRangeText();
    static QString unicastText();
    static QString warningTitle();

    QComboBox* localAddressBox() const { return m_localIp; }
    QSpinBox* startUniverseBox() const { return m_start; }
    QSpinBox* countBox() const { return m_count; }
    QLabel* rangeLabel() const { return m_range; }
    QComboBox* modeBox() const { return m_mode; }
    QLineEdit* destinationField() const { return m_destination; }
    QSpinBox* priorityBox() const { return m_priority; }

public slots:
    void updateRangeLabel();
    void updateIpFieldState();
    void onAccept();

private:
    void build(const QStringList& localAddresses, const QString& bindAddress);
    void warn(const QString& text);

    QComboBox* m_localIp = nullptr;
    QSpinBox* m_start = nullptr;
    QSpinBox* m_count = nullptr;
    QLabel* m_range = nullptr;
    QComboBox* m_mode = nullptr;
    QLineEdit* m_destination = nullptr;
    QSpinBox* m_priority = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QList<SacnDevice> m_result;
    WarningSink m_warn;
};
