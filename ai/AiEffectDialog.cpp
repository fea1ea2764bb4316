#include "AiEffectDialog.h"
#include "AiServiceSettings.h"

#include "AtomicFileWriter.h"

#include "AiDialogFrame.h"
#include "AiEffectLibrary.h"
#include "AiSpecPostProcess.h"
#include "DataRoot.h"
#include "LanguageNotifier.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "ModelMeshReader.h"
#include "ShaderToyGl.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"
#include "effectSet.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace aieffectdialog_texts {
// The example the prompt starts with.
const char* const kInitialPrompt = "生成一个粉紫色爱心特效，爱心有呼吸跳动和轻微旋转，边缘发光。";
const char* const kInitialPromptEn =
    "A pink-purple heart that breathes, beats and turns slightly, with glowing edges.";
const char* const kDefaultStatus =
    "Use deepseek-chat to generate dynamic effect parameter JSON; real image assets enhance results when available.";
const char* const kDefaultStatusZh = "使用 deepseek-chat 生成动态特效参数 JSON；内部可用真实图资产时自动增强。";
const char* const kShaderSystemPrompt =
    "你是 Shadertoy 风格 GLSL shader 生成器。只输出 GLSL 源码，必须包含函数 void mainImage(out vec4 fragColor, in vec2 "
    "fragCoord)，可带 #define 和辅助函数，但不要输出 main() 函数、不要版本声明。可用 uniform：iTime、iResolution、uA、uB、uC、"
    "uD。不要 Markdown 代码块围栏，不要任何解释文字。";
const char* const kModelSystemPrompt =
    "你是 3D 模型生成器。只输出 Wavefront OBJ 文本，包含 v 顶点行和 f 面行。生成一个符合用户描述的主体（动物/汽车/人物等）的"
    "简洁低多边形模型，顶点 50~300 个，居中，整体尺寸约 1 单位。不要 Markdown，不要任何解释文字。";
const char* const kImagePromptSuffix = "，主体居中，高对比清晰轮廓，适合 LED 矩阵，纯黑或透明背景，无文字水印。";
} // namespace aieffectdialog_texts

namespace {
QString aiEffectTr(const char* text)
{
    return QCoreApplication::translate("Revudazede", text);
}

QString aiDataFolder(const QString& name)
{
    QDir dir(lumensdk::dataRoot());
    dir.mkpath(name);
    return QDir(dir.absoluteFilePath(name)).absolutePath();
}
} // namespace

AiEffectDialog::RememberedState& AiEffectDialog::rememberedState()
{
    static RememberedState state;
    return state;
}

QString AiEffectDialog::imageCacheDir()
{
    return aiDataFolder(QStringLiteral("AiImageCache"));
}

