#pragma once

// The chat-completion client: one system prompt and one user prompt out,
// the first choice's text back through a callback on the client's thread.
// Its settings (key, model, endpoint) live in AiServiceSettings; the key
// stays in the secret service and goes only to the chat endpoint.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

class DeepSeekClient : public QObject
{
public:
    struct Result
    {
        bool ok = false;
        QString content;
        QString error;
    };
    using Callback = std::function<void(const Result&)>;

    // Responses above this are refused on every transport.
    static constexpr qint64 kMaxReplyBytes = 8LL * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;

    explicit DeepSeekClient(QObject* parent = nullptr);
    ~DeepSeekClient() override;

    static QString apiKey();
    static void setApiKey(const QString& key);
    static QString model();
    static void setModel(const QString& model);
    static QString baseUrl();

    static QString effectSystemPrompt();
    static QString layoutSystemPrompt();

    void chat(const QString& systemPrompt, const QString& userPrompt, const Callback& callback);
    void generateEffectSpec(const QString& userPrompt, const Callback& callback);

    static Result parseReply(const QByteArray& body, int httpStatus);
    // The request body chat() sends.
    static QByteArray requestBody(const QString& systemPrompt, const QString& userPrompt, const QString& model);

private:
    QNetworkAccessManager* m_manager = nullptr;
};

// The access-manager transport both AI clients share: a POST with a
// time-out and a reply cap; done gets the status, the body and, on a
// failure, the reply's error text (hasError set).
namespace AiTransport {
struct ManagerReply
{
    int status = 0;
    QByteArray body;
    bool hasError = false;
    QString errorText;
};
void postViaManager(QNetworkAccessManager* manager, QObject* context, const QUrl& url,
                    const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                    int timeoutMs, qint64 maxBytes, const std::function<void(const ManagerReply&)>& done);
// "当前环境无 SSL ..." for an https target without TLS, else empty.
QString noTlsRefusal(const QUrl& url);
} // namespace AiTransport
