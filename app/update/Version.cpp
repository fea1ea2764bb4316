#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>

#include "AsyncFileDownloader.h"
#include "UpdateManifestCodec.h"
#include "UpdateSettings.h"

namespace VersionListFormat {
const char* const kSectionBegin = "[VersionInformation]=begin";
const char* const kSectionEnd = "[VersionInformation]=end";
const char* const kVersion = "Version";
const char* const kPackage = "Package";
const char* const kSha256 = "Sha256";
const char* const kNotes = "Notes";
const char* const kFileName = "UpdateVersionsFile.list";
} // namespace VersionListFormat

// ---- version numbers -------------------------------------------------------

bool VersionNumber::parse(const QString& text, VersionNumber* out)
{
    static const QRegularExpression pattern(QStringLiteral("^[Vv]?(\\d{1,9}(?:\\.\\d{1,9})*)$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    VersionNumber v;
    const QStringList parts = m.captured(1).split(QLatin1Char('.'));
    for (const QString& p : parts)
        v.parts.append(p.toInt());
    *out = v;
    return true;
}

int VersionNumber::compare(const VersionNumber& a, const VersionNumber& b)
{
    const int n = qMax(a.parts.size(), b.parts.size());
    for (int i = 0; i < n; ++i) {
        const int x = a.parts.value(i, 0);
        const int y = b.parts.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString VersionNumber::toString() const
{
    QStringList out;
    for (int p : parts)
        out << QString::number(p);
    return out.join(QLatin1Char('.'));
}

// ---- version list ----------------------------------------------------------

namespace {

struct Section
{
    QString version;
    QString package;
    QString sha256;
    QString notes;
    bool hasSha256 = false;
};

bool releaseFromSection(const Section& s, const QUrl& baseUrl, UpdateRelease* out, QString* why)
{
    UpdateRelease r;
    if (!VersionNumber::parse(s.version, &r.version)) {
        *why = QStringLiteral("no usable %1 (\"%2\")").arg(QLatin1String(VersionListFormat::kVersion), s.version);
        return false;
    }
    if (s.package.isEmpty()) {
        *why = QStringLiteral("no %1").arg(QLatin1String(VersionListFormat::kPackage));
        return false;
    }
    r.packageUrl = baseUrl.resolved(QUrl(s.package));
    const QString scheme = r.packageUrl.scheme().toLower();
    if (!r.packageUrl.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        *why = QStringLiteral("unusable %1 \"%2\"").arg(QLatin1String(VersionListFormat::kPackage), s.package);
        return false;
    }
    if (s.hasSha256) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!hex.match(s.sha256).hasMatch()) {
            *why = QStringLiteral("malformed %1").arg(QLatin1String(VersionListFormat::kSha256));
            return false;
        }
        r.sha256 = s.sha256.toLower().toLatin1();
    }
    r.notes = s.notes;
    *out = r;
    return true;
}

} // namespace

QVector<UpdateRelease> parseVersionList(const QByteArray& text, const QUrl& baseUrl, QStringList* skipped)
{
    using namespace VersionListFormat;
    QVector<UpdateRelease> releases;
    QStringList dummy;
    QStringList& notes = skipped ? *skipped : dummy;

    bool inSection = false;
    int sectionLine = 0;
    Section current;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray bytes = lines.at(i);
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        const QString line = QString::fromUtf8(bytes).trimmed();

        if (line == QLatin1String(kSectionBegin)) {
            if (inSection)
                notes << QStringLiteral("line %1: section not closed").arg(sectionLine);
            inSection = true;
            sectionLine = i + 1;
            current = Section();
            continue;
        }
        if (!inSection)
            continue;
        if (line == QLatin1String(kSectionEnd)) {
            inSection = false;
            UpdateRelease r;
            QString why;
            if (releaseFromSection(current, baseUrl, &r, &why))
                releases.append(r);
            else
                notes << QStringLiteral("line %1: %2").arg(sectionLine).arg(why);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String(kVersion), Qt::CaseInsensitive) == 0) {
            current.version = value;
        } else if (key.compare(QLatin1String(kPackage), Qt::CaseInsensitive) == 0) {
            current.package = value;
        } else if (key.compare(QLatin1String(kSha256), Qt::CaseInsensitive) == 0) {
            current.sha256 = value;
            current.hasSha256 = true;
        } else if (key.compare(QLatin1String(kNotes), Qt::CaseInsensitive) == 0) {
            current.notes = value;
        }
    }
    if (inSection)
        notes << QStringLiteral("line %1: section not closed").arg(sectionLine);
    return releases;
}