AiEffectDialog::AiEffectDialog(MapRender* target, QWidget* parent)
    : QDialog(parent), m_target(target)
{
    using namespace aieffectdialog_texts;
    m_chat = new DeepSeekClient(this);
    m_image = new ImageGenerationClient(this);
    m_chatModel = DeepSeekClient::model();
    setObjectName(QStringLiteral("AiEffectDialog"));
    resize(720, 680);

    QWidget* content = aidialogframe::build(this, true);
    auto* layout = new QVBoxLayout(content);
    auto* form = new QFormLayout;
    m_type = new QComboBox(content);
    m_type->addItem(QStringLiteral("特效"), QStringLiteral("effect"));
    m_type->addItem(QStringLiteral("视频"), QStringLiteral("video"));
    m_type->addItem(QStringLiteral("Shader"), QStringLiteral("shader"));
    m_type->addItem(QStringLiteral("图像"), QStringLiteral("image"));
    m_type->addItem(QStringLiteral("3D模型"), QStringLiteral("model"));
    m_type->setCurrentIndex(0);
    m_typeLabel = new QLabel(content);
    m_typeLabel->setObjectName(QStringLiteral("aiEffectTypeLabel"));
    form->addRow(m_typeLabel, m_type);
    layout->addLayout(form);
    m_promptLabel = new QLabel(content);
    layout->addWidget(m_promptLabel);
    m_prompt = new QPlainTextEdit(content);
    m_prompt->setPlainText(lumensdk::isChineseLanguage() ? QString::fromUtf8(kInitialPrompt)
                                                         : QString::fromUtf8(kInitialPromptEn));
    layout->addWidget(m_prompt, 1);
    m_status = new QLabel(content);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    m_generate = new QPushButton(content);
    m_close = new QPushButton(content);
    buttons->addWidget(m_generate);
    buttons->addStretch();
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_generate, &QPushButton::clicked, this, [this] { generateTyped(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { saveSessionState(); });

    restoreSessionState();
    retranslateUi();
    if (TopLevel* top = topLevel())
        connect(top, &TopLevel::LanguageChange, this, [this] { retranslateUi(); });
    m_built = true;
    applyTheme();
}

void AiEffectDialog::retranslateUi()
{
    using namespace aieffectdialog_texts;
    setWindowTitle(aiEffectTr("AI Parameter JSON Dynamic Effect"));
    m_promptLabel->setText(aiEffectTr("Describe the dynamic light effect you want:"));
    m_prompt->setPlaceholderText(aiEffectTr(
        "Example: an orange cat, 5 blue cars, or a glowing logo-style pattern. The subject follows your "
        "description; motion style only affects light motion."));
    // The example prompt follows the language until the user writes their own.
    const QString prompt = m_prompt->toPlainText();
    if (prompt == QString::fromUtf8(kInitialPrompt) || prompt == QString::fromUtf8(kInitialPromptEn))
        m_prompt->setPlainText(lumensdk::isChineseLanguage() ? QString::fromUtf8(kInitialPrompt)
                                                             : QString::fromUtf8(kInitialPromptEn));
    const QString status = m_status->text();
    if (status.isEmpty() || status == QLatin1String(kDefaultStatus) || status == QString::fromUtf8(kDefaultStatusZh))
        m_status->setText(aiEffectTr(kDefaultStatus));
    const bool zh = lumensdk::isChineseLanguage();
    m_typeLabel->setText(zh ? QStringLiteral("类型") : QStringLiteral("Type"));
    const char* const typeNames[][2] = {
        {"特效", "Effect"}, {"视频", "Video"}, {"Shader", "Shader"}, {"图像", "Image"}, {"3D模型", "3D Model"}};
    for (int i = 0; i < m_type->count() && i < 5; ++i)
        m_type->setItemText(i, QString::fromUtf8(typeNames[i][zh ? 0 : 1]));
    m_generate->setText(aiEffectTr("Generate Parameter JSON"));
    m_close->setText(aiEffectTr("Close"));
    WindowChrome::updateTitle(this);
}

void AiEffectDialog::applyTheme()
{
    // setStyleSheet raises another style change; answering it again would
    // never end. Style changes also arrive while the window is being built.
    if (m_applyingTheme || !m_built)
        return;
    m_applyingTheme = true;
    aidialogframe::applyPalette(this);
    setAutoFillBackground(true);

    struct Rule
    {
        QStringList selectors;
        const char* declarations;
    };
    const QList<Rule> rules{
        {{QString(), QStringLiteral("QWidget")}, "background-color:@PANEL_BG@; color:@TEXT@;"},
        {{QStringLiteral("QLabel")}, "color:@TEXT@; background-color:transparent; border:none;"},
        {{QStringLiteral("QLineEdit"), QStringLiteral("QComboBox"), QStringLiteral("QTextEdit")},
         "background-color:@INPUT_BG@; color:@TEXT@; border:1px solid @BORDER@; border-radius:6px; padding:4px 8px; "
         "selection-background-color:@ACCENT@; selection-color:@ACCENT_FG@;"},
        {{QStringLiteral("QLineEdit:hover"), QStringLiteral("QComboBox:hover"), QStringLiteral("QTextEdit:hover")},
         "border-color:@ACCENT@;"},
        {{QStringLiteral("QLineEdit:focus"), QStringLiteral("QComboBox:focus"), QStringLiteral("QTextEdit:focus")},
         "border-color:@ACCENT@;"},
        {{QStringLiteral("QComboBox QAbstractItemView")},
         "background-color:@INPUT_BG@; color:@TEXT@; border:1px solid @BORDER@; selection-background-color:@ACCENT@; "
         "selection-color:@ACCENT_FG@; outline:none;"},
        {{QStringLiteral("QPushButton")},
         "background-color:@INPUT_BG@; color:@TEXT@; border:1px solid @BORDER@; border-radius:6px; min-height:24px; "
         "padding:4px 10px;"},
        {{QStringLiteral("QPushButton:hover")}, "background-color:@HOVER_BG@; border-color:@ACCENT@;"},
        {{QStringLiteral("QPushButton:disabled")}, "background-color:@HOVER_BG@; color:@MUTED_TEXT@; border-color:@BORDER@;"},
        {{QStringLiteral("QScrollArea")}, "background-color:@PANEL_BG@; border:1px solid @BORDER@; border-radius:6px;"},
        {{QStringLiteral("QScrollArea QWidget")}, "background-color:@PANEL_BG@;"},
        {{QStringLiteral("QScrollBar:vertical")}, "background:@HOVER_BG@; width:12px; margin:0;"},
        {{QStringLiteral("QScrollBar:horizontal")}, "background:@HOVER_BG@; height:12px; margin:0;"},
        {{QStringLiteral("QScrollBar::handle:vertical"), QStringLiteral("QScrollBar::handle:horizontal")},
         "background:@MUTED_TEXT@; border-radius:5px; min-height:36px; min-width:36px;"},
        {{QStringLiteral("QScrollBar::handle:vertical:hover"), QStringLiteral("QScrollBar::handle:horizontal:hover")},
         "background:@ACCENT@;"},
        {{QStringLiteral("QScrollBar::add-line"), QStringLiteral("QScrollBar::sub-line")},
         "background:transparent; border:none; width:0; height:0;"},
        {{QStringLiteral("QScrollBar::add-page"), QStringLiteral("QScrollBar::sub-page")}, "background:transparent;"},
        {{QStringLiteral("QWidget#childTitleBar"), QStringLiteral("QWidget#childTitleDragSpace")},
         "background-color:@PANEL_BG@; border:none;"},
        {{QStringLiteral("QWidget#childTitleBarBottomLine")}, "background-color:@BORDER@; border:none;"},
        {{QStringLiteral("QLabel#childTitleTextLabel")}, "color:@TEXT@; background:transparent;"},
        {{QStringLiteral("QToolButton#childTitleButtonMinimize"), QStringLiteral("QToolButton#childTitleButtonMaximize"),
          QStringLiteral("QToolButton#childTitleButtonClose")},
         "background:transparent; color:@TEXT@; border:none; border-radius:4px; padding:0;"},
        {{QStringLiteral("QToolButton#childTitleButtonMinimize:hover"),
          QStringLiteral("QToolButton#childTitleButtonMaximize:hover")},
         "background:@HOVER_BG@;"},
        {{QStringLiteral("QToolButton#childTitleButtonClose:hover")}, "background:#c42b1c; color:#ffffff;"},
    };
    QString sheet;
    for (const Rule& rule : rules) {
        QStringList selectors;
        for (const QString& s : rule.selectors)
            selectors << (s.isEmpty() ? QStringLiteral("QDialog#AiEffectDialog") : QStringLiteral("QDialog#AiEffectDialog ") + s);
        sheet += selectors.join(QLatin1Char(',')) + QLatin1Char('{') + QLatin1String(rule.declarations) + QLatin1Char('}');
    }
    sheet.replace(QLatin1String("@PANEL_BG@"), ThemeManager::panelBackgroundColor());
    sheet.replace(QLatin1String("@INPUT_BG@"), ThemeManager::elevatedPanelColor());
    sheet.replace(QLatin1String("@BORDER@"), ThemeManager::borderColor());
    sheet.replace(QLatin1String("@TEXT@"), ThemeManager::textColor());
    sheet.replace(QLatin1String("@MUTED_TEXT@"), ThemeManager::mutedTextColor());
    sheet.replace(QLatin1String("@HOVER_BG@"), ThemeManager::hoverColor());
    sheet.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    sheet.replace(QLatin1String("@ACCENT@"), ThemeManager::accentColor());
    setStyleSheet(sheet);
    m_applyingTheme = false;
}

void AiEffectDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyTheme();
}

