// The AI service clients against HTTP servers of the test's own on loopback:
// the bound HTTP/1.1 client byte for byte and through every way a response
// can end, the chat client on each transport with its texts and its key
// handling, and the image client's files.

#include "AiLoopbackServer.h"
#include "AiServiceSettings.h"
#include "BindSettings.h"
#include "BoundHttpsRequest.h"
#include "DeepSeekClient.h"
#include "ImageGenerationClient.h"
#include "AiTestSecrets.h"
#include "TestEnv.h"
#include "UserSettings.h"
#include "AtomicFileWriter.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <zlib.h>

namespace {

template <typename T>
bool waitFor(const std::optional<T>& value, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!value && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return bool(value);
}

QString fixture(const char* name)
{
    return QStringLiteral(TLS_DIR "/") + QLatin1String(name);
}

void trustTestCa()
{
    QFile f(fixture("ca.pem"));
    f.open(QIODevice::ReadOnly);
    AiTransport::setExtraCaCertificatesForTesting(QSslCertificate::fromData(f.readAll(), QSsl::Pem));
}

class AiServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AiTestSecrets::freshSettings();
        AiTransport::setTimeoutForTesting(0);
        AiTransport::setTlsCheckForTesting({});
        trustTestCa();
    }
    void TearDown() override
    {
        AiTransport::setTimeoutForTesting(0);
        AiTransport::setTlsCheckForTesting({});
        saveAiBindIpv4(QString());
    }
};

std::optional<BoundHttpsRequest::Response> runBound(AiLoopbackServer& server, const QString& url,
                                                     const BoundHttpsRequest::Limits& limits = {})
{
    QObject context;
    std::optional<BoundHttpsRequest::Response> out;
    EXPECT_TRUE(BoundHttpsRequest::post(&context, QUrl(url), {{"Content-Type", "application/json"}}, "{}",
                                        QStringLiteral("127.0.0.1"),
                                        [&out](const BoundHttpsRequest::Response& r) { out = r; }, limits));
    waitFor(out, 10000);
    (void)server;
    return out;
}

} // namespace

