#include "AiLayoutDialog.h"
#include "AiServiceSettings.h"
#include "LanguageNotifier.h"

#include "AiDialogFrame.h"
#include "AiLayoutSpec.h"
#include "DeepSeekClient.h"
#include "MapLayout.h"
#include "ThemeManager.h"
#include "WindowChrome.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ailayoutdialog_memory {
// One copy for the whole program run.
QString savedDescription;
bool savedClearExisting = false;
bool inputsSaved = false;
} // namespace ailayoutdialog_memory

AiLayoutDialog::AiLayoutDialog(MapLayout* layout, QWidget* parent)
    : QDialog(parent), m_layout(layout)
{
    setObjectName(QStringLiteral("AiLayoutDialog"));
    resize(560, 470);
    QWidget* content = aidialogframe::build(this, false);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(12, 8, 12, 12);
    v->setSpacing(8);
    m_label = new QLabel(content);
    v->addWidget(m_label);
    m_description = new QTextEdit(content);
    m_description->setAcceptRichText(false);
    m_description->setMinimumHeight(110);
    v->addWidget(m_description);
    m_clear = new QCheckBox(content);
    v->addWidget(m_clear);
    m_status = new QLabel(content);
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    v->addWidget(m_status);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_generate = new QPushButton(content);
    m_apply = new QPushButton(content);
    m_close = new QPushButton(content);
    row->addWidget(m_generate);
    row->addWidget(m_apply);
    row->addWidget(m_close);
    v->addLayout(row);

    connect(m_generate, &QPushButton::clicked, this, [this] { generate(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });

    m_client = new DeepSeekClient(this);
    if (ailayoutdialog_memory::inputsSaved)
        restoreInputs();
    // The program's language switch reaches the dialog while it is open.
    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, this,
        [this](int) { applyTexts(); });
    applyTexts();
    m_built = true;
    applyTheme();
}

void AiLayoutDialog::applyTexts()
{
    const bool zh = lumensdk::isChineseLanguage();
    auto text = [zh](const char* chinese, const char* english) {
        return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
    };
    setWindowTitle(text("AI 布局", "AI Layout"));
    m_label->setText(text("描述想要的布局（形状 / 尺寸 / 起始 universe）：",
                          "Describe the layout you want (shape / size / first universe):"));
    m_description->setPlaceholderText(text("例：布局一个10*10*10的立方体；或：布局一个五角星，从10个univ开始",
                                           "Example: a 10*10*10 cube; or: a five-pointed star from universe 10"));
    m_clear->setText(text("生成前清空现有布局", "Clear the layout before generating"));
    m_generate->setText(text("生成", "Generate"));
    m_apply->setText(text("应用", "Apply"));
    m_close->setText(text("关闭", "Close"));
    WindowChrome::updateTitle(this);
}

void AiLayoutDialog::setStatus(const QString& text)
{
    m_status->setText(text);
    m_status->repaint();
}

void AiLayoutDialog::setBusy(bool busy)
{
    m_generate->setEnabled(!busy);
    m_apply->setEnabled(!busy && m_hasSpec);
}

void AiLayoutDialog::saveInputs()
{
    ailayoutdialog_memory::savedDescription = m_description->toPlainText();
    ailayoutdialog_memory::savedClearExisting = m_clear->isChecked();
    ailayoutdialog_memory::inputsSaved = true;
}

void AiLayoutDialog::restoreInputs()
{
    m_description->setPlainText(ailayoutdialog_memory::savedDescription);
    m_clear->setChecked(ailayoutdialog_memory::savedClearExisting);
}

void AiLayoutDialog::done(int result)
{
    saveInputs();
    QDialog::done(result);
}

QString AiLayoutDialog::buildUserPrompt(const QString& text) const
{
    QString prompt = text.trimmed();
    if (m_layout)
        prompt += QStringLiteral("\n\n当前矩阵尺寸：%1×%2×%3（若生成物超出请给出 matrixSize）。")
                      .arg(m_layout->LengthX)
                      .arg(m_layout->WidthY)
                      .arg(m_layout->HeightZ);
    return prompt;
}