void AiEffectDialog::setBusy(bool busy)
{
    m_generate->setEnabled(!busy);
}

void AiEffectDialog::done(int result)
{
    saveSessionState();
    QDialog::done(result);
}

void AiEffectDialog::saveSessionState()
{
    RememberedState& s = rememberedState();
    s.promptText = m_prompt->toPlainText();
    s.statusText = m_status->text();
    s.windowSize = size();
    s.chatModel = m_chatModel;
    s.present = true;
}

void AiEffectDialog::restoreSessionState()
{
    const RememberedState& s = rememberedState();
    if (!s.present)
        return;
    m_chatModel = s.chatModel;
    {
        const QSignalBlocker blocker(m_prompt);
        m_prompt->setPlainText(s.promptText);
    }
    if (!s.statusText.isEmpty())
        m_status->setText(s.statusText);
    if (s.windowSize.width() >= 0 && s.windowSize.height() >= 0)
        resize(s.windowSize);
}

void AiEffectDialog::showFailure(const QString& text, const QString& title)
{
    m_status->setText(text);
    QMessageBox::warning(this, title, text);
}

void AiEffectDialog::generateTyped()
{
    using namespace aieffectdialog_texts;
    const QString key = DeepSeekClient::apiKey();
    if (key.trimmed().isEmpty()) {
        const bool zh = lumensdk::isChineseLanguage();
        QMessageBox::warning(this, zh ? QStringLiteral("缺少 API Key") : QStringLiteral("API key missing"),
            (zh ? QStringLiteral("请先在 %1 中填写 DeepSeek API Key。")
                : QStringLiteral("Enter the DeepSeek API key under %1 first."))
                .arg(AiServiceSettings::settingsPlace()));
        return;
    }
    const QString prompt = m_prompt->toPlainText().trimmed();
    if (prompt.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("缺少提示词"), QStringLiteral("请填写生成描述。"));
        return;
    }
    const QString type = m_type->currentData().toString();
    setBusy(true);
    m_status->setText(QStringLiteral("正在生成..."));
    QPointer<AiEffectDialog> self(this);
    if (type == QLatin1String("effect") || type == QLatin1String("video")) {
        m_chat->generateEffectSpec(prompt, [self, prompt](const DeepSeekClient::Result& r) {
            if (self)
                self->onEffectReply(r, prompt);
        });
    } else if (type == QLatin1String("image")) {
        // The image service's own endpoint and key, never the chat key.
        ImageGenerationClient::Request request = ImageGenerationClient::requestFromSettings();
        request.prompt = prompt + QString::fromUtf8(kImagePromptSuffix);
        request.outputDir = imageCacheDir();
        request.seed = -1;
        m_image->generate(request, [self, prompt](const ImageGenerationClient::Result& r) {
            if (self)
                self->onImageReply(r, prompt);
        });
    } else {
        const QString system = QString::fromUtf8(type == QLatin1String("shader") ? kShaderSystemPrompt : kModelSystemPrompt);
        m_chat->chat(system, prompt, [self, prompt, type](const DeepSeekClient::Result& r) {
            if (self)
                self->onCodeReply(r, prompt, type);
        });
    }
}

