#include "UpdateManifestCodec.h"

#include "UpdateSettings.h"

namespace UpdateManifest {

QByteArray decodeText(const QByteArray& raw, bool* legacy)
{
    return decodeText(raw, legacy, static_cast<quint8>(loadUpdateSettings().manifestKey));
}

QByteArray decodeText(const QByteArray& raw, bool* legacy, quint8 key)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    QByteArray text = raw.startsWith(bom) ? raw.mid(bom.size()) : raw;
    text = text.trimmed();

    if (text.startsWith('[')
        && (text.contains("VersionFileLink]=begin") || text.contains("VersionInformation]=begin"))) {
        if (legacy)
            *legacy = false;
        return text;
    }

    if (legacy)
        *legacy = true;
    for (char& c : text)
        c = static_cast<char>(static_cast<quint8>(c) ^ key);
    return QByteArray::fromBase64(text);
}

} // namespace UpdateManifest
