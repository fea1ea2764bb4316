#include "ControllerIdentity.h"

#include "DataRoot.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QTextCodec>

namespace {

using namespace controller_identity_keys;

// Far more than any number of controllers a user confirms; a larger file is
// not ours to parse.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString groupOf(const QString& key)
{
    return QLatin1String(kGroup) + QLatin1Char('/') + key;
}

// True when the bytes cannot be an INI text the store wrote: NUL bytes or
// text that is not UTF-8. The settings parser accepts such files silently
// and a later write would then replace them without a trace.
bool looksBinary(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return true;
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars > 0;
}

// The settings store caches what it parsed per path and reports a parse
// error only the first time, so the bytes are checked through a fresh file.
bool parsesAsIni(const QString& path, const QByteArray& bytes)
{
    QTemporaryFile probeFile(path + QStringLiteral(".probe-XXXXXX"));
    if (!probeFile.open() || probeFile.write(bytes) != bytes.size())
        return true; // cannot tell; the store will read what it can
    probeFile.close();
    QSettings probe(probeFile.fileName(), QSettings::IniFormat);
    return probe.status() == QSettings::NoError;
}

// Keeps a copy of a damaged file next to it, once per distinct content.
// Returns the copy's path (empty when none could be made).
QString keepDamagedCopy(const QString& path)
{
    QFile original(path);
    const qint64 size = original.size();
    const QByteArray bytes =
        size <= kMaxFileBytes && original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
    QString copy = path + QLatin1String(kDamagedSuffix);
    for (int n = 1; QFileInfo::exists(copy); ++n) {
        QFile existing(copy);
        if (existing.size() == size
            && (size > kMaxFileBytes || (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)))
            return copy;
        copy = path + QLatin1String(kDamagedSuffix) + QLatin1Char('-') + QString::number(n);
    }
    return QFile::copy(path, copy) ? copy : QString();
}

enum class FileState { Missing, Usable, Damaged, DamagedNoCopy };

// Looks at the file before the settings store does. A damaged file is
// reported once per call with a log line and a copy of it is kept.
FileState inspect(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FileState::Missing;
    QFile file(path);
    QString reason;
    QByteArray bytes;
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot be read");
    } else if (file.size() > kMaxFileBytes) {
        reason = QStringLiteral("is too large");
    } else {
        bytes = file.readAll();
        file.close();
        if (looksBinary(bytes))
            reason = QStringLiteral("is not a text file");
        else if (!parsesAsIni(path, bytes))
            reason = QStringLiteral("has a format error");
    }
    if (reason.isEmpty())
        return FileState::Usable;
    const QString copy = info.isFile() ? keepDamagedCopy(path) : QString();
    qWarning().noquote() << "[network] controller identity file" << path << reason << "- using defaults;"
                         << (copy.isEmpty() ? QStringLiteral("no copy could be kept")
                                            : QStringLiteral("a copy is kept at ") + copy);
    return copy.isEmpty() ? FileState::DamagedNoCopy : FileState::Damaged;
}

// Opens the file for writing. A damaged file is removed once its copy is
// kept, so the store starts from an empty document; without a copy it stays
// untouched and nothing is written.
bool prepareForWrite(const QString& path, FileState state)
{
    if (state == FileState::DamagedNoCopy) {
        qWarning().noquote() << "[network] controller identity file" << path << "left as it is";
        return false;
    }
    if (state == FileState::Damaged) {
        if (!QFile::remove(path)) {
            qWarning().noquote() << "[network] controller identity file" << path << "cannot be replaced";
            return false;
        }
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "[network] cannot create" << folder;
        return false;
    }
    return true;
}

bool finishWrite(QSettings& settings, const QString& path)
{
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning().noquote() << "[network] controller identity file" << path << "could not be written";
        return false;
    }
    return true;
}

bool isLetter(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return true;
    return u >= 0x80 && c.isLetter();
}

} // namespace

QString defaultControllerIdentityPath()
{
    return lumensdk::dataRoot() + QLatin1String(kFile);
}