void AiEffectDialog::storeAndReport(const AiEffectLibraryEntry& entry, const QString& successText)
{
    QString error;
    if (!AiEffectLibrary::append(entry, &error)) {
        m_status->setText(error);
        return;
    }
    if (Effectsform* panel = g_effectsform())
        panel->RefreshAiEffectList();
    m_status->setText(successText);
}

void AiEffectDialog::onEffectReply(const DeepSeekClient::Result& result, const QString& prompt)
{
    setBusy(false);
    if (!result.ok) {
        showFailure(result.error, QStringLiteral("生成失败"));
        return;
    }
    AiEffectSpec spec;
    QString error;
    if (!AiEffectSpec::fromJsonText(result.content, &spec, &error)) {
        showFailure(error, QStringLiteral("JSON 无效"));
        return;
    }
    aiPostProcessSpec(&spec, prompt);
    storeAndReport(AiEffectLibrary::makeEntry(spec, prompt, m_chatModel, nullptr), QStringLiteral("已生成并存入 AI 灯效栏。"));
}

QString AiEffectDialog::shaderRefusal(const QString& source)
{
    if (source.toUtf8().size() > kMaxShaderBytes)
        return QStringLiteral("生成的 Shader 过大，未保存。");
    static const QRegularExpression mainImage(QStringLiteral("\\bvoid\\s+mainImage\\s*\\("));
    if (!mainImage.match(source).hasMatch())
        return QStringLiteral("生成的 Shader 没有定义 mainImage，未保存。");
    static const QRegularExpression mainFunction(QStringLiteral("\\bmain\\s*\\("));
    if (mainFunction.match(source).hasMatch())
        return QStringLiteral("生成的 Shader 含有 main 函数，未保存。");
    if (source.contains(QLatin1String("#version")))
        return QStringLiteral("生成的 Shader 含有版本声明，未保存。");
    // Where OpenGL runs, the shader effect's own bounded trial build decides;
    // without a context the checks above stand alone.
    ShaderToyGl trial;
    QVector<unsigned int> pixels;
    if (!trial.render(source, 0.0, 16, 16, ShaderToyParams(), pixels) && !trial.lastError().isEmpty())
        return QStringLiteral("生成的 Shader 无法编译（%1），未保存。").arg(trial.lastError());
    return QString();
}