TEST_F(AiServices, ShouldUseNeedsAnAddressAndAnotherHost)
{
    const struct { const char* url; const char* bind; bool use; } rows[] = {
        {"https://api.example.com/x", "10.0.0.5", true},
        {"http://api.example.com/x", " 10.0.0.5 ", true},
        {"https://api.example.com/x", "  ", false},
        {"https://localhost/x", "10.0.0.5", false},
        {"http://127.0.0.1:8080/x", "10.0.0.5", false},
        {"http://[::1]:8080/x", "10.0.0.5", false},
        {"ftp://api.example.com/x", "10.0.0.5", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(BoundHttpsRequest::shouldUse(QUrl(QString::fromLatin1(r.url)), QString::fromLatin1(r.bind)), r.use) << r.url;
}

TEST_F(AiServices, RequestBytesAndHostLines)
{
    const BoundHttpsRequest::Headers headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    EXPECT_EQ(BoundHttpsRequest::buildRequest(QUrl("https://h/p?a=1"), "POST", headers, "{}"),
              QByteArray("POST /p?a=1 HTTP/1.1\r\n"
                         "Host: h\r\n"
                         "User-Agent: Revudazede/1.0\r\n"
                         "Connection: close\r\n"
                         "Content-Type: application/json\r\n"
                         "Authorization: Bearer k\r\n"
                         "Content-Length: 2\r\n\r\n{}"));
    const struct { const char* url; const char* start; } rows[] = {
        {"https://h:8443/x", "POST /x HTTP/1.1\r\nHost: h:8443\r\n"},
        {"http://h:443/", "POST / HTTP/1.1\r\nHost: h:443\r\n"},
        {"https://h:443", "POST / HTTP/1.1\r\nHost: h\r\n"},
        {"http://h", "POST / HTTP/1.1\r\nHost: h\r\n"},
    };
    for (const auto& r : rows)
        EXPECT_TRUE(BoundHttpsRequest::buildRequest(QUrl(r.url), "POST", {}, {}).startsWith(r.start)) << r.url;
}

TEST_F(AiServices, SetUpFailuresCallBackBeforePostReturns)
{
    QObject context;
    const struct { const char* bind; const char* prefix; } rows[] = {
        {"192.168.1.300", "无效的绑定 IPv4。"},
        {"fe80::1", "无效的绑定 IPv4。"},
        {"192.0.2.77", "绑定本地地址失败："}, // no interface owns it
    };
    for (const auto& r : rows) {
        std::optional<BoundHttpsRequest::Response> out;
        EXPECT_TRUE(BoundHttpsRequest::post(&context, QUrl("http://127.0.0.2:9/x"), {}, {}, QString::fromLatin1(r.bind),
                                            [&out](const BoundHttpsRequest::Response& resp) { out = resp; }));
        ASSERT_TRUE(out) << r.bind;
        EXPECT_TRUE(out->error.startsWith(QString::fromUtf8(r.prefix))) << r.bind << out->error.toStdString();
    }
}

// Bound to 127.0.0.1, the server on 127.0.0.2: the real bound path.
TEST_F(AiServices, BoundResponsesEndAsTheyShould)
{
    const QByteArray head200 = "HTTP/1.1 200 OK\r\n";
    struct Row
    {
        const char* name;
        QList<QByteArray> pieces;
        AiLoopbackServer::End end;
        int status;
        QByteArray body;
        const char* errorPrefix; // null: success
    };
    const QList<Row> rows{
        {"one piece, length", {head200 + "Content-Length: 5\r\n\r\nhello"}, AiLoopbackServer::End::Close, 200, "hello", nullptr},
        {"split inside the empty line and the body", {head200 + "Content-Length: 5\r\n\r", "\nhe", "llo"},
         AiLoopbackServer::End::Hold, 200, "hello", nullptr},
        {"bytes beyond the length dropped", {head200 + "Content-Length: 2\r\n\r\nhello"}, AiLoopbackServer::End::Hold, 200, "he", nullptr},
        {"chunked with an extension, split in a size line",
         {head200 + "Transfer-Encoding: gzip, Chunked\r\nContent-Length: 99\r\n\r\n5;ext", "=1\r\nhello\r\n0\r\n\r\n"},
         AiLoopbackServer::End::Hold, 200, "hello", nullptr},
        {"204 with the status line alone", {"HTTP/1.1 204 No Content\r\n\r\n"}, AiLoopbackServer::End::Close, 204, "", nullptr},
        {"401 is delivered, not failed", {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\n{}"}, AiLoopbackServer::End::Close, 401, "{}", nullptr},
        {"unannounced length ends with an orderly close", {head200 + "\r\nabc", "def"}, AiLoopbackServer::End::Close, 200, "abcdef", nullptr},
        {"unannounced length cut by a reset", {head200 + "\r\nabc"}, AiLoopbackServer::End::Reset, 0, "", "Connection reset"},
        {"close before the head", {"HTTP/1.1 200"}, AiLoopbackServer::End::Close, 0, "", "连接在收到完整响应头之前关闭。"},
        {"bad chunk size", {head200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"}, AiLoopbackServer::End::Hold, 0, "", "无效的 chunked 编码。"},
        {"chunk size beyond 31 bits", {head200 + "Transfer-Encoding: chunked\r\n\r\n80000000\r\n"}, AiLoopbackServer::End::Hold, 0, "", "无效的 chunked 编码。"},
        {"chunk data without its line end", {head200 + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY"}, AiLoopbackServer::End::Hold, 0, "", "chunk 数据格式错误。"},
        {"head above 64 KiB", {head200 + "X-Pad: " + QByteArray(70 * 1024, 'a')}, AiLoopbackServer::End::Hold, 0, "", "响应头过大。"},
        {"announced body above the cap", {head200 + "Content-Length: 2000\r\n\r\n"}, AiLoopbackServer::End::Hold, 0, "", "响应体过大。"},
        {"chunked body above the cap", {head200 + "Transfer-Encoding: chunked\r\n\r\n7d0\r\n"}, AiLoopbackServer::End::Hold, 0, "", "响应体过大。"},
        {"unannounced body above the cap", {head200 + "\r\n" + QByteArray(1500, 'x'), QByteArray(600, 'x')}, AiLoopbackServer::End::Hold, 0, "", "响应体过大。"},
    };
    BoundHttpsRequest::Limits limits;
    limits.maxBodyBytes = 1024;
    AiTransport::setTimeoutForTesting(1500);
    for (const Row& row : rows) {
        AiLoopbackServer server;
        ASSERT_TRUE(server.start());
        server.pieces = row.pieces;
        server.end = row.end;
        const auto out = runBound(server, server.url(QStringLiteral("/v1/x?q=1")), limits);
        ASSERT_TRUE(out) << row.name;
        if (row.errorPrefix) {
            EXPECT_TRUE(out->error.startsWith(QString::fromUtf8(row.errorPrefix)))
                << row.name << ": " << out->error.toStdString();
            EXPECT_TRUE(out->body.isEmpty()) << row.name;
            EXPECT_EQ(out->statusCode, 0) << row.name;
        } else {
            EXPECT_TRUE(out->error.isEmpty()) << row.name << ": " << out->error.toStdString();
            EXPECT_EQ(out->statusCode, row.status) << row.name;
            EXPECT_EQ(out->body, row.body) << row.name;
        }
        ASSERT_EQ(server.requests.size(), 1) << row.name;
        EXPECT_EQ(server.requests.first(),
                  BoundHttpsRequest::buildRequest(QUrl(server.url(QStringLiteral("/v1/x?q=1"))), "POST",
                                                  {{"Content-Type", "application/json"}}, "{}"))
            << row.name;
    }
}

TEST_F(AiServices, TimeOutsAlwaysSayTimeOut)
{
    AiTransport::setTimeoutForTesting(150);
    const QList<QList<QByteArray>> cases{
        {},                                                   // no head at all
        {"HTTP/1.1 200 OK\r\n\r\npartial"},                   // unannounced length, never closed
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, // length never reached
    };
    for (const auto& pieces : cases) {
        AiLoopbackServer server;
        ASSERT_TRUE(server.start());
        server.pieces = pieces;
        server.end = AiLoopbackServer::End::Hold;
        const auto out = runBound(server, server.url(QStringLiteral("/")));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->error, QStringLiteral("请求超时。"));
        EXPECT_TRUE(out->body.isEmpty());
    }
}

TEST_F(AiServices, DestroyedContextGetsNoCallback)
{
    AiLoopbackServer server;
    ASSERT_TRUE(server.start());
    server.end = AiLoopbackServer::End::Hold;
    server.pieces = {};
    bool called = false;
    auto* context = new QObject;
    BoundHttpsRequest::post(context, QUrl(server.url(QStringLiteral("/"))), {}, "{}", QStringLiteral("127.0.0.1"),
                            [&called](const BoundHttpsRequest::Response&) { called = true; });
    QElapsedTimer t;
    t.start();
    while (server.requests.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.requests.size(), 1);
    delete context;
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(called);
}

TEST_F(AiServices, TlsPeerIsVerifiedAgainstTheHost)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS in this Qt";
    const struct { const char* cert; const char* key; bool ok; } rows[] = {
        {"good.pem", "good.key", true},
        {"untrusted.pem", "untrusted.key", false},
        {"wronghost.pem", "wronghost.key", false},
    };
    for (const auto& r : rows) {
        AiLoopbackServer server;
        ASSERT_TRUE(server.start());
        server.certFile = fixture(r.cert);
        server.keyFile = fixture(r.key);
        server.reply(200, "{\"a\":1}");
        const auto out = runBound(server, server.url(QStringLiteral("/t"), true));
        ASSERT_TRUE(out) << r.cert;
        if (r.ok) {
            EXPECT_TRUE(out->error.isEmpty()) << out->error.toStdString();
            EXPECT_EQ(out->body, QByteArray("{\"a\":1}"));
        } else {
            EXPECT_FALSE(out->error.isEmpty()) << r.cert;
            EXPECT_TRUE(server.requests.isEmpty()) << r.cert << ": the request left before the peer was checked";
        }
    }
}

// ---------------------------------------------------------------------------
// Chat client

namespace {
QByteArray chatAnswer(const QString& content)
{
    QJsonObject message{{"content", content}};
    QJsonObject choice{{"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

std::optional<DeepSeekClient::Result> runChat(DeepSeekClient& client, bool* before = nullptr)
{
    std::optional<DeepSeekClient::Result> out;
    client.chat(QStringLiteral("系统"), QStringLiteral("用户"), [&out](const DeepSeekClient::Result& r) { out = r; });
    if (before)
        *before = bool(out);
    waitFor(out, 10000);
    return out;
}
} // namespace

TEST_F(AiServices, ChatOnBothTransportsGivesContentAndErrors)
{
    AiServiceSettings::setApiKey(QStringLiteral("  sk-secret-1  "));
    const QString errorBody = QStringLiteral("{\"error\":{\"message\":\"M bad key\"}}");
    for (const bool bound : {true, false}) {
        saveAiBindIpv4(bound ? QStringLiteral("127.0.0.1") : QString());
        struct Row
        {
            int status;
            QByteArray body;
            QString expected; // content, or the error
            bool ok;
        };
        const QList<Row> rows{
            {200, chatAnswer(QStringLiteral("  答案  ")), QStringLiteral("答案"), true},
            {200, chatAnswer(QStringLiteral("   ")), QStringLiteral("DeepSeek 返回内容为空。"), false},
            {200, "{}", QStringLiteral("DeepSeek 没有返回候选结果。"), false},
            {200, "not json", QStringLiteral("DeepSeek 响应无法解析，HTTP 200。"), false},
            {401, errorBody.toUtf8(),
             bound ? QStringLiteral("M bad key") : QStringLiteral("DeepSeek 请求失败 (HTTP 401)：M bad key"), false},
        };
        for (const Row& row : rows) {
            AiLoopbackServer server;
            ASSERT_TRUE(server.start());
            server.reply(row.status, row.body);
            QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), server.url(QStringLiteral("/chat/completions")));
            lumensdk::reloadUserSettings(); // as another program changed the file
            DeepSeekClient client;
            const auto out = runChat(client);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->ok, row.ok) << bound << " " << row.body.constData();
            EXPECT_EQ(row.ok ? out->content : out->error, row.expected) << bound << " " << row.body.constData();
            ASSERT_EQ(server.requests.size(), 1);
            const QByteArray req = server.requests.first();
            EXPECT_TRUE(req.startsWith("POST /chat/completions HTTP/1.1\r\n"));
            EXPECT_TRUE(req.contains("\r\nAuthorization: Bearer sk-secret-1\r\n")) << "the key is sent trimmed";
            const QByteArray body = req.mid(req.indexOf("\r\n\r\n") + 4);
            EXPECT_EQ(body, DeepSeekClient::requestBody(QStringLiteral("系统"), QStringLiteral("用户"),
                                                        QStringLiteral("deepseek-chat")));
        }
    }
}

namespace {
QStringList& capturedLog()
{
    static QStringList lines;
    return lines;
}
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    capturedLog() << text;
}
} // namespace

// Over TLS on both transports, with the log watched for the key.
TEST_F(AiServices, ChatOverTlsKeepsTheKeyOutOfTheLog)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS in this Qt";
    AiServiceSettings::setApiKey(QStringLiteral("sk-tls-secret"));
    capturedLog().clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    for (const bool bound : {true, false}) {
        saveAiBindIpv4(bound ? QStringLiteral("127.0.0.1") : QString());
        AiLoopbackServer server;
        ASSERT_TRUE(server.start());
        server.certFile = fixture("good.pem");
        server.keyFile = fixture("good.key");
        server.reply(200, chatAnswer(QStringLiteral("ok")));
        QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), server.url(QStringLiteral("/chat/completions"), true));
        lumensdk::reloadUserSettings(); // as another program changed the file
        DeepSeekClient client;
        const auto out = runChat(client);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->content, QStringLiteral("ok")) << bound << " " << out->error.toStdString();
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_TRUE(server.requests.first().contains("Bearer sk-tls-secret"));
    }
    qInstallMessageHandler(previous);
    for (const QString& line : capturedLog())
        EXPECT_FALSE(line.contains(QStringLiteral("sk-tls-secret"))) << line.toStdString();
}

TEST_F(AiServices, ChatRequestBodyIsCompactAndOrdered)
{
    EXPECT_EQ(DeepSeekClient::requestBody(QStringLiteral("S"), QStringLiteral("用"), QStringLiteral("m")),
              QByteArray("{\"max_tokens\":1600,\"messages\":[{\"content\":\"S\",\"role\":\"system\"},"
                         "{\"content\":\"") + QStringLiteral("用").toUtf8()
                  + "\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false,\"temperature\":0.25}");
}

TEST_F(AiServices, ChatTimeOutOnTheAccessManager)
{
    AiServiceSettings::setApiKey(QStringLiteral("sk-1"));
    AiTransport::setTimeoutForTesting(150);
    AiLoopbackServer server;
    ASSERT_TRUE(server.start());
    server.end = AiLoopbackServer::End::Hold;
    QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), server.url(QStringLiteral("/chat/completions")));
    lumensdk::reloadUserSettings(); // as another program changed the file
    DeepSeekClient client;
    const auto out = runChat(client);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->error, QStringLiteral("DeepSeek 请求失败 (HTTP 0)：DeepSeek 响应无法解析，HTTP 0。"));
}

