#pragma once

#include <QDialog>

#include "UpdateFlow.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The small window the update notice opens: the new version and its notes,
// the download with its progress and cancel, then "close and update".
// A fixed dialog in the program's chrome; its column lies in "updateContent".
// Object names: "updateVersionLabel", "updateNotes", "updateUnverifiedLabel",
// "updateProgress", "updateStatus", "updateDownloadButton",
// "updateCancelButton", "updateInstallButton", "updateCloseButton".
class UpdateWindow : public QDialog
{
    Q_OBJECT

public:
    UpdateWindow(const UpdateRelease& release, const UpdateFlow::Options& options, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    UpdateFlow* flow() const { return m_flow; }
    // The text the status line shows for the flow's state.
    QString statusText() const;
    // The applied theme's sheet on the window (also on every theme change).
    void applyThemeStyle();

    // The question asked before a release without checksum is downloaded;
    // tests put their own answer here.
    std::function<bool()> askUnverified;
    // What the window tells before the program closes for the update
    // (closingForUpdateNoticeText), asked with OK and Cancel unless the
    // options bring their own.
    bool tellClosing();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void refresh();
    void onProgress(qint64 bytesRead, qint64 totalBytes);
    bool confirmUnverified();

    UpdateFlow* m_flow = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_notesCaption = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QLabel* m_unverifiedLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_installButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