void AiEffectDialog::onCodeReply(const DeepSeekClient::Result& result, const QString& prompt, const QString& type)
{
    setBusy(false);
    if (!result.ok) {
        showFailure(result.error, QStringLiteral("生成失败"));
        return;
    }
    QString code = result.content;
    code.remove(QStringLiteral("```glsl"));
    code.remove(QStringLiteral("```"));
    AiEffectLibraryEntry entry;
    entry.prompt = prompt;
    entry.model.clear();
    entry.opacity = 255;
    if (type == QLatin1String("shader")) {
        const QString refusal = shaderRefusal(code);
        if (!refusal.isEmpty()) {
            showFailure(refusal, QStringLiteral("生成失败"));
            return;
        }
        entry.kind = QStringLiteral("shader");
        entry.title = QStringLiteral("AI Shader %1").arg(prompt.left(16));
        entry.shaderSource = code;
        storeAndReport(entry, QStringLiteral("已生成并存入 AI 特效栏。"));
        return;
    }
    // A model is kept only when the program's own reader takes it.
    const QByteArray bytes = code.toUtf8();
    ModelMesh mesh;
    QString why;
    if (!readModelMeshData(bytes, QStringLiteral("ai_model.obj"), &mesh, &why) || mesh.vertices.isEmpty()
        || mesh.triangles.isEmpty()) {
        showFailure(QStringLiteral("生成的模型无法读取，未保存：%1").arg(why.isEmpty() ? QStringLiteral("没有顶点或面") : why),
                    QStringLiteral("生成失败"));
        return;
    }
    if (mesh.vertices.size() > kMaxModelVertices || mesh.triangles.size() > kMaxModelTriangles) {
        showFailure(QStringLiteral("生成的模型过大，未保存。"), QStringLiteral("生成失败"));
        return;
    }
    const QString folder = aiDataFolder(QStringLiteral("3DFBX"));
    const QString path = QDir(folder).absoluteFilePath(
        QStringLiteral("ai_model_%1.obj").arg(QDateTime::currentMSecsSinceEpoch()));
    why.clear();
    if (!lumensdk::writeFileAtomically(path, bytes, &why)) {
        qWarning().noquote() << "[ai] model" << path << "not written:" << why;
        m_status->setText(QStringLiteral("模型保存失败：%1").arg(why));
        return;
    }
    entry.kind = QStringLiteral("model");
    entry.title = QStringLiteral("AI 模型 %1").arg(prompt.left(16));
    entry.modelPath = path;
    storeAndReport(entry, QStringLiteral("已生成并存入 AI 特效栏。"));
}

void AiEffectDialog::onImageReply(const ImageGenerationClient::Result& result, const QString& prompt)
{
    setBusy(false);
    if (!result.ok) {
        showFailure(result.error, QStringLiteral("生成失败"));
        return;
    }
    const QString folder = aiDataFolder(QStringLiteral("ImageLib"));
    QString suffix = QFileInfo(result.imagePath).suffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("png");
    const QString target = QDir(folder).absoluteFilePath(
        QStringLiteral("ai_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(suffix));
    // An entry that points at no file would be worse than none.
    if (!QFile::copy(result.imagePath, target)) {
        m_status->setText(QStringLiteral("图片复制到图库失败：%1").arg(target));
        return;
    }
    AiEffectLibraryEntry entry;
    entry.kind = QStringLiteral("image");
    entry.title = QStringLiteral("AI 图像 %1").arg(prompt.left(16));
    entry.prompt = prompt;
    entry.imagePath = target;
    storeAndReport(entry, QStringLiteral("已生成并存入 AI 特效栏。"));
}

namespace aidialogs {

void installEffectDialogHooks()
{
    effectSet::AiDialogHooks hooks;
    hooks.create = [](MapRender* stack, QWidget* parent) -> QDialog* { return new AiEffectDialog(stack, parent); };
    hooks.retarget = [](QDialog* dialog, MapRender* stack) {
        if (auto* d = dynamic_cast<AiEffectDialog*>(dialog))
            d->setMapRender(stack);
    };
    hooks.applyTheme = [](QDialog* dialog) {
        if (auto* d = dynamic_cast<AiEffectDialog*>(dialog))
            d->applyTheme();
    };
    effectSet::setAiDialogHooks(hooks);
}

} // namespace aidialogs
