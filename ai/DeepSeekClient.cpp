#include "DeepSeekClient.h"

#include "AiServiceSettings.h"
#include "LanguageNotifier.h"
#include "BindSettings.h"
#include "BoundHttpsRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace AiTransport {

QString noTlsRefusal(const QUrl& url)
{
    if (url.scheme().toLower() == QLatin1String("https") && !tlsAvailable())
        return QStringLiteral("当前环境无 SSL 支持，无法访问 https 接口。请安装 OpenSSL 运行库。");
    return QString();
}

void postViaManager(QNetworkAccessManager* manager, QObject* context, const QUrl& url,
                    const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body, int timeoutMs,
                    qint64 maxBytes, const std::function<void(const ManagerReply&)>& done)
{
    QNetworkRequest request(url);
    if (url.scheme().toLower() == QLatin1String("https"))
        request.setSslConfiguration(tlsConfiguration());
    // A redirect would carry the key to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& h : headers) {
        if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            request.setHeader(QNetworkRequest::ContentTypeHeader, h.second);
        else
            request.setRawHeader(h.first, h.second);
    }
    QNetworkReply* reply = manager->post(request, body);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] { reply->abort(); });
    timer->start(AiTransport::timeoutMs(timeoutMs));
    auto tooLarge = std::make_shared<bool>(false);
    auto checkSize = [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done, tooLarge] {
        ManagerReply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            out.hasError = true;
            out.errorText = QStringLiteral("响应体过大。");
        } else {
            if (reply->isOpen())
                out.body = reply->readAll();
            out.hasError = reply->error() != QNetworkReply::NoError;
            out.errorText = reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("请求超时。")
                : reply->errorString();
        }
        reply->deleteLater();
        done(out);
    });
}

} // namespace AiTransport

DeepSeekClient::DeepSeekClient(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

DeepSeekClient::~DeepSeekClient() = default;

QString DeepSeekClient::apiKey()
{
    return AiServiceSettings::apiKey();
}

void DeepSeekClient::setApiKey(const QString& key)
{
    AiServiceSettings::setApiKey(key);
}

QString DeepSeekClient::model()
{
    return AiServiceSettings::model();
}

void DeepSeekClient::setModel(const QString& model)
{
    AiServiceSettings::setModel(model);
}

QString DeepSeekClient::baseUrl()
{
    return AiServiceSettings::baseUrl();
}

QByteArray DeepSeekClient::requestBody(const QString& systemPrompt, const QString& userPrompt, const QString& model)
{
    QJsonObject system;
    system.insert(QStringLiteral("content"), systemPrompt);
    system.insert(QStringLiteral("role"), QStringLiteral("system"));
    QJsonObject user;
    user.insert(QStringLiteral("content"), userPrompt);
    user.insert(QStringLiteral("role"), QStringLiteral("user"));
    QJsonObject root;
    root.insert(QStringLiteral("max_tokens"), 1600);
    root.insert(QStringLiteral("messages"), QJsonArray{system, user});
    root.insert(QStringLiteral("model"), model);
    root.insert(QStringLiteral("stream"), false);
    root.insert(QStringLiteral("temperature"), 0.25);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

DeepSeekClient::Result DeepSeekClient::parseReply(const QByteArray& body, int httpStatus)
{
    Result r;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        r.error = QStringLiteral("DeepSeek 响应无法解析，HTTP %1。").arg(httpStatus);
        return r;
    }
    const QJsonObject root = doc.object();
    const QJsonArray choices = root.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty()) {
        const QJsonValue message = root.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        r.error = message.isString() ? message.toString() : QStringLiteral("DeepSeek 没有返回候选结果。");
        return r;
    }
    r.content = choices.at(0).toObject().value(QStringLiteral("message")).toObject()
                    .value(QStringLiteral("content")).toString().trimmed();
    r.ok = !r.content.isEmpty();
    if (!r.ok)
        r.error = QStringLiteral("DeepSeek 返回内容为空。");
    return r;
}

void DeepSeekClient::generateEffectSpec(const QString& userPrompt, const Callback& callback)
{
    chat(effectSystemPrompt(), userPrompt, callback);
}

void DeepSeekClient::chat(const QString& systemPrompt, const QString& userPrompt, const Callback& callback)
{
    auto failNow = [&callback](const QString& text) {
        Result r;
        r.error = text;
        if (callback)
            callback(r);
    };
    const QString key = apiKey().trimmed();
    if (key.isEmpty()) {
        failNow((lumensdk::isChineseLanguage() ? QStringLiteral("请先在 %1 中填写 DeepSeek API Key。")
                                               : QStringLiteral("Enter the DeepSeek API key under %1 first."))
                    .arg(AiServiceSettings::settingsPlace()));
        return;
    }
    const QUrl target = QUrl(baseUrl(), QUrl::TolerantMode);
    QString refusal = AiTransport::endpointRefusal(target);
    if (refusal.isEmpty())
        refusal = AiTransport::noTlsRefusal(target);
    if (!refusal.isEmpty()) {
        failNow(QStringLiteral("DeepSeek 请求失败：%1").arg(refusal));
        return;
    }
    const QByteArray body = requestBody(systemPrompt, userPrompt, model());
    const QList<QPair<QByteArray, QByteArray>> headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Authorization"), "Bearer " + key.toUtf8()},
    };

    BoundHttpsRequest::Limits limits;
    limits.timeoutMs = kTimeoutMs;
    limits.maxBodyBytes = kMaxReplyBytes;
    const bool bound = BoundHttpsRequest::post(
        this, target, headers, body, loadAiBindIpv4(),
        [callback](const BoundHttpsRequest::Response& response) {
            Result r;
            if (!response.error.isEmpty())
                r.error = QStringLiteral("DeepSeek 请求失败：%1").arg(response.error);
            else
                r = parseReply(response.body, response.statusCode);
            if (callback)
                callback(r);
        },
        limits);
    if (bound)
        return;

    AiTransport::postViaManager(m_manager, this, target, headers, body, kTimeoutMs, kMaxReplyBytes,
                                [callback](const AiTransport::ManagerReply& reply) {
                                    Result r;
                                    if (reply.hasError) {
                                        const Result parsed = parseReply(reply.body, reply.status);
                                        r.error = QStringLiteral("DeepSeek 请求失败 (HTTP %1)：%2")
                                                      .arg(reply.status)
                                                      .arg(parsed.error.isEmpty() ? reply.errorText : parsed.error);
                                    } else {
                                        r = parseReply(reply.body, reply.status);
                                    }
                                    if (callback)
                                        callback(r);
                                });
}
