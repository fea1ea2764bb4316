// The AI effect dialog and the AI layout dialog, offscreen, against a chat
// and image server of the test's own on loopback, in the test's temporary
// data root.

#include "AiEffectDialog.h"
#include "AiEffectLibrary.h"
#include "AiLayoutDialog.h"
#include "AiLayoutSpec.h"
#include "AiLoopbackServer.h"
#include "AiServiceSettings.h"
#include "BindSettings.h"
#include "DataRoot.h"
#include "DeepSeekClient.h"
#include "ImageGenerationClient.h"
#include "MapLayout.h"
#include "AiTestSecrets.h"
#include "ShaderToyGl.h"
#include "TestEnv.h"
#include "TopLevel.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

QByteArray chatReply(const QString& content)
{
    QJsonObject message{{"content", content}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}})
        .toJson(QJsonDocument::Compact);
}

// Closes every message box that opens and keeps its title and text.
struct BoxWatcher
{
    QStringList seen;
    QTimer timer;
    BoxWatcher()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
};

bool waitUntil(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class AiDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AiTestSecrets::freshSettings();
        ASSERT_TRUE(server.start());
        QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), server.url(QStringLiteral("/chat/completions")));
        lumensdk::reloadUserSettings(); // as another program changed the file
        AiServiceSettings::setApiKey(QStringLiteral("sk-chat"));
    }

    AiLoopbackServer server;
};

// Generates with the given type and waits for the Generate button again.
void generate(AiEffectDialog& dialog, int type, const QString& prompt)
{
    dialog.typeBox()->setCurrentIndex(type);
    dialog.promptEdit()->setPlainText(prompt);
    dialog.generateTyped();
    EXPECT_TRUE(waitUntil([&dialog] { return dialog.generateButton()->isEnabled(); }));
}

} // namespace

