#include "UpdateWindow.h"

#include "UpdateDetailText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "SettingsDialogFrame.h"
#include "TopLevel.h"
#include "UiLanguageText.h"
#include "WindowChrome.h"

UpdateWindow::UpdateWindow(const UpdateRelease& release, const UpdateFlow::Options& options, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UpdateWindow"));
    UpdateFlow::Options flowOptions = options;
    flowOptions.confirmUnverified = [this] { return confirmUnverified(); };
    if (!flowOptions.tellClosing)
        flowOptions.tellClosing = [this] { return tellClosing(); };
    m_flow = new UpdateFlow(release, flowOptions, this);

    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("updateVersionLabel"));
    m_notesCaption = new QLabel(this);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("updateNotes"));
    m_notes->setReadOnly(true);
    m_notes->setPlainText(release.notes);
    m_notes->setMaximumHeight(120);
    m_unverifiedLabel = new QLabel(this);
    m_unverifiedLabel->setObjectName(QStringLiteral("updateUnverifiedLabel"));
    m_unverifiedLabel->setWordWrap(true);
    m_unverifiedLabel->setVisible(!m_flow->verifiable());
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("updateStatus"));
    m_status->setWordWrap(true);

    m_downloadButton = new QPushButton(this);
    m_downloadButton->setObjectName(QStringLiteral("updateDownloadButton"));
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("updateCancelButton"));
    m_installButton = new QPushButton(this);
    m_installButton->setObjectName(QStringLiteral("updateInstallButton"));
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("updateCloseButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_downloadButton);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_installButton);
    buttons->addWidget(m_closeButton);
    // A margin-free outer layout, so the chrome's title bar spans the top.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("updateContent"));
    outer->addWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(m_versionLabel);
    layout->addWidget(m_notesCaption);
    layout->addWidget(m_notes);
    layout->addWidget(m_unverifiedLabel);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_downloadButton, &QPushButton::clicked, m_flow, &UpdateFlow::startDownload);
    connect(m_cancelButton, &QPushButton::clicked, m_flow, &UpdateFlow::cancel);
    connect(m_installButton, &QPushButton::clicked, m_flow, &UpdateFlow::closeAndUpdate);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_flow, &UpdateFlow::stateChanged, this, &UpdateWindow::refresh);
    connect(m_flow, &UpdateFlow::progress, this, &UpdateWindow::onProgress);
    if (topLevel()) {
        connect(topLevel(), &TopLevel::LanguageChange, this, [this](int language) {
            m_flow->setLanguage(language);
            retranslate();
        });
    }

    setMinimumWidth(460);
    WindowChrome::install(this, WindowChrome::Options::fixedDialog());
    retranslate();
    applyThemeStyle();
}

void UpdateWindow::applyThemeStyle()
{
    settings_dialog::applyThemeSheet(this);
}

UpdateWindow::~UpdateWindow() = default;

bool UpdateWindow::confirmUnverified()
{
    if (askUnverified)
        return askUnverified();
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    uiText("此版本没有校验值，无法验证下载的文件是否完整可信。仍要安装吗？",
                           "This release has no checksum, so the downloaded files cannot be verified. Install it anyway?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool UpdateWindow::tellClosing()
{
    QMessageBox box(QMessageBox::Information, windowTitle(),
                    closingForUpdateNoticeText(topLevel() ? topLevel()->language : 1),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("updateClosingNotice"));
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

QString UpdateWindow::statusText() const
{
    switch (m_flow->state()) {
    case UpdateFlow::State::Idle:
        return QString();
    case UpdateFlow::State::Downloading:
        return uiText("正在下载……", "Downloading...");
    case UpdateFlow::State::Staging:
        return uiText("正在校验并解压……", "Checking and unpacking...");
    case UpdateFlow::State::Staged:
        return uiText("更新已就绪（%1 个文件）。关闭程序即可安装。",
                      "The update is ready (%1 files). Close the program to install it.")
            .arg(m_flow->stagedFileCount());
    case UpdateFlow::State::Cancelled:
        return uiText("更新已取消，程序文件未更改。", "The update was cancelled; the program files are unchanged.");
    case UpdateFlow::State::HandedOver:
        return uiText("正在关闭程序并安装更新……", "Closing the program to install the update...");
    case UpdateFlow::State::Failed:
        break;
    }
    QString what;
    switch (m_flow->failedStep()) {
    case UpdateFlow::Step::Download:
        what = uiText("下载失败：%1", "The download failed: %1");
        break;
    case UpdateFlow::Step::Stage:
        what = uiText("无法准备更新：%1", "The update could not be prepared: %1");
        break;
    case UpdateFlow::Step::HandOver:
        what = uiText("无法启动更新程序：%1", "The Upgrade program could not be started: %1");
        break;
    }
    return what.arg(localizedUpdateDetail(m_flow->detail(), uiChinese())) + QLatin1Char(' ')
        + uiText("程序文件未更改。", "The program files are unchanged.");
}

void UpdateWindow::retranslate()
{
    setWindowTitle(uiText("软件更新", "Software update"));
    const QString version = m_flow->release().version.toString();
    const QString current = QCoreApplication::applicationVersion();
    m_versionLabel->setText(current.isEmpty()
                                ? uiText("新版本：%1", "New version: %1").arg(version)
                                : uiText("新版本：%1（当前版本：%2）", "New version: %1 (current version: %2)")
                                      .arg(version, current));
    m_notesCaption->setText(uiText("更新说明：", "Release notes:"));
    m_unverifiedLabel->setText(uiText("此版本没有校验值，下载的文件无法验证。",
                                      "This release has no checksum: the downloaded files cannot be verified."));
    m_downloadButton->setText(uiText("下载", "Download"));
    m_cancelButton->setText(uiText("取消", "Cancel"));
    m_installButton->setText(uiText("关闭并更新", "Close and update"));
    m_closeButton->setText(uiText("关闭", "Close"));
    refresh();
}

void UpdateWindow::refresh()
{
    const UpdateFlow::State state = m_flow->state();
    const bool busy = state == UpdateFlow::State::Downloading || state == UpdateFlow::State::Staging;
    m_downloadButton->setEnabled(!busy && state != UpdateFlow::State::Staged && state != UpdateFlow::State::HandedOver);
    m_cancelButton->setEnabled(busy);
    m_installButton->setEnabled(state == UpdateFlow::State::Staged);
    if (state == UpdateFlow::State::Staging) {
        m_progress->setRange(0, 0); // unpacking has no measure
    } else {
        m_progress->setRange(0, 100);
        if (state == UpdateFlow::State::Staged)
            m_progress->setValue(100);
        else if (state != UpdateFlow::State::Downloading)
            m_progress->setValue(0);
    }
    m_status->setText(statusText());
}

void UpdateWindow::onProgress(qint64 bytesRead, qint64 totalBytes)
{
    if (totalBytes > 0)
        m_progress->setValue(int(qBound<qint64>(0, bytesRead * 100 / totalBytes, 100)));
}

void UpdateWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::StyleChange)
        applyThemeStyle();
}

void UpdateWindow::showEvent(QShowEvent* event)
{
    applyThemeStyle();
    QDialog::showEvent(event);
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window stops a download; the program folder stays as it is.
    m_flow->cancel();
    QDialog::closeEvent(event);
}

// Escape hides the window past its close event: the same stop.
void UpdateWindow::reject()
{
    m_flow->cancel();
    QDialog::reject();
}