TEST_F(AiServices, KeyGoesNowhereItShouldNot)
{
    // No key: an immediate refusal, nothing sent.
    AiLoopbackServer server;
    ASSERT_TRUE(server.start());
    server.reply(200, chatAnswer(QStringLiteral("x")));
    QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), server.url(QStringLiteral("/chat/completions")));
    lumensdk::reloadUserSettings(); // as another program changed the file
    DeepSeekClient client;
    AiServiceSettings::setApiKey(QStringLiteral("   "));
    bool before = false;
    auto out = runChat(client, &before);
    EXPECT_TRUE(before);
    EXPECT_EQ(out->error, QStringLiteral("请先在 设置 › 应用设置 › AI 配置 中填写 DeepSeek API Key。"));

    // Plain http to a host that is not loopback: refused before connecting.
    AiServiceSettings::setApiKey(QStringLiteral("sk-never-leaves"));
    QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), QStringLiteral("http://192.0.2.10/chat/completions"));
    lumensdk::reloadUserSettings(); // as another program changed the file
    out = runChat(client, &before);
    EXPECT_TRUE(before);
    EXPECT_TRUE(out->error.contains(QStringLiteral("http"))) << out->error.toStdString();

    // https without TLS in Qt: a clear refusal at once.
    AiTransport::setTlsCheckForTesting([] { return false; });
    QSettings().setValue(QStringLiteral("AI/DeepSeek/baseUrl"), QStringLiteral("https://192.0.2.10/chat/completions"));
    lumensdk::reloadUserSettings(); // as another program changed the file
    out = runChat(client, &before);
    EXPECT_TRUE(before);
    EXPECT_TRUE(out->error.contains(QStringLiteral("SSL"))) << out->error.toStdString();
    AiTransport::setTlsCheckForTesting({});
    EXPECT_TRUE(server.requests.isEmpty());

    // The key stays out of the settings file.
    QSettings().sync();
    QFile file(QSettings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("sk-never-leaves"));
    EXPECT_EQ(AiTestSecrets::instance().entries.value(QStringLiteral("AI/DeepSeek/apiKey")), QStringLiteral("sk-never-leaves"));
}

