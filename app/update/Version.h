#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

class QThread;

// The update check: the version list "UpdateVersionsFile.list" on the update
// server names the releases of the program; the newest one above the running
// version is offered.
//
// Format (plain text, or the legacy scrambled form of UpdateManifest):
//
//   [VersionInformation]=begin
//   Version=1.4.0
//   Package=Revudazede-1.4.0.7z
//   Sha256=<64 hex digits>
//   Notes=one line of release notes
//   [VersionInformation]=end
//
// One section per release; markers are compared after trimming, exactly.
// Inside a section each line is key=value, split at the first "=", both sides
// trimmed, keys case-insensitive; unknown keys are ignored. "Version" and
// "Package" are required (a relative Package is resolved against the list's
// own address); "Sha256" and "Notes" are optional. Lines outside sections and
// sections without a usable Version or Package are skipped.

namespace VersionListFormat {
extern const char* const kSectionBegin; // "[VersionInformation]=begin"
extern const char* const kSectionEnd;   // "[VersionInformation]=end"
extern const char* const kVersion;      // "Version"
extern const char* const kPackage;      // "Package"
extern const char* const kSha256;       // "Sha256"
extern const char* const kNotes;        // "Notes"
extern const char* const kFileName;     // "UpdateVersionsFile.list"
} // namespace VersionListFormat

// Dotted numeric versions ("1.2.3", an optional leading "V"/"v"); missing
// parts count as 0, so "1.2" equals "1.2.0".
struct VersionNumber
{
    QVector<int> parts;

    static bool parse(const QString& text, VersionNumber* out);
    // <0, 0, >0 like strcmp.
    static int compare(const VersionNumber& a, const VersionNumber& b);
    QString toString() const;
};

struct UpdateRelease
{
    VersionNumber version;
    QUrl packageUrl;
    QByteArray sha256; // lower-case hex, empty when the list gives none
    QString notes;
};

// Parses decoded version-list text. baseUrl resolves relative package paths.
// skipped (may be null) receives one line per skipped section.
QVector<UpdateRelease> parseVersionList(const QByteArray& text, const QUrl& baseUrl, QStringList* skipped = nullptr);

// Where the release's package is downloaded: folder + the file name of its
// address. The name comes from the server, so anything that is no plain file
// name ("", ".", "..", separators) becomes "update.7z".
QString packageDownloadPath(const UpdateRelease& release, const QString& folder);

// The newest release above current, or null when there is none.
const UpdateRelease* newestReleaseAbove(const QVector<UpdateRelease>& releases, const VersionNumber& current);

// Result of one update check.
struct UpdateCheckResult
{
    enum Outcome { UpToDate, UpdateAvailable, Failed };
    Outcome outcome = Failed;
    UpdateRelease release; // valid for UpdateAvailable
    QString error;         // set for Failed
};

// Decodes and evaluates a downloaded version list.
UpdateCheckResult evaluateVersionList(const QByteArray& raw, quint8 manifestKey, const QUrl& listUrl,
                                      const QString& currentVersion);

// Fetches the version list on a worker thread and reports the result on the
// thread the checker lives in. No widgets: the window that shows the result
// connects to checkFinished.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    bool isRunning() const { return m_running; }

public slots:
    // Loads the update settings and checks against currentVersion (the
    // application's version when empty). An address that is not configured
    // fails at once without network traffic. Ignored while a check runs.
    void check(const QString& currentVersion = QString());

signals:
    void checkFinished(const UpdateCheckResult& result);

private:
    void onDownloaded(bool ok, const QString& fileName, const QString& error);
    void report(const UpdateCheckResult& result);

    QPointer<QThread> m_thread;
    QString m_current;
    QUrl m_listUrl;
    int m_manifestKey = 0;
    bool m_running = false;
};

Q_DECLARE_METATYPE(UpdateCheckResult)