TEST_F(AiDialogs, EffectDialogStoresEveryKind)
{
    BoxWatcher boxes;
    AiEffectDialog dialog(nullptr);
    const int before = AiEffectLibrary::load().size();

    // Effect (and video): a description reply becomes an "effect" entry.
    server.reply(200, chatReply(QStringLiteral(
                          "{\"version\":1,\"title\":\"心\",\"mode\":\"heart\",\"colorA\":\"#ff00ff\",\"colorB\":\"#8000ff\","
                          "\"parameters\":[]}")));
    generate(dialog, 1, QStringLiteral("  粉色爱心  "));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("已生成并存入 AI 灯效栏。"));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests.last().contains("Authorization: Bearer sk-chat"));

    // Shader: fences removed, the whole source kept.
    server.reply(200, chatReply(QStringLiteral("```glsl\n#define K 1.0\nvoid mainImage(out vec4 fragColor, in vec2 fragCoord)"
                                               "{fragColor=vec4(K);}\n```")));
    generate(dialog, 2, QStringLiteral("shader prompt"));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("已生成并存入 AI 特效栏。"));

    // Model: written below the data root's 3DFBX only because it reads.
    server.reply(200, chatReply(QStringLiteral("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")));
    generate(dialog, 4, QStringLiteral("一个三角形模型的描述文字很长很长"));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("已生成并存入 AI 特效栏。"));

    // Image: the image service's own endpoint and key.
    AiServiceSettings::setImageEndpoint(server.url(QString()));
    AiServiceSettings::setImageApiKey(QStringLiteral("sk-image"));
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    server.reply(200, QJsonDocument(QJsonObject{{"data", QJsonArray{QJsonObject{{"b64_json", QString::fromLatin1(png.toBase64())}}}}})
                          .toJson(QJsonDocument::Compact));
    generate(dialog, 3, QStringLiteral("图像"));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("已生成并存入 AI 特效栏。"));
    EXPECT_TRUE(server.requests.last().contains("Authorization: Bearer sk-image"));
    EXPECT_FALSE(server.requests.last().contains("sk-chat")) << "a key goes only to its own service";

    const auto entries = AiEffectLibrary::load();
    ASSERT_EQ(entries.size(), before + 4);
    EXPECT_EQ(entries.at(before).kind, QStringLiteral("effect"));
    EXPECT_EQ(entries.at(before).prompt, QStringLiteral("粉色爱心"));
    EXPECT_EQ(entries.at(before + 1).kind, QStringLiteral("shader"));
    EXPECT_TRUE(entries.at(before + 1).shaderSource.startsWith(QStringLiteral("\n#define K 1.0")));
    EXPECT_FALSE(entries.at(before + 1).shaderSource.contains(QStringLiteral("```")));
    EXPECT_EQ(entries.at(before + 2).kind, QStringLiteral("model"));
    EXPECT_EQ(entries.at(before + 2).title, QStringLiteral("AI 模型 一个三角形模型的描述文字很长很长").left(22));
    EXPECT_TRUE(entries.at(before + 2).modelPath.startsWith(lumensdk::dataRoot()));
    EXPECT_TRUE(QFileInfo::exists(entries.at(before + 2).modelPath));
    EXPECT_EQ(entries.at(before + 3).kind, QStringLiteral("image"));
    EXPECT_TRUE(QFileInfo(entries.at(before + 3).imagePath).fileName().startsWith(QStringLiteral("ai_")));
    EXPECT_TRUE(QFileInfo::exists(entries.at(before + 3).imagePath));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AiDialogs, EffectDialogRefusesWhatItCannotUse)
{
    BoxWatcher boxes;
    AiEffectDialog dialog(nullptr);
    const int before = AiEffectLibrary::load().size();
    const struct { int type; QString reply; const char* box; } rows[] = {
        {0, QStringLiteral("no json here"), "JSON 无效"},
        {2, QStringLiteral("void main(){gl_FragColor=vec4(1);}"), "生成失败"},
        {2, QStringLiteral("#version 330\nvoid mainImage(out vec4 c, in vec2 p){c=vec4(1);}"), "生成失败"},
        {4, QStringLiteral("this is no model"), "生成失败"},
    };
    for (const auto& r : rows) {
        boxes.seen.clear();
        server.reply(200, chatReply(r.reply));
        generate(dialog, r.type, QStringLiteral("p"));
        ASSERT_EQ(boxes.seen.size(), 1) << r.reply.toStdString();
        EXPECT_TRUE(boxes.seen.first().startsWith(QString::fromUtf8(r.box))) << boxes.seen.first().toStdString();
    }
    // Where OpenGL runs, a shader that does not build is refused as well.
    {
        ShaderToyGl gl;
        QVector<unsigned int> pixels;
        if (gl.render(QStringLiteral("void mainImage(out vec4 c, in vec2 p){c=vec4(1.0);}"), 0, 4, 4, ShaderToyParams(), pixels)) {
            boxes.seen.clear();
            server.reply(200, chatReply(QStringLiteral("void mainImage(out vec4 c, in vec2 p){c=noSuchThing;}")));
            generate(dialog, 2, QStringLiteral("p"));
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_TRUE(boxes.seen.first().contains(QStringLiteral("无法编译"))) << boxes.seen.first().toStdString();
        }
    }
    EXPECT_EQ(AiEffectLibrary::load().size(), before);
    EXPECT_FALSE(QDir(lumensdk::dataRoot() + QStringLiteral("/3DFBX")).entryList(QDir::Files).contains(QStringLiteral("x")));

    // Blank prompt and missing key: refused before anything is sent.
    const int sent = server.requests.size();
    boxes.seen.clear();
    dialog.promptEdit()->setPlainText(QStringLiteral("   "));
    dialog.generateTyped();
    AiServiceSettings::setApiKey(QString());
    dialog.typeBox()->setCurrentIndex(3);
    dialog.promptEdit()->setPlainText(QStringLiteral("x"));
    dialog.generateTyped();
    waitUntil([&boxes] { return boxes.seen.size() == 2; });
    EXPECT_EQ(boxes.seen, QStringList({QStringLiteral("缺少提示词: 请填写生成描述。"),
                                       QStringLiteral("缺少 API Key: 请先在 设置 › 应用设置 › AI 配置 中填写 DeepSeek API Key。")}));
    EXPECT_EQ(server.requests.size(), sent);
}

TEST_F(AiDialogs, EffectDialogRemembersAndThemesWithoutRecursion)
{
    AiEffectDialog::rememberedState() = AiEffectDialog::RememberedState();
    {
        AiEffectDialog first(nullptr);
        EXPECT_EQ(first.size(), QSize(720, 680));
        EXPECT_TRUE(first.promptEdit()->toPlainText().startsWith(QStringLiteral("生成一个粉紫色爱心特效")));
        EXPECT_EQ(first.typeBox()->currentText(), QStringLiteral("特效"));
        EXPECT_FALSE(first.statusLabel()->text().isEmpty());
        first.promptEdit()->setPlainText(QString());
        first.resize(600, 500);
        first.typeBox()->setCurrentIndex(2);
        first.reject();
        // A style sheet set from outside raises the style change the dialog
        // answers once.
        first.setStyleSheet(QString());
        first.applyTheme();
        EXPECT_TRUE(first.styleSheet().startsWith(QStringLiteral("QDialog#AiEffectDialog,QDialog#AiEffectDialog QWidget{")));
    }
    AiEffectDialog second(nullptr);
    EXPECT_TRUE(second.promptEdit()->toPlainText().isEmpty());
    EXPECT_EQ(second.size(), QSize(600, 500));
    EXPECT_EQ(second.typeBox()->currentIndex(), 0) << "the type is not remembered";
}