QString packageDownloadPath(const UpdateRelease& release, const QString& folder)
{
    QString name = release.packageUrl.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        name = QStringLiteral("update.7z");
    return folder + QLatin1Char('/') + name;
}

const UpdateRelease* newestReleaseAbove(const QVector<UpdateRelease>& releases, const VersionNumber& current)
{
    const UpdateRelease* best = nullptr;
    for (const UpdateRelease& r : releases) {
        if (VersionNumber::compare(r.version, current) <= 0)
            continue;
        if (!best || VersionNumber::compare(r.version, best->version) > 0)
            best = &r;
    }
    return best;
}

UpdateCheckResult evaluateVersionList(const QByteArray& raw, quint8 manifestKey, const QUrl& listUrl,
                                      const QString& currentVersion)
{
    UpdateCheckResult result;
    VersionNumber current;
    if (!VersionNumber::parse(currentVersion, &current)) {
        result.error = QStringLiteral("the program version \"%1\" cannot be compared").arg(currentVersion);
        return result;
    }
    bool legacy = false;
    const QByteArray text = UpdateManifest::decodeText(raw, &legacy, manifestKey);
    if (legacy)
        qDebug().noquote() << "[update] version list decoded from the legacy scrambled Base64 form";

    QStringList skipped;
    const QVector<UpdateRelease> releases = parseVersionList(text, listUrl, &skipped);
    for (const QString& s : qAsConst(skipped))
        qWarning().noquote() << QStringLiteral("[update] version list: skipped section at %1").arg(s);
    if (releases.isEmpty()) {
        result.error = QStringLiteral("the version list names no release");
        return result;
    }
    if (const UpdateRelease* newest = newestReleaseAbove(releases, current)) {
        result.outcome = UpdateCheckResult::UpdateAvailable;
        result.release = *newest;
    } else {
        result.outcome = UpdateCheckResult::UpToDate;
    }
    return result;
}

// ---- checker ---------------------------------------------------------------

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<UpdateCheckResult>();
}

UpdateChecker::~UpdateChecker()
{
    if (m_thread) {
        m_thread->quit();
        if (!m_thread->wait(5000)) {
            // Never free a thread that still runs; leave it and its worker.
            qWarning().noquote() << "[update] version list download did not stop; its thread is left running";
            m_thread->setParent(nullptr);
        }
    }
}

void UpdateChecker::check(const QString& currentVersion)
{
    if (m_running)
        return;
    m_running = true;
    m_current = currentVersion.isEmpty() ? QCoreApplication::applicationVersion() : currentVersion;

    const UpdateSettings settings = loadUpdateSettings();
    m_listUrl = settings.versionListUrl;
    m_manifestKey = settings.manifestKey;
    if (m_listUrl.isEmpty()) {
        UpdateCheckResult r;
        r.error = QStringLiteral("no update server is configured (\"%1\" in %2)")
                      .arg(QLatin1String(UpdateSettingsKeys::kVersionListUrl), updateSettingsPath());
        QMetaObject::invokeMethod(this, [this, r]() { report(r); }, Qt::QueuedConnection);
        return;
    }

    const QString folder = updateWorkFolder();
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + QLatin1String(VersionListFormat::kFileName);

    auto* thread = new QThread(this);
    auto* downloader = new AsyncFileDownloader;
    downloader->moveToThread(thread);
    const int timeout = settings.transferTimeoutMs;
    const QUrl url = m_listUrl;
    connect(thread, &QThread::started, downloader, [downloader, timeout, url, file]() {
        downloader->setTransferTimeout(timeout);
        downloader->start(url, file);
    });
    connect(downloader, &AsyncFileDownloader::finished, thread, &QThread::quit);
    connect(downloader, &AsyncFileDownloader::finished, this, &UpdateChecker::onDownloaded);
    connect(thread, &QThread::finished, downloader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_thread = thread;
    thread->start();
}

void UpdateChecker::onDownloaded(bool ok, const QString& fileName, const QString& error)
{
    UpdateCheckResult r;
    if (!ok) {
        r.error = QStringLiteral("cannot fetch the version list: %1").arg(error);
        report(r);
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("cannot read the version list: %1").arg(file.errorString());
        report(r);
        return;
    }
    const QByteArray raw = file.readAll();
    file.close();
    file.remove();
    report(evaluateVersionList(raw, static_cast<quint8>(m_manifestKey), m_listUrl, m_current));
}

void UpdateChecker::report(const UpdateCheckResult& result)
{
    m_running = false;
    if (result.outcome == UpdateCheckResult::Failed)
        qWarning().noquote() << QStringLiteral("[update] update check failed: %1").arg(result.error);
    emit checkFinished(result);
}
