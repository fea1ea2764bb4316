#include "ImageGenerationClient.h"

#include "AtomicFileWriter.h"

#include "AiServiceSettings.h"
#include "LanguageNotifier.h"
#include "BindSettings.h"
#include "BoundHttpsRequest.h"
#include "DeepSeekClient.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The picture as one whole PNG file: encoded first, then written through the
// program's one writer, so a full disk leaves no cut-off picture behind.
bool savePng(const QImage& image, const QString& path, QString* why)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *why = QStringLiteral("PNG encoding failed");
        return false;
    }
    return lumensdk::writeFileAtomically(path, png, why);
}

} // namespace

ImageGenerationClient::ImageGenerationClient(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

ImageGenerationClient::~ImageGenerationClient() = default;

ImageGenerationClient::Request ImageGenerationClient::requestFromSettings()
{
    Request r;
    r.endpoint = AiServiceSettings::imageEndpoint();
    r.apiKey = AiServiceSettings::imageApiKey();
    r.model = AiServiceSettings::imageModel();
    r.size = AiServiceSettings::imageSize();
    r.sendResponseFormat = AiServiceSettings::sendImageResponseFormat();
    return r;
}

QByteArray ImageGenerationClient::requestBody(const Request& request)
{
    QJsonObject root;
    root.insert(QStringLiteral("model"), request.model.trimmed());
    root.insert(QStringLiteral("prompt"),
                request.prompt.trimmed()
                    + QStringLiteral(" Subject only; no picture frame; no border; no letterbox; no vignette margin; no decorative edge."));
    root.insert(QStringLiteral("n"), 1);
    root.insert(QStringLiteral("size"), QStringLiteral("%1x%1").arg(request.size));
    if (request.sendResponseFormat)
        root.insert(QStringLiteral("response_format"), QStringLiteral("b64_json"));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void ImageGenerationClient::generate(const Request& original, const Callback& callback)
{
    Request request = original;
    if (request.seed < 0)
        request.seed = int(QRandomGenerator::global()->bounded(1, 2147483647));
    auto failNow = [&callback](const QString& text) {
        Result r;
        r.error = text;
        if (callback)
            callback(r);
    };
    if (request.endpoint.trimmed().isEmpty() || request.apiKey.trimmed().isEmpty()) {
        failNow((lumensdk::isChineseLanguage() ? QStringLiteral("请先在 %1 中填写图片生成接口地址和 API Key。")
                                               : QStringLiteral("Enter the image service's address and API key under "
                                                                "%1 first."))
                    .arg(AiServiceSettings::settingsPlace()));
        return;
    }
    QUrl url(request.endpoint.trimmed(), QUrl::TolerantMode);
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/v1/images/generations"));
    const QString refusal = AiTransport::endpointRefusal(url);
    if (!refusal.isEmpty()) {
        failNow(QStringLiteral("图片生成请求失败：%1").arg(refusal));
        return;
    }
    const QString bind = loadAiBindIpv4();
    if (url.scheme().toLower() == QLatin1String("https") && !AiTransport::tlsAvailable()) {
        failNow(BoundHttpsRequest::shouldUse(url, bind)
                    ? QStringLiteral("已指定出站网卡，但当前环境无 SSL，无法通过绑定网卡访问在线图片接口。请安装 OpenSSL 运行库，或将网络配置改为「系统默认」。")
                    : QStringLiteral("图片生成请求失败：%1").arg(AiTransport::noTlsRefusal(url)));
        return;
    }

    const QByteArray body = requestBody(request);
    QList<QPair<QByteArray, QByteArray>> headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    headers.append({QByteArrayLiteral("Authorization"), "Bearer " + request.apiKey.trimmed().toUtf8()});

    QPointer<ImageGenerationClient> self(this);
    BoundHttpsRequest::Limits limits;
    limits.timeoutMs = kTimeoutMs;
    limits.maxBodyBytes = kMaxReplyBytes;
    const bool bound = BoundHttpsRequest::post(
        this, url, headers, body, bind,
        [self, request, callback](const BoundHttpsRequest::Response& response) {
            if (!self)
                return;
            Result r;
            if (!response.error.isEmpty())
                r.error = QStringLiteral("图片生成请求失败：%1").arg(response.error);
            else
                r = self->parseReply(request, response.body, response.statusCode);
            if (callback)
                callback(r);
        },
        limits);
    if (bound)
        return;
    AiTransport::postViaManager(m_manager, this, url, headers, body, kTimeoutMs, kMaxReplyBytes,
                                [self, request, callback](const AiTransport::ManagerReply& reply) {
                                    if (!self)
                                        return;
                                    Result r;
                                    if (reply.hasError)
                                        r.error = QStringLiteral("图片生成请求失败：%1").arg(reply.errorText);
                                    else
                                        r = self->parseReply(request, reply.body, reply.status);
                                    if (callback)
                                        callback(r);
                                });
}

ImageGenerationClient::Result ImageGenerationClient::parseReply(const Request& request, const QByteArray& body, int httpStatus)
{
    Result r;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        r.error = QStringLiteral("图片生成响应不是有效 JSON，HTTP %1。").arg(httpStatus);
        return r;
    }
    const QJsonObject root = doc.object();
    const QString b64 = root.value(QStringLiteral("data")).toArray().at(0).toObject()
                            .value(QStringLiteral("b64_json")).toString();
    if (!b64.isEmpty())
        return saveGeneratedImage(request, b64);
    const QString message = root.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    r.error = !message.isEmpty() ? message : QStringLiteral("图片生成响应没有包含 base64 图片，HTTP %1。").arg(httpStatus);
    return r;
}

QString ImageGenerationClient::fileTag(const QString& prompt)
{
    QString tag = prompt.trimmed().left(32);
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\s]+"));
    tag.replace(unsafe, QStringLiteral("_"));
    // Only characters that stay inside the cache folder.
    if (tag.isEmpty() || tag == QLatin1String(".") || tag == QLatin1String(".."))
        tag = QStringLiteral("ai_image");
    return tag;
}

