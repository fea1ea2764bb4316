#pragma once

// The image generation client: a description goes to an OpenAI-compatible
// images API, the base64 PNG that comes back is decoded under a pixel cap,
// cut to its opaque area, saved in the image cache with a grey-scale mask
// beside it, and reported through a callback on the client's thread.
//
// The image service has its own endpoint, model and key (AiServiceSettings);
// without an endpoint or key nothing is sent.

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

class ImageGenerationClient : public QObject
{
public:
    struct Request
    {
        QString endpoint; // full URL; an empty path becomes "/v1/images/generations"
        QString apiKey;
        QString model;
        QString prompt;
        QString outputDir;
        int size = 512;
        bool sendResponseFormat = true;
        int seed = -1;
    };
    struct Result
    {
        bool ok = false;
        QString imagePath;
        QString maskPath;
        QString error;
    };
    using Callback = std::function<void(const Result&)>;

    static constexpr qint64 kMaxReplyBytes = 32LL * 1024 * 1024;
    static constexpr int kTimeoutMs = 60000;
    // A decoded picture above this many pixels is refused unread.
    static constexpr qint64 kMaxPixels = 4096LL * 4096;

    explicit ImageGenerationClient(QObject* parent = nullptr);
    ~ImageGenerationClient() override;

    // The request the settings describe (endpoint, key, model, size, format).
    static Request requestFromSettings();

    void generate(const Request& request, const Callback& callback);

    static QByteArray requestBody(const Request& request);
    Result parseReply(const Request& request, const QByteArray& body, int httpStatus);
    Result saveGeneratedImage(const Request& request, const QString& base64);
    static QImage cropToOpaqueBounds(const QImage& image);
    static QString fileTag(const QString& prompt);

    // Tests: the clock of the file names (null: the current UTC time).
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    QNetworkAccessManager* m_manager = nullptr;
    std::function<QDateTime()> m_clock;
};