QString AiLayoutDialog::specSummary(const AiLayoutSpec& spec)
{
    QString name = spec.shapeDisplayName();
    if (spec.count > 1)
        name = QStringLiteral("%1 × %2").arg(spec.count).arg(name);
    QString out = QStringLiteral("形状：%1；").arg(name);
    switch (spec.type) {
    case AiShapeRect:
        out += QStringLiteral("尺寸 %1×%2").arg(spec.sizeX).arg(spec.sizeY);
        break;
    case AiShapeCube:
        out += QStringLiteral("尺寸 %1×%2×%3").arg(spec.sizeX).arg(spec.sizeY).arg(spec.sizeZ);
        break;
    case AiShapeLine:
        out += QStringLiteral("长度 %1×%2").arg(spec.sizeX).arg(spec.sizeY);
        break;
    case AiShapeCircle:
    case AiShapeHeart:
        out += QStringLiteral("半径 %1").arg(spec.radius);
        break;
    case AiShapeRing:
        out += QStringLiteral("外径 %1 内径 %2").arg(spec.radius).arg(spec.innerRadius);
        break;
    case AiShapeStar:
        out += QStringLiteral("%1 角、外半径 %2").arg(spec.points).arg(spec.radius);
        break;
    case AiShapeSpiral:
        out += QStringLiteral("圈数 %1、最大半径 %2").arg(spec.points).arg(spec.radius);
        break;
    case AiShapePoints:
        out += QStringLiteral("点数 %1").arg(spec.lampPoints.size());
        break;
    default:
        break;
    }
    out += QStringLiteral("；univ %1 通道 %2；%3")
               .arg(spec.universeStart)
               .arg(spec.channelStart)
               .arg(spec.rgbType == AiLayoutRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB"));
    if (spec.replaceExisting)
        out += QStringLiteral("；将清空现有布局");
    return out;
}

void AiLayoutDialog::takeSpec(const AiLayoutSpec& spec, const QString& note)
{
    m_specJson = spec.toJson();
    m_hasSpec = true;
    m_clear->setChecked(spec.replaceExisting);
    setStatus(specSummary(spec) + note);
}

void AiLayoutDialog::generate()
{
    const QString text = m_description->toPlainText().trimmed();
    if (text.isEmpty()) {
        setStatus(QStringLiteral("请先输入布局描述。"));
        return;
    }
    m_specJson.clear();
    m_hasSpec = false;
    setStatus(QString());
    saveInputs();
    QString parseError;
    if (m_layout) {
        AiLayoutSpec spec;
        if (m_layout->parseLayoutDescription(text, &spec, &parseError)) {
            takeSpec(spec, QStringLiteral("\n本地解析成功，点击「应用」生成布局。"));
            m_apply->setEnabled(true);
            return;
        }
    }
    if (DeepSeekClient::apiKey().trimmed().isEmpty()) {
        setStatus((lumensdk::isChineseLanguage()
                          ? QStringLiteral("本地解析失败（%1）。如需 AI 生成，请先在 %2 中填写 DeepSeek API Key。")
                          : QStringLiteral("The description could not be read here (%1). For AI generation, enter the "
                                           "DeepSeek API key under %2 first."))
                      .arg(parseError, AiServiceSettings::settingsPlace()));
        return;
    }
    setBusy(true);
    setStatus(QStringLiteral("正在通过 DeepSeek 生成布局 JSON..."));
    QPointer<AiLayoutDialog> self(this);
    m_client->chat(DeepSeekClient::layoutSystemPrompt(), buildUserPrompt(text), [self](const DeepSeekClient::Result& r) {
        if (!self)
            return;
        if (!r.ok) {
            self->setStatus(r.error);
        } else {
            AiLayoutSpec spec;
            QString error;
            if (!spec.fromJson(r.content, &error))
                self->setStatus(error);
            else
                self->takeSpec(spec, QStringLiteral("\nAI 布局 JSON 生成成功，点击「应用」生成布局。"));
        }
        self->setBusy(false);
    });
}

void AiLayoutDialog::apply()
{
    setStatus(QString());
    if (!m_hasSpec || m_specJson.isEmpty()) {
        setStatus(QStringLiteral("请先生成布局规格。"));
        return;
    }
    if (!m_layout) {
        setStatus(QStringLiteral("布局编辑器不可用。"));
        return;
    }
    AiLayoutSpec spec;
    QString error;
    if (!spec.fromJson(m_specJson, &error)) {
        setStatus(error);
        return;
    }
    spec.replaceExisting = m_clear->isChecked();
    QString message;
    m_layout->applyLayoutSpec(spec, &message);
    setStatus(message.isEmpty() ? QStringLiteral("生成完成。") : message);
    saveInputs();
}

void AiLayoutDialog::applyTheme()
{
    // setStyleSheet raises another style change; answering it again would
    // never end. Style changes also arrive while the window is being built.
    if (m_applyingTheme || !m_built)
        return;
    m_applyingTheme = true;
    aidialogframe::applyPalette(this);
    const QString sheet = QStringLiteral(
        "QDialog#AiLayoutDialog,QDialog#AiLayoutDialog QWidget{background-color:%1; color:%2;}"
        "QDialog#AiLayoutDialog QLabel{color:%2; background-color:%1; border:none;}"
        "QDialog#AiLayoutDialog QLineEdit,QDialog#AiLayoutDialog QTextEdit,QDialog#AiLayoutDialog QCheckBox{background-color:%3; color:%2;border:1px solid %4; border-radius:6px; padding:4px 8px;}"
        "QDialog#AiLayoutDialog QLineEdit:hover,QDialog#AiLayoutDialog QTextEdit:hover,QDialog#AiLayoutDialog QCheckBox:hover{border-color:%5;}"
        "QDialog#AiLayoutDialog QLineEdit:focus,QDialog#AiLayoutDialog QTextEdit:focus{border-color:%5;}"
        // The box itself in the text colour's outline: drawn from the palette
        // it had the panel's colour on the panel.
        "QDialog#AiLayoutDialog QCheckBox::indicator{width:14px; height:14px; border:1px solid %2; border-radius:3px; background-color:%1;}"
        "QDialog#AiLayoutDialog QCheckBox::indicator:checked{background-color:%5; border-color:%5; image:url(:/qss/checkbox_check_white.svg);}"
        "QDialog#AiLayoutDialog QPushButton{background-color:%3; color:%2;border:1px solid %4; border-radius:6px; min-height:24px; padding:4px 12px;}"
        "QDialog#AiLayoutDialog QPushButton:hover{background-color:%6; border-color:%5;}"
        "QDialog#AiLayoutDialog QPushButton:disabled{background-color:%6; color:%7; border-color:%4;}"
        "QDialog#AiLayoutDialog QWidget#childTitleBar,QDialog#AiLayoutDialog QWidget#childTitleDragSpace{background-color:%1; border:none;}"
        "QDialog#AiLayoutDialog QWidget#childTitleBarBottomLine{background-color:%4; border:none;}"
        "QDialog#AiLayoutDialog QLabel#childTitleTextLabel{color:%2; background:transparent;}"
        "QDialog#AiLayoutDialog QToolButton#childTitleButtonMinimize,QDialog#AiLayoutDialog QToolButton#childTitleButtonMaximize,QDialog#AiLayoutDialog QToolButton#childTitleButtonClose{background:transparent; color:%2; border:none; border-radius:4px; padding:0;}"
        "QDialog#AiLayoutDialog QToolButton#childTitleButtonMinimize:hover,QDialog#AiLayoutDialog QToolButton#childTitleButtonMaximize:hover{background-color:%6;}"
        "QDialog#AiLayoutDialog QToolButton#childTitleButtonClose:hover{background-color:#c42b1c; color:#ffffff;}")
                              .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                                   ThemeManager::elevatedPanelColor(), ThemeManager::borderColor(),
                                   ThemeManager::accentColor(), ThemeManager::hoverColor(), ThemeManager::mutedTextColor());
    setStyleSheet(sheet);
    m_status->setStyleSheet(QStringLiteral("color:%1;").arg(ThemeManager::mutedTextColor()));
    m_applyingTheme = false;
}

void AiLayoutDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QDialog::changeEvent(event);
}

namespace aidialogs {

void installLayoutDialogFactory(MapLayout* layout)
{
    if (!layout)
        return;
    layout->aiLayoutDialogFactory = [](MapLayout* l, QWidget* parent) -> QDialog* {
        return new AiLayoutDialog(l, parent);
    };
}

} // namespace aidialogs