TEST_F(AiDialogs, LayoutDialogParsesLocallyAndApplies)
{
    MapLayout layout(nullptr);
    AiLayoutDialog dialog(&layout);
    dialog.setStyleSheet(QString()); // no endless style-change answer
    dialog.descriptionEdit()->setPlainText(QStringLiteral("布局一个10*10*10的立方体"));
    dialog.clearBox()->setChecked(true);
    dialog.generate();
    EXPECT_TRUE(dialog.hasSpec());
    EXPECT_TRUE(dialog.statusLabel()->text().endsWith(QStringLiteral("\n本地解析成功，点击「应用」生成布局。")));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(QStringLiteral("形状：立方体；尺寸 10×10×10")))
        << dialog.statusLabel()->text().toStdString();
    EXPECT_TRUE(server.requests.isEmpty()) << "a local parse sends nothing";
    EXPECT_TRUE(dialog.applyButton()->isEnabled());

    dialog.apply();
    EXPECT_GT(layout.fixtureCount(), 0) << dialog.statusLabel()->text().toStdString();

    // Empty description: the held description stays.
    dialog.descriptionEdit()->setPlainText(QStringLiteral("  "));
    dialog.generate();
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("请先输入布局描述。"));
    EXPECT_TRUE(dialog.hasSpec());
}

TEST_F(AiDialogs, LayoutDialogAsksTheChatServiceOnlyWhenTheParserFails)
{
    MapLayout layout(nullptr);
    AiLayoutDialog dialog(&layout);
    server.reply(200, chatReply(QStringLiteral("{\"version\":1,\"universeStart\":3,\"rgbType\":\"RGBW\",\"replaceExisting\":true,"
                                               "\"shape\":{\"type\":\"star\",\"radius\":8,\"points\":5,\"count\":3}}")));
    dialog.descriptionEdit()->setPlainText(QStringLiteral("嗯嗯"));
    dialog.generate();
    EXPECT_FALSE(dialog.generateButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&dialog] { return dialog.generateButton()->isEnabled(); }));
    EXPECT_EQ(dialog.statusLabel()->text(),
              QStringLiteral("形状：3 × 星形；5 角、外半径 8；univ 3 通道 1；RGBW；将清空现有布局\nAI 布局 JSON 生成成功，点击「应用」生成布局。"));
    EXPECT_TRUE(dialog.applyButton()->isEnabled());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests.first().contains(QStringLiteral("当前矩阵尺寸：").toUtf8()));

    // A reply that is no layout JSON: its error, Apply off.
    server.reply(200, chatReply(QStringLiteral("no json")));
    dialog.generate();
    ASSERT_TRUE(waitUntil([&dialog] { return dialog.generateButton()->isEnabled(); }));
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    EXPECT_FALSE(dialog.hasSpec());

    // No key: the parser's error and the settings path, nothing sent.
    AiServiceSettings::setApiKey(QString());
    dialog.generate();
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(QStringLiteral("本地解析失败（")));
    EXPECT_EQ(server.requests.size(), 2);

    // Without a map: Apply reports it.
    AiLayoutDialog lonely(nullptr);
    lonely.apply();
    EXPECT_EQ(lonely.statusLabel()->text(), QStringLiteral("请先生成布局规格。"));
}

TEST_F(AiDialogs, LayoutInputsSurviveTheDialog)
{
    {
        AiLayoutDialog dialog(nullptr);
        dialog.descriptionEdit()->setPlainText(QStringLiteral("布局一个圆"));
        dialog.clearBox()->setChecked(true);
        dialog.reject();
    }
    AiLayoutDialog again(nullptr);
    EXPECT_EQ(again.descriptionEdit()->toPlainText(), QStringLiteral("布局一个圆"));
    EXPECT_TRUE(again.clearBox()->isChecked());
}

