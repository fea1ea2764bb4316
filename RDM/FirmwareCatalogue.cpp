#include "FirmwareCatalogue.h"

#include "UpdateManifestCodec.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

QString extractTaggedVersion(const QString& fileName, const QString& tag)
{
    const QRegularExpression pattern(
        QStringLiteral("_%1_(V?\\d+(?:\\.\\d+)*)").arg(QRegularExpression::escape(tag)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return QString();
    QString v = m.captured(1).trimmed();
    if (!v.isEmpty() && !v.startsWith(QLatin1Char('V')) && !v.startsWith(QLatin1Char('v')))
        v.prepend(QLatin1Char('V'));
    return v;
}

namespace firmware_catalogue {

QString localPathFor(const QString& url, const QString& appDir)
{
    const QStringList pieces = url.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int from = pieces.indexOf(QStringLiteral("Controller"));
    if (from >= 0) {
        QString path = appDir;
        for (int i = from; i < pieces.size(); ++i) {
            if (pieces.at(i) == QLatin1String(".") || pieces.at(i) == QLatin1String(".."))
                continue;
            path += QLatin1Char('/') + pieces.at(i);
        }
        return path;
    }
    QString name = QFileInfo(QUrl(url).path(QUrl::FullyDecoded)).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("firmware.fwx");
    return appDir + QStringLiteral("/Controller/") + name;
}

} // namespace firmware_catalogue

ParsedControllerConfig decryptAndParseControllerConfig(const QString& filePath, const QString& appDir)
{
    ParsedControllerConfig result;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray raw = file.readAll();
    file.close();
    file.remove();
    bool legacy = false;
    const QByteArray text = UpdateManifest::decodeText(raw, &legacy);
    if (legacy)
        qDebug() << "[upgrade] controller catalogue decoded from the legacy scrambled Base64 form";
    bool inSection = false;
    for (const QByteArray& piece : text.split('\n')) {
        const int nul = piece.indexOf('\0');
        const QString line = QString::fromUtf8(nul >= 0 ? piece.left(nul) : piece).trimmed();
        if (line == QLatin1String("[VersionFileLink]=begin")) {
            inSection = true;
            continue;
        }
        if (line == QLatin1String("[VersionFileLink]=end")) {
            inSection = false;
            continue;
        }
        if (!inSection || line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() < 3)
            continue;
        ControllerFirmwareEntry e;
        e.model = parts.at(0).trimmed();
        e.firmwareVersion = parts.at(1).trimmed();
        e.url = parts.at(2).trimmed();
        if (parts.size() > 3)
            e.sha256 = parts.at(3).trimmed();
        e.localPath = firmware_catalogue::localPathFor(e.url, appDir);
        const QString fileName = QFileInfo(QUrl(e.url).path(QUrl::FullyDecoded)).fileName();
        if (e.firmwareVersion.isEmpty())
            e.firmwareVersion = extractTaggedVersion(fileName, QStringLiteral("FW"));
        e.hardwareVersion = extractTaggedVersion(fileName, QStringLiteral("HW"));
        result.entries.append(e);
    }
    result.ok = !result.entries.isEmpty();
    if (!result.ok)
        result.error = QStringLiteral("No firmware entries found in config.");
    return result;
}

bool firmwarePackageMatchesSha256(const QString& filePath, const QString& sha256Hex)
{
    if (sha256Hex.trimmed().isEmpty())
        return true;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return QString::fromLatin1(hash.result().toHex()) == sha256Hex.trimmed().toLower();
}