TEST_F(AiServices, ChatSettingsDefaults)
{
    DeepSeekClient::setModel(QStringLiteral("  "));
    EXPECT_EQ(DeepSeekClient::model(), QStringLiteral("deepseek-chat"));
    lumensdk::waitForLaterCommits(); // the file is written on the writers' thread
    EXPECT_EQ(QSettings().value(QStringLiteral("AI/DeepSeek/model")).toString(), QStringLiteral("deepseek-chat"));
    EXPECT_TRUE(DeepSeekClient::baseUrl().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(DeepSeekClient::baseUrl().endsWith(QStringLiteral("/chat/completions")));
}

// ---------------------------------------------------------------------------
// Image client

namespace {
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// A 10 × 8 picture: opaque red block at (3..6, 2..4), the rest transparent,
// one pixel of alpha 128 inside.
QImage marginPicture()
{
    QImage img(10, 8, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 2; y <= 4; ++y)
        for (int x = 3; x <= 6; ++x)
            img.setPixel(x, y, qRgba(255, 0, 0, 255));
    img.setPixel(4, 3, qRgba(255, 0, 0, 128));
    return img;
}

// A real PNG whose header claims 100000 × 100000 pixels.
QByteArray pngBomb()
{
    QByteArray png = pngOf(QImage(1, 1, QImage::Format_ARGB32));
    // IHDR data starts at byte 16 (8 signature + 4 length + 4 type).
    const quint32 edge = 100000;
    for (int i = 0; i < 2; ++i) {
        png[16 + i * 4] = char(edge >> 24);
        png[17 + i * 4] = char(edge >> 16);
        png[18 + i * 4] = char(edge >> 8);
        png[19 + i * 4] = char(edge);
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    png[29] = char(crc >> 24);
    png[30] = char(crc >> 16);
    png[31] = char(crc >> 8);
    png[32] = char(crc);
    return png;
}

QByteArray imageAnswer(const QByteArray& b64)
{
    return QJsonDocument(QJsonObject{{"data", QJsonArray{QJsonObject{{"b64_json", QString::fromLatin1(b64)}}}}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

TEST_F(AiServices, ImageIsCutNamedAndMasked)
{
    QTemporaryDir dir;
    AiLoopbackServer server;
    ASSERT_TRUE(server.start());
    for (const QByteArray& prefix : {QByteArray(), QByteArray("DATA:image/png;base64,")}) {
        server.requests.clear();
        server.reply(200, imageAnswer(prefix + pngOf(marginPicture()).toBase64()));
        ImageGenerationClient client;
        client.setClockForTesting([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC); });
        ImageGenerationClient::Request request;
        request.endpoint = server.url(QString());
        request.apiKey = QStringLiteral(" img-key ");
        request.model = QStringLiteral("gpt-image-1");
        request.prompt = QStringLiteral("a/b: c?");
        request.outputDir = dir.path() + QStringLiteral("/cache");
        request.size = 1024;
        request.sendResponseFormat = false;
        request.seed = 42;
        std::optional<ImageGenerationClient::Result> out;
        client.generate(request, [&out](const ImageGenerationClient::Result& r) { out = r; });
        ASSERT_TRUE(waitFor(out));
        ASSERT_TRUE(out->ok) << out->error.toStdString();
        EXPECT_EQ(QFileInfo(out->imagePath).fileName(), QStringLiteral("20260304050607089_42_a_b_c_.png"));
        const QImage saved(out->imagePath);
        EXPECT_EQ(saved.size(), QSize(4, 3));
        const QImage mask(out->maskPath);
        ASSERT_FALSE(mask.isNull());
        EXPECT_EQ(mask.pixel(1, 1), qRgba(128, 128, 128, 128)); // the alpha rule
        EXPECT_EQ(qAlpha(mask.pixel(0, 0)), 255);

        ASSERT_EQ(server.requests.size(), 1);
        const QByteArray req = server.requests.first();
        EXPECT_TRUE(req.startsWith("POST /v1/images/generations HTTP/1.1\r\n"));
        EXPECT_TRUE(req.contains("Authorization: Bearer img-key\r\n"));
        EXPECT_TRUE(req.contains("\"size\":\"1024x1024\""));
        EXPECT_FALSE(req.contains("response_format"));
    }
}

TEST_F(AiServices, ImageRefusals)
{
    QTemporaryDir dir;
    ImageGenerationClient client;
    ImageGenerationClient::Request request;
    request.outputDir = dir.path();
    request.prompt = QStringLiteral("x");
    request.seed = 1;
    const struct { QByteArray body; int status; const char* error; } rows[] = {
        {imageAnswer(pngBomb().toBase64()), 200, "图片尺寸过大"},
        {imageAnswer("AAAA"), 200, "图片生成结果无法按 PNG 解码。"},
        {"[]", 500, "图片生成响应不是有效 JSON，HTTP 500。"},
        {"{\"error\":{\"message\":\"quota\"}}", 401, "quota"},
        {"{}", 200, "图片生成响应没有包含 base64 图片，HTTP 200。"},
    };
    for (const auto& r : rows) {
        const auto result = client.parseReply(request, r.body, r.status);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.startsWith(QString::fromUtf8(r.error))) << result.error.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // Without its own endpoint or key the image client sends nothing.
    std::optional<ImageGenerationClient::Result> out;
    request.apiKey = QStringLiteral("k");
    client.generate(request, [&out](const ImageGenerationClient::Result& r) { out = r; });
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->ok);
}

TEST_F(AiServices, ImageCutEdgeCases)
{
    QImage clear(5, 5, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(ImageGenerationClient::cropToOpaqueBounds(clear).size(), QSize(5, 5));
    QImage row = clear;
    row.setPixel(1, 2, qRgba(1, 1, 1, 255));
    row.setPixel(3, 2, qRgba(1, 1, 1, 255));
    EXPECT_EQ(ImageGenerationClient::cropToOpaqueBounds(row).size(), QSize(5, 5)) << "a single row stays uncut";
    EXPECT_EQ(ImageGenerationClient::fileTag(QString(40, QLatin1Char('a'))).size(), 32);
    EXPECT_EQ(ImageGenerationClient::fileTag(QStringLiteral("  ")), QStringLiteral("ai_image"));
}