QString resolveControllerIdentityPath(const QString& path)
{
    const QString trimmed = path.trimmed();
    return trimmed.isEmpty() ? defaultControllerIdentityPath() : trimmed;
}

QString normalizeControllerMac(const QString& mac)
{
    const QString upper = mac.trimmed().toUpper();
    QString key;
    key.reserve(upper.size());
    for (const QChar c : upper) {
        const ushort u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))
            key.append(c);
    }
    return key;
}

ControllerIdentity loadControllerIdentity(const QStringList& macs, const QString& path)
{
    const QString file = resolveControllerIdentityPath(path);
    if (inspect(file) != FileState::Usable)
        return ControllerIdentity();
    QSettings settings(file, QSettings::IniFormat);
    for (const QString& mac : macs) {
        const QString key = normalizeControllerMac(mac);
        if (key.isEmpty())
            continue;
        settings.beginGroup(groupOf(key));
        const QString model = settings.value(QLatin1String(kModel)).toString().trimmed();
        const QString source = settings.value(QLatin1String(kSource)).toString().trimmed();
        const QString updatedAt = settings.value(QLatin1String(kUpdatedAt)).toString();
        settings.endGroup();
        if (!model.isEmpty())
            return ControllerIdentity{model, source, QDateTime::fromString(updatedAt, Qt::ISODate)};
    }
    return ControllerIdentity();
}

bool saveControllerIdentity(const QStringList& macs, const QString& model, const QString& source, const QString& path)
{
    const QString trimmedModel = model.trimmed();
    if (trimmedModel.isEmpty() || macs.isEmpty())
        return true;
    const QString file = resolveControllerIdentityPath(path);
    if (!prepareForWrite(file, inspect(file)))
        return false;
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    QSettings settings(file, QSettings::IniFormat);
    for (const QString& mac : macs) {
        const QString key = normalizeControllerMac(mac);
        if (key.isEmpty())
            continue;
        settings.beginGroup(groupOf(key));
        settings.setValue(QLatin1String(kModel), trimmedModel);
        settings.setValue(QLatin1String(kSource), source.trimmed());
        settings.setValue(QLatin1String(kUpdatedAt), now);
        settings.endGroup();
    }
    return finishWrite(settings, file);
}

QStringList listControllerIdentityModels(const QString& path)
{
    const QString file = resolveControllerIdentityPath(path);
    if (inspect(file) != FileState::Usable)
        return QStringList();
    QSettings settings(file, QSettings::IniFormat);
    QStringList models;
    settings.beginGroup(QLatin1String(kGroup));
    for (const QString& key : settings.childGroups()) {
        const QString model = settings.value(key + QLatin1Char('/') + QLatin1String(kModel)).toString().trimmed();
        if (!model.isEmpty() && !models.contains(model, Qt::CaseInsensitive))
            models.append(model);
    }
    settings.endGroup();
    std::sort(models.begin(), models.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return models;
}

bool clearControllerIdentity(const QStringList& macs, const QString& path)
{
    const QString file = resolveControllerIdentityPath(path);
    if (macs.isEmpty())
        return true;
    // A damaged file confirms nothing, so there is nothing to clear; its copy
    // is kept and the file stays for the next save to replace.
    if (inspect(file) != FileState::Usable)
        return true;
    QSettings settings(file, QSettings::IniFormat);
    for (const QString& mac : macs) {
        const QString key = normalizeControllerMac(mac);
        if (!key.isEmpty())
            settings.remove(groupOf(key));
    }
    return finishWrite(settings, file);
}

bool isNimbusControllerName(const QString& name)
{
    QString text = name.trimmed().toUpper();
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('_'));
    return !text.isEmpty() && text.startsWith(QLatin1String("NIMBUS"));
}

bool controllerModelsMatch(const QString& a, const QString& b)
{
    const QString x = a.trimmed().toUpper();
    const QString y = b.trimmed().toUpper();
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x == y)
        return true;
    const QString& shorter = x.size() <= y.size() ? x : y;
    const QString& longer = x.size() <= y.size() ? y : x;
    if (shorter.size() <= 3)
        return false;
    return longer.startsWith(shorter) && !isLetter(longer.at(shorter.size()));
}
