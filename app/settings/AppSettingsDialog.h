#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// The user's preferences outside a project: UI language, colour theme,
// starting at log-in (an XDG autostart entry) and the AI chat service's key
// and model. OK stores what the dialog owns, hands the key and model to
// AiServiceSettings and asks the main window, by signal, to switch language
// and theme. A write that fails is shown in the dialog's error line and the
// dialog stays open; a key the desktop cannot remember is said so by the key
// hint. Keys the user did not change are not written again; without a
// secret service (no bus, no service on it, one that refuses or does not
// answer) the other settings are saved, the dialog closes, and a typed key
// is said once per run not to be stored on this system.
class AppSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AppSettingsDialog(QWidget* parent = nullptr);

    void loadFromSettings();
    void applyThemeStyle();
    void retranslateUi();

    // The program started at log-in (tests point it at any path).
    void setAutostartExecutable(const QString& path) { m_executable = path; }

    QComboBox* languageCombo() const { return m_language; }
    QComboBox* themeCombo() const { return m_theme; }
    QCheckBox* startupCheck() const { return m_startup; }
    QLineEdit* apiKeyField() const { return m_apiKey; }
    QComboBox* modelCombo() const { return m_model; }
    QLabel* keyHint() const { return m_keyHint; }
    // The image service: its own endpoint, key and model.
    QLineEdit* imageEndpointField() const { return m_imageEndpoint; }
    QLineEdit* imageKeyField() const { return m_imageKey; }
    QLineEdit* imageModelField() const { return m_imageModel; }
    QLabel* errorLabel() const { return m_error; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }
    // The notice that keys cannot be stored on this system (null until shown).
    QWidget* keysNotStoredNotice() const { return m_keysNotice; }
    // The notice is told once per run; tests start each case afresh.
    static void resetKeysNoticeForTesting();

signals:
    void languageRequested(int language);
    void themeRequested(const QString& themeId);

public slots:
    // OK. Returns true when every value was stored (the dialog then closes).
    bool applySettings();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void updateKeyHint();
    // Tall enough for the wrapped texts at the dialog's width.
    void fitToText();
    void tellKeysNotStored(const QString& refusal);

    QString m_lastLanguage;
    QString m_lastTheme;
    QString m_executable;
    // What the last OK reported, so a language change re-translates it.
    QStringList m_errorKeys;
    int m_keyState = 0; // 0 remembered, 1 memory only, 2 store failed
    // The keys as shown when the dialog was loaded: only a changed key is
    // written.
    QString m_shownApiKey;
    QString m_shownImageKey;
    QPointer<QWidget> m_keysNotice;

    QLabel* m_description = nullptr;
    QGroupBox* m_general = nullptr;
    QLabel* m_languageLabel = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_themeLabel = nullptr;
    QComboBox* m_theme = nullptr;
    QCheckBox* m_startup = nullptr;
    QLabel* m_hint = nullptr;
    QGroupBox* m_aiGroup = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QLabel* m_keyHint = nullptr;
    QLabel* m_modelLabel = nullptr;
    QComboBox* m_model = nullptr;
    QLabel* m_imageEndpointLabel = nullptr;
    QLineEdit* m_imageEndpoint = nullptr;
    QLabel* m_imageKeyLabel = nullptr;
    QLineEdit* m_imageKey = nullptr;
    QLabel* m_imageModelLabel = nullptr;
    QLineEdit* m_imageModel = nullptr;
    QLabel* m_error = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
