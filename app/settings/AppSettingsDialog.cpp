#include "AppSettingsDialog.h"

#include "AiServiceSettings.h"
#include "SettingsDialogFrame.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UiLanguageText.h"
#include "UiPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QHBoxLayout* labelledRow(QLabel* label, QWidget* field)
{
    auto* row = new QHBoxLayout;
    label->setMinimumWidth(96);
    row->addWidget(label);
    row->addWidget(field, 1);
    return row;
}

} // namespace

AppSettingsDialog::AppSettingsDialog(QWidget* parent)
    : QDialog(parent)
    , m_executable(QCoreApplication::applicationFilePath())
{
    setObjectName(QStringLiteral("AppSettingsDialog"));
    build();
    settings_dialog::installChrome(this);
    retranslateUi();
    applyThemeStyle();
    // Also when no catalogue was installed (which sends no language event).
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, [this](int language) {
            // Switched elsewhere (the menu): the box shows the language in use.
            const QSignalBlocker block(m_language);
            m_language->setCurrentIndex(language == 2 ? 1 : 0);
            m_lastLanguage = m_language->currentData().toString();
            retranslateUi();
        });
}

void AppSettingsDialog::build()
{
    setMinimumWidth(480);
    setModal(false);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground);
    const settings_dialog::Body body =
        settings_dialog::buildBody(this, "appSettingsContent", "appSettingsDivider", 12);
    QWidget* content = body.content;
    QVBoxLayout* column = body.column;
    content->setAutoFillBackground(true);
    content->setAttribute(Qt::WA_StyledBackground);
    m_description = body.intro;

    m_general = new QGroupBox(content);
    auto* general = new QVBoxLayout(m_general);
    general->setSpacing(10);
    m_languageLabel = new QLabel(m_general);
    m_language = new QComboBox(m_general);
    m_language->setObjectName(QStringLiteral("appSettingsLanguageCombo"));
    m_language->addItem(QStringLiteral("简体中文"), QString::fromLatin1(ui_preference_keys::kChinese));
    m_language->addItem(QStringLiteral("English"), QString::fromLatin1(ui_preference_keys::kEnglish));
    general->addLayout(labelledRow(m_languageLabel, m_language));
    m_themeLabel = new QLabel(m_general);
    m_theme = new QComboBox(m_general);
    m_theme->setObjectName(QStringLiteral("appSettingsThemeCombo"));
    for (const QString& id : ThemeManager::themeIds())
        m_theme->addItem(ThemeManager::themeName(id), id);
    general->addLayout(labelledRow(m_themeLabel, m_theme));
    m_startup = new QCheckBox(m_general);
    m_startup->setObjectName(QStringLiteral("appSettingsStartupCheck"));
    general->addWidget(m_startup);
    m_hint = new QLabel(m_general);
    m_hint->setObjectName(QStringLiteral("appSettingsHint"));
    m_hint->setWordWrap(true);
    general->addWidget(m_hint);
    column->addWidget(m_general);

    m_aiGroup = new QGroupBox(content);
    auto* ai = new QVBoxLayout(m_aiGroup);
    ai->setSpacing(10);
    m_keyLabel = new QLabel(m_aiGroup);
    m_apiKey = new QLineEdit(m_aiGroup);
    m_apiKey->setObjectName(QStringLiteral("appSettingsAiApiKey"));
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setPlaceholderText(QString::fromLatin1(ai_settings_keys::kKeyPlaceholder));
    ai->addLayout(labelledRow(m_keyLabel, m_apiKey));
    m_keyHint = new QLabel(m_aiGroup);
    m_keyHint->setObjectName(QStringLiteral("appSettingsAiKeyHint"));
    m_keyHint->setWordWrap(true);
    m_keyHint->hide();
    ai->addWidget(m_keyHint);
    m_modelLabel = new QLabel(m_aiGroup);
    m_model = new QComboBox(m_aiGroup);
    m_model->setObjectName(QStringLiteral("appSettingsAiModel"));
    m_model->setEditable(true);
    m_model->addItems({QStringLiteral("deepseek-chat"), QStringLiteral("deepseek-reasoner")});
    m_model->setCurrentText(QStringLiteral("deepseek-chat"));
    ai->addLayout(labelledRow(m_modelLabel, m_model));
    // The image service is another host: a key of its own, never the chat key.
    m_imageEndpointLabel = new QLabel(m_aiGroup);
    m_imageEndpoint = new QLineEdit(m_aiGroup);
    m_imageEndpoint->setObjectName(QStringLiteral("appSettingsAiImageEndpoint"));
    m_imageEndpoint->setPlaceholderText(QStringLiteral("https://.../v1/images/generations"));
    ai->addLayout(labelledRow(m_imageEndpointLabel, m_imageEndpoint));
    m_imageKeyLabel = new QLabel(m_aiGroup);
    m_imageKey = new QLineEdit(m_aiGroup);
    m_imageKey->setObjectName(QStringLiteral("appSettingsAiImageKey"));
    m_imageKey->setEchoMode(QLineEdit::Password);
    ai->addLayout(labelledRow(m_imageKeyLabel, m_imageKey));
    m_imageModelLabel = new QLabel(m_aiGroup);
    m_imageModel = new QLineEdit(m_aiGroup);
    m_imageModel->setObjectName(QStringLiteral("appSettingsAiImageModel"));
    ai->addLayout(labelledRow(m_imageModelLabel, m_imageModel));
    column->addWidget(m_aiGroup);

    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("appSettingsError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #e5484d;"));
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, content);
    bottom->addWidget(m_buttons);
    column->addLayout(bottom);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &AppSettingsDialog::applySettings);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AppSettingsDialog::loadFromSettings()
{
    const QString code = loadUiLanguage();
    {
        const QSignalBlocker block(m_language);
        const int i = m_language->findData(code, Qt::UserRole, Qt::MatchExactly);
        if (i >= 0)
            m_language->setCurrentIndex(i);
        else if (topLevel())
            m_language->setCurrentIndex(topLevel()->language == 2 ? 1 : 0);
    }
    m_lastLanguage = m_language->currentData().toString();
    {
        const QSignalBlocker block(m_theme);
        const int i = m_theme->findData(ThemeManager::currentThemeId(), Qt::UserRole, Qt::MatchExactly);
        if (i >= 0)
            m_theme->setCurrentIndex(i);
    }
    m_lastTheme = m_theme->currentData().toString();
    m_startup->setChecked(isAutostartEnabled());
    m_shownApiKey = AiServiceSettings::apiKey();
    m_apiKey->setText(m_shownApiKey);
    m_model->setCurrentText(AiServiceSettings::model());
    m_imageEndpoint->setText(AiServiceSettings::imageEndpoint());
    m_shownImageKey = AiServiceSettings::imageApiKey();
    m_imageKey->setText(m_shownImageKey);
    m_imageModel->setText(AiServiceSettings::imageModel());
    m_keyState = AiServiceSettings::secretServiceAvailable() ? 0 : 1;
    m_errorKeys.clear();
    m_error->hide();
    updateKeyHint();
}

