#pragma once

// The window through which the user runs the preview benchmark: it explains
// the test, asks before the layout is replaced, starts and stops the runner,
// shows its progress and log, and afterwards offers the button that puts the
// user's layout and effects back.

#include "PreviewBenchmarkRunner.h"

#include <QColor>
#include <QDialog>
#include <QMessageBox>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class PreviewBenchmarkDialog : public QDialog
{
    Q_OBJECT
public:
    PreviewBenchmarkDialog(PreviewBenchmarkRunner* runner, QWidget* parent = nullptr);
    ~PreviewBenchmarkDialog() override;

    void applyTheme();
    // The colour of a logged row's status in the current theme.
    static QColor statusColour(bool passed);

    // Answers the confirmation before a run; empty: the message box.
    std::function<QMessageBox::StandardButton()> confirmAnswer;

    // What tests read.
    bool isRunningState() const { return running; }
    bool isAwaitingConfirm() const { return awaitingConfirm; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* statusLabel() const { return m_status; }
    QCheckBox* udpOption() const { return m_udp; }
    QPushButton* primaryButton() const { return m_primary; }
    QProgressBar* progressBar() const { return m_progress; }
    QTableWidget* logTable() const { return m_log; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void endRunOnClose();

private slots:
    void onPrimaryClicked();
    void onLogRowAdded(PreviewBenchmarkLogRow row);
    void onSummaryChanged(QString text);
    void onProgressChanged(int completed, int total);
    void onFinished(PreviewBenchmarkResult result);

private:
    void retranslateTexts();
    void setRunning(bool on);

    PreviewBenchmarkRunner* m_runner = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_udp = nullptr;
    QPushButton* m_primary = nullptr;
    QProgressBar* m_progress = nullptr;
    QTableWidget* m_log = nullptr;
    bool running = false;
    bool awaitingConfirm = false;
    bool summaryFromRun = false; // the headline is a run's result, no longer the opening text
};
