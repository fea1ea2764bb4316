#pragma once

// The AI layout dialog: a free-text layout description becomes a layout
// description, by the local parser first and by the chat service only when
// that finds nothing and a key is set; Apply places its fixtures on the map.

#include <QDialog>
#include <QString>

class DeepSeekClient;
class MapLayout;
class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;
struct AiLayoutSpec;

class AiLayoutDialog : public QDialog
{
    Q_OBJECT
public:
    AiLayoutDialog(MapLayout* layout, QWidget* parent = nullptr);

    void generate();
    void apply();
    void done(int result) override;

    static QString specSummary(const AiLayoutSpec& spec);
    QString buildUserPrompt(const QString& text) const;

    bool hasSpec() const { return m_hasSpec; }
    QString specJson() const { return m_specJson; }
    QTextEdit* descriptionEdit() const { return m_description; }
    QCheckBox* clearBox() const { return m_clear; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* closeButton() const { return m_close; }
    DeepSeekClient* client() const { return m_client; }

public slots:
    // Invoked by name by the layout editor before it shows the dialog.
    void applyTheme();

protected:
    void changeEvent(QEvent* event) override;

private:
    void setStatus(const QString& text);
    void setBusy(bool busy);
    void saveInputs();
    void restoreInputs();
    void applyTexts();
    void takeSpec(const AiLayoutSpec& spec, const QString& note);

    MapLayout* m_layout = nullptr;
    DeepSeekClient* m_client = nullptr;
    QString m_specJson;
    bool m_hasSpec = false;
    QTextEdit* m_description = nullptr;
    QCheckBox* m_clear = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_generate = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_close = nullptr;
    bool m_applyingTheme = false;
    bool m_built = false;
};

namespace aidialogs {
// Gives a layout the AI layout dialog as its AI Layout button's window.
void installLayoutDialogFactory(MapLayout* layout);
} // namespace aidialogs
