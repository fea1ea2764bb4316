#pragma once

// The AI effect dialog: the user describes a result in words, picks its kind
// (effect, video, shader, image, 3-D model) and has it generated; every
// result goes into the AI effect library, from which the effects panel's AI
// list offers it. The dialog never touches a layer stack.

#include "DeepSeekClient.h"
#include "ImageGenerationClient.h"

#include <QDialog>
#include <QSize>

class MapRender;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class AiEffectDialog : public QDialog
{
public:
    // One record per process, kept in memory only.
    struct RememberedState
    {
        bool present = false;
        QString promptText;
        QString statusText;
        QSize windowSize{-1, -1};
        QString chatModel;
    };
    static RememberedState& rememberedState();

    // A shader reply larger than this is refused.
    static constexpr int kMaxShaderBytes = 64 * 1024;
    static constexpr int kMaxModelVertices = 200000;
    static constexpr int kMaxModelTriangles = 400000;

    AiEffectDialog(MapRender* target, QWidget* parent = nullptr);

    void setMapRender(MapRender* target) { m_target = target; }
    MapRender* mapRender() const { return m_target; }
    void applyTheme();
    void retranslateUi();
    void setBusy(bool busy);
    void saveSessionState();
    void restoreSessionState();
    void generateTyped();
    void done(int result) override;

    // Folders below the data root, created when missing.
    static QString imageCacheDir();

    // Why a generated shader is refused (empty: it may be stored).
    static QString shaderRefusal(const QString& source);

    // Widgets, for the automation and tests.
    QComboBox* typeBox() const { return m_type; }
    QPlainTextEdit* promptEdit() const { return m_prompt; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* closeButton() const { return m_close; }
    DeepSeekClient* chatClient() const { return m_chat; }
    ImageGenerationClient* imageClient() const { return m_image; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void onEffectReply(const DeepSeekClient::Result& result, const QString& prompt);
    void onCodeReply(const DeepSeekClient::Result& result, const QString& prompt, const QString& type);
    void onImageReply(const ImageGenerationClient::Result& result, const QString& prompt);
    void showFailure(const QString& text, const QString& title);
    void storeAndReport(const struct AiEffectLibraryEntry& entry, const QString& successText);

    MapRender* m_target = nullptr;
    DeepSeekClient* m_chat = nullptr;
    ImageGenerationClient* m_image = nullptr;
    QString m_chatModel;
    QComboBox* m_type = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLabel* m_promptLabel = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_generate = nullptr;
    QPushButton* m_close = nullptr;
    bool m_applyingTheme = false;
    bool m_built = false;
};

namespace aidialogs {
// Hands the effects inspector the AI effect dialog (create, retarget,
// theme).
void installEffectDialogHooks();
} // namespace aidialogs