bool AppSettingsDialog::applySettings()
{
    m_errorKeys.clear();
    QStringList failures;
    QString why;
    const QString language = m_language->currentData().toString();
    if (!saveUiLanguage(language, &why))
        failures << uiText("界面语言未能保存：", "The language could not be saved: ") + why;
    why.clear();
    if (!setAutostartEnabled(m_startup->isChecked(), m_executable, &why))
        failures << uiText("开机启动设置未能保存：", "The start-at-log-in setting could not be saved: ") + why;
    why.clear();
    // A key nobody changed is not written: without a secret service there
    // is nothing to write it to, and it is no failure of this OK.
    bool keyKeptInMemory = false;
    QString refusal; // why a running service did not take a key
    if (m_apiKey->text().trimmed() != m_shownApiKey.trimmed()) {
        switch (AiServiceSettings::setApiKey(m_apiKey->text(), &why)) {
        case AiServiceSettings::SaveResult::Stored:
            m_keyState = 0;
            break;
        case AiServiceSettings::SaveResult::MemoryOnly:
            m_keyState = 1;
            keyKeptInMemory = !m_apiKey->text().trimmed().isEmpty();
            break;
        case AiServiceSettings::SaveResult::Failed:
            // A service that refuses or does not answer is no service for
            // this OK: the key holds for the session, as without a bus.
            m_keyState = 2;
            keyKeptInMemory = !m_apiKey->text().trimmed().isEmpty();
            refusal = why;
            break;
        }
    }
    why.clear();
    if (!AiServiceSettings::setModel(m_model->currentText().trimmed(), &why))
        failures << uiText("AI 模型未能保存：", "The AI model could not be saved: ") + why;
    why.clear();
    if (!AiServiceSettings::setImageEndpoint(m_imageEndpoint->text(), &why)
        || !AiServiceSettings::setImageModel(m_imageModel->text(), &why))
        failures << uiText("图片生成设置未能保存：", "The image generation settings could not be saved: ") + why;
    why.clear();
    if (m_imageKey->text().trimmed() != m_shownImageKey.trimmed()) {
        switch (AiServiceSettings::setImageApiKey(m_imageKey->text(), &why)) {
        case AiServiceSettings::SaveResult::Stored:
            break;
        case AiServiceSettings::SaveResult::MemoryOnly:
            keyKeptInMemory = keyKeptInMemory || !m_imageKey->text().trimmed().isEmpty();
            m_keyState = 1;
            break;
        case AiServiceSettings::SaveResult::Failed:
            keyKeptInMemory = keyKeptInMemory || !m_imageKey->text().trimmed().isEmpty();
            m_keyState = 2;
            if (refusal.isEmpty())
                refusal = why;
            break;
        }
    }
    updateKeyHint();

    if (language != m_lastLanguage) {
        m_lastLanguage = language;
        emit languageRequested(language == QLatin1String(ui_preference_keys::kEnglish) ? 2 : 1);
    }
    const QString theme = m_theme->currentData().toString();
    if (theme != m_lastTheme) {
        m_lastTheme = theme;
        emit themeRequested(theme);
    }
    if (!failures.isEmpty()) {
        m_error->setText(failures.join(QLatin1Char('\n')));
        m_error->show();
        fitToText();
        return false;
    }
    m_error->hide();
    m_shownApiKey = m_apiKey->text();
    m_shownImageKey = m_imageKey->text();
    accept();
    if (keyKeptInMemory)
        tellKeysNotStored(refusal);
    return true;
}