TEST_F(AiDialogs, EffectDialogFollowsTheLanguage)
{
    if (!topLevel())
        topLevel() = new TopLevel(testing_env::tempRoot() + QStringLiteral("/Config.list"));
    topLevel()->switchLanguage(1);
    AiEffectDialog::rememberedState() = AiEffectDialog::RememberedState();
    AiEffectDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("AI 参数 JSON 动态特效"));
    EXPECT_EQ(dialog.generateButton()->text(), QStringLiteral("生成参数 JSON"));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("使用 deepseek-chat 生成动态特效参数 JSON；内部可用真实图资产时自动增强。"));
    topLevel()->switchLanguage(2);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("AI Parameter JSON Dynamic Effect"));
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(QStringLiteral("Use deepseek-chat")));
    EXPECT_EQ(dialog.typeBox()->itemText(3), QStringLiteral("Image"));
    auto* typeLabel = dialog.findChild<QLabel*>(QStringLiteral("aiEffectTypeLabel"));
    ASSERT_NE(typeLabel, nullptr);
    EXPECT_EQ(typeLabel->text(), QStringLiteral("Type"));
    // A request's outcome is not a default text: it stays.
    dialog.statusLabel()->setText(QStringLiteral("已生成并存入 AI 灯效栏。"));
    topLevel()->switchLanguage(1);
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("已生成并存入 AI 灯效栏。"));
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("关闭"));
    EXPECT_EQ(typeLabel->text(), QStringLiteral("类型"));
    EXPECT_EQ(dialog.typeBox()->itemText(3), QStringLiteral("图像"));
}

// Without a key every AI path tells where the key goes, in the language in
// force and by the entries the menus really have (no "配置->设置", no
// Chinese in the English interface).
TEST_F(AiDialogs, MissingKeyNamesTheSettingsEntryInTheUiLanguage)
{
    if (!topLevel())
        topLevel() = new TopLevel(testing_env::tempRoot() + QStringLiteral("/Config.list"));
    struct Row
    {
        int language;
        const char* place;
        const char* effectBox;
        const char* layoutStatusEnd;
        const char* chatError;
        const char* imageError;
    };
    const Row rows[] = {
        {1, "设置 › 应用设置 › AI 配置", "缺少 API Key: 请先在 设置 › 应用设置 › AI 配置 中填写 DeepSeek API Key。",
         "如需 AI 生成，请先在 设置 › 应用设置 › AI 配置 中填写 DeepSeek API Key。",
         "请先在 设置 › 应用设置 › AI 配置 中填写 DeepSeek API Key。",
         "请先在 设置 › 应用设置 › AI 配置 中填写图片生成接口地址和 API Key。"},
        {2, "Settings › Application Settings › AI Settings",
         "API key missing: Enter the DeepSeek API key under Settings › Application Settings › AI Settings first.",
         "For AI generation, enter the DeepSeek API key under Settings › Application Settings › AI Settings first.",
         "Enter the DeepSeek API key under Settings › Application Settings › AI Settings first.",
         "Enter the image service's address and API key under Settings › Application Settings › AI Settings first."},
    };
    AiServiceSettings::setApiKey(QString());
    const int sent = server.requests.size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        topLevel()->switchLanguage(row.language);
        EXPECT_EQ(AiServiceSettings::settingsPlace(), QString::fromUtf8(row.place));

        BoxWatcher boxes;
        AiEffectDialog dialog(nullptr);
        dialog.typeBox()->setCurrentIndex(0);
        dialog.promptEdit()->setPlainText(QStringLiteral("x"));
        dialog.generateTyped();
        waitUntil([&boxes] { return boxes.seen.size() == 1; });
        EXPECT_EQ(boxes.seen, QStringList{QString::fromUtf8(row.effectBox)});

        MapLayout layout(nullptr);
        AiLayoutDialog layoutDialog(&layout);
        layoutDialog.descriptionEdit()->setPlainText(QStringLiteral("嗯嗯"));
        layoutDialog.generate();
        EXPECT_TRUE(layoutDialog.statusLabel()->text().endsWith(QString::fromUtf8(row.layoutStatusEnd)))
            << layoutDialog.statusLabel()->text().toStdString();

        DeepSeekClient chat;
        QString chatError;
        chat.chat(QStringLiteral("s"), QStringLiteral("u"), [&chatError](const DeepSeekClient::Result& r) { chatError = r.error; });
        EXPECT_EQ(chatError, QString::fromUtf8(row.chatError));

        ImageGenerationClient image;
        ImageGenerationClient::Request request;
        request.prompt = QStringLiteral("x");
        QString imageError;
        image.generate(request, [&imageError](const ImageGenerationClient::Result& r) { imageError = r.error; });
        EXPECT_EQ(imageError, QString::fromUtf8(row.imageError));

        if (row.language == 2) {
            for (const QString& text : {boxes.seen.value(0), chatError, imageError}) {
                EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
                    << text.toStdString();
            }
        }
    }
    EXPECT_EQ(server.requests.size(), sent);
    topLevel()->switchLanguage(1);
}