ImageGenerationClient::Result ImageGenerationClient::saveGeneratedImage(const Request& request, const QString& base64)
{
    Result r;
    QString text = base64.trimmed();
    if (text.contains(QLatin1Char(',')) && text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        text = text.mid(text.indexOf(QLatin1Char(',')) + 1);
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    if (bytes.isEmpty()) {
        r.error = QStringLiteral("图片生成结果无法解码。");
        return r;
    }
    QDir dir(request.outputDir);
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        r.error = QStringLiteral("无法创建图片缓存目录：%1").arg(dir.absolutePath());
        return r;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) {
        r.error = QStringLiteral("图片尺寸过大（%1×%2），已拒绝。").arg(size.width()).arg(size.height());
        return r;
    }
    QImage image;
    if (!size.isValid() || !reader.read(&image) || image.isNull()) {
        r.error = QStringLiteral("图片生成结果无法按 PNG 解码。");
        return r;
    }
    image = cropToOpaqueBounds(image);
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    const QString name = QStringLiteral("%1_%2_%3.png")
                             .arg(now.toUTC().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                             .arg(request.seed)
                             .arg(fileTag(request.prompt));
    const QString path = dir.absoluteFilePath(name);
    QString why;
    if (!savePng(image, path, &why)) {
        r.error = QStringLiteral("无法写入生成图片：%1（%2）").arg(path, why);
        return r;
    }
    r.ok = true;
    r.imagePath = path;

    QImage saved(path);
    if (saved.isNull())
        return r;
    saved = saved.convertToFormat(QImage::Format_ARGB32);
    bool useAlpha = false;
    for (int y = 0; y < saved.height() && !useAlpha; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(saved.constScanLine(y));
        for (int x = 0; x < saved.width(); ++x) {
            if (qAlpha(row[x]) < 250) {
                useAlpha = true;
                break;
            }
        }
    }
    QImage mask(saved.size(), QImage::Format_ARGB32);
    for (int y = 0; y < saved.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(saved.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < saved.width(); ++x) {
            int v;
            if (useAlpha) {
                v = qAlpha(src[x]);
            } else {
                const double lum = (0.7152 * qGreen(src[x]) + 0.2126 * qRed(src[x])) + 0.0722 * qBlue(src[x]);
                v = int(lum);
                if (v < 19)
                    v = 0;
                else if (v > 255)
                    v = 255;
            }
            dst[x] = qRgba(v, v, v, v);
        }
    }
    const QString maskPath = path.left(path.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("_mask.png");
    if (savePng(mask, maskPath, &why))
        r.maskPath = maskPath;
    else
        qWarning().noquote() << "[ai] mask" << maskPath << "not written:" << why;
    return r;
}

QImage ImageGenerationClient::cropToOpaqueBounds(const QImage& input)
{
    if (input.isNull())
        return input;
    const QImage img = input.convertToFormat(QImage::Format_ARGB32);
    if (img.width() <= 2 || img.height() <= 2)
        return input;
    auto rowOpaque = [&img](int y, int x0, int x1) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = x0; x <= x1; ++x)
            if (qAlpha(row[x]) > 8)
                return true;
        return false;
    };
    const int w = img.width();
    const int h = img.height();
    int top = -1;
    for (int y = 0; y < h && top < 0; ++y)
        if (rowOpaque(y, 0, w - 1))
            top = y;
    if (top < 0)
        return input;
    int bottom = top;
    for (int y = h - 1; y >= top; --y)
        if (rowOpaque(y, 0, w - 1)) {
            bottom = y;
            break;
        }
    auto columnOpaque = [&img, top, bottom](int x) {
        for (int y = top; y <= bottom; ++y)
            if (qAlpha(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]) > 8)
                return true;
        return false;
    };
    int left = 0;
    while (left < w && !columnOpaque(left))
        ++left;
    int right = w - 1;
    while (right > left && !columnOpaque(right))
        --right;
    const QRect rect(QPoint(left, top), QPoint(right, bottom));
    if (right > left && bottom != top && rect != img.rect())
        return img.copy(rect);
    return input;
}