namespace {
bool g_keysNoticeTold = false;
}

void AppSettingsDialog::resetKeysNoticeForTesting()
{
    g_keysNoticeTold = false;
}

// Once per run: the dialog closes with a typed key that only this run
// holds, so the hint inside it is no longer seen. refusal: what a running
// service answered (empty: there is none).
void AppSettingsDialog::tellKeysNotStored(const QString& refusal)
{
    if (g_keysNoticeTold)
        return;
    g_keysNoticeTold = true;
    qInfo().noquote() << "[settings] keys are kept in memory for this session (told once):"
                      << (refusal.isEmpty() ? QStringLiteral("no secret service") : refusal);
    const QString text = refusal.isEmpty()
        ? uiText("此系统没有可用的密钥服务，API Key 无法保存：它们只在本次运行中有效，其余设置已保存。",
              "Keys cannot be stored on this system (no secret service is available): the API keys hold until the "
              "program ends. The other settings are saved.")
        : uiText("系统密钥服务未能保存 API Key（%1）：它们只在本次运行中有效，其余设置已保存。",
              "Keys cannot be stored on this system (the secret service did not store them: %1): the API keys hold "
              "until the program ends. The other settings are saved.")
              .arg(refusal);
    auto* notice = new QMessageBox(QMessageBox::Information, QStringLiteral("Revudazede"), text,
        QMessageBox::Ok, parentWidget());
    notice->setObjectName(QStringLiteral("keysNotStoredNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setModal(false);
    m_keysNotice = notice;
    notice->show();
}

void AppSettingsDialog::updateKeyHint()
{
    switch (m_keyState) {
    case 1:
        m_keyHint->setText(uiText("系统没有可用的密钥服务：API Key 只保存在本次运行的内存中，不会被记住。",
            "No secret service is available: the API key is kept in memory for this session and will not be "
            "remembered."));
        m_keyHint->show();
        break;
    case 2:
        m_keyHint->setText(uiText("系统密钥服务未能保存 API Key：它只在本次运行中有效。",
            "The secret service did not store the API key: it holds for this session only."));
        m_keyHint->show();
        break;
    default:
        m_keyHint->clear();
        m_keyHint->hide();
        break;
    }
    fitToText();
}

void AppSettingsDialog::fitToText()
{
    settings_dialog::fitToText(this);
}

void AppSettingsDialog::retranslateUi()
{
    const bool zh = uiChinese();
    setWindowTitle(uiText("设置", "Settings"));
    m_description->setText(uiText("语言、界面主题与开机启动等偏好设置。", "Language, theme, and startup preferences."));
    m_general->setTitle(uiText("常规", "General"));
    m_languageLabel->setText(uiText("界面语言", "Language"));
    if (m_language->count() >= 2) {
        m_language->setItemText(0, zh ? QStringLiteral("简体中文") : QStringLiteral("Chinese (Simplified)"));
        m_language->setItemText(1, zh ? QStringLiteral("英语") : QStringLiteral("English"));
    }
    m_themeLabel->setText(uiText("界面主题", "Theme"));
    for (int i = 0; i < m_theme->count(); ++i)
        m_theme->setItemText(i, ThemeManager::themeName(m_theme->itemData(i).toString()));
    m_startup->setText(uiText("开机时自动启动 Revudazede", "Launch Revudazede at startup"));
    m_hint->setText(uiText("将在当前用户登录桌面时自动启动本程序。",
        "The application will start automatically when the current user logs in to the desktop."));
    m_aiGroup->setTitle(uiText("AI 配置", "AI Settings"));
    m_keyLabel->setText(QStringLiteral("API Key"));
    m_modelLabel->setText(uiText("模型", "Model"));
    m_imageEndpointLabel->setText(uiText("图片接口", "Image Endpoint"));
    m_imageKeyLabel->setText(uiText("图片 API Key", "Image API Key"));
    m_imageModelLabel->setText(uiText("图片模型", "Image Model"));
    settings_dialog::translateOkCancel(m_buttons);
    updateKeyHint();
}

void AppSettingsDialog::applyThemeStyle()
{
    settings_dialog::applyThemeSheet(this);
    const QColor panel(ThemeManager::panelBackgroundColor());
    for (QWidget* w : {static_cast<QWidget*>(this), findChild<QWidget*>(QStringLiteral("appSettingsContent"))}) {
        if (!w)
            continue;
        QPalette pal = w->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(g, QPalette::Window, panel);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
        w->setAttribute(Qt::WA_StyledBackground);
    }
}

void AppSettingsDialog::showEvent(QShowEvent* event)
{
    loadFromSettings();
    applyThemeStyle();
    QDialog::showEvent(event);
    fitToText();
}

void AppSettingsDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyThemeStyle();
    else if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
