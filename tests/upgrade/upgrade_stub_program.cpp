// A stand-in for the main program in the Upgrade tests. It appends
// "pid=… cwd=… args=…" to "stub-record.txt" in its working folder; with
// "--wait-while FILE" it then stays until FILE is gone (at most 60 s). With
// UPGRADE_STUB_START_CHECK set it first does what the main program does at
// start, without waiting for an Upgrade program, and appends what it found
// to "stub-start-check.txt": "journal=<0|1> backup=<0|1> outcome=<n>".
// Like the main program it tells a failed update's note once: its reason is
// appended to "stub-told.txt" (and in Chinese to "stub-told-zh.txt") and the
// note removed.
// With UPGRADE_STUB_AS_PROGRAM set it starts as the main program does about
// updates, in the installation its own file lies in (not its working
// folder), and appends one line per start to "<installation>/stub-starts.txt":
// "ended underway", "replaced" (then the installation's program runs in its
// place), "already running" (an instance lock of its own in the
// installation), or "running <old|new> plugins=<n>" (n: the "*.so" files in
// its effects folder); a running one stays while "<installation>/stub-stay"
// exists (at most 60 s). UPGRADE_STUB_HOLD_BEFORE_CHECK=FILE holds the start
// before it looks while FILE exists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "UpgradeFailureNote.h"
#include "UpgradeJournal.h"
#include "UpdateUnderway.h"

namespace {

void appendLine(const QString& path, const QByteArray& line)
{
    if (FILE* f = std::fopen(QFile::encodeName(path).constData(), "a")) {
        std::fprintf(f, "%s\n", line.constData());
        std::fclose(f);
    }
}

void waitWhile(const char* path)
{
    const std::time_t end = std::time(nullptr) + 60;
    while (access(path, F_OK) == 0 && std::time(nullptr) < end)
        usleep(10000);
}

int startAsProgram(char** argv)
{
    if (const char* hold = std::getenv("UPGRADE_STUB_HOLD_BEFORE_CHECK"))
        waitWhile(hold);
    const UpdateStartDecision d = decideStartDuringUpdate(runningProgramFile(), nullptr);
    const QString starts = d.file.folder + "/stub-starts.txt";
    if (d.action == UpdateStartDecision::EndUnderway) {
        appendLine(starts, "ended underway");
        return 0;
    }
    if (d.action == UpdateStartDecision::RunInstalledProgram) {
        appendLine(starts, "replaced");
        unsetenv("UPGRADE_STUB_HOLD_BEFORE_CHECK");
        execInstalledProgram(d.program, argv);
        appendLine(starts, "exec failed");
        return 1;
    }
    const int lock = ::open(QFile::encodeName(d.file.folder + "/stub-instance.lock").constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        appendLine(starts, "already running");
        return 0;
    }
    QFile self(QStringLiteral("/proc/self/exe"));
    const bool isNew = self.open(QIODevice::ReadOnly) && self.readAll().endsWith("new version");
    const int plugins = QDir(d.file.folder + "/effects").entryList({"*.so"}, QDir::Files).size();
    const UpgradeFailureNote note = readUpgradeFailureNote(d.file.folder);
    if (note.found) {
        appendLine(d.file.folder + "/stub-told.txt", note.reason.toUtf8());
        appendLine(d.file.folder + "/stub-told-zh.txt", upgradeFailureReasonText(note, 1).toUtf8());
        removeUpgradeFailureNote(d.file.folder, note);
    }
    appendLine(starts, QByteArray("running ") + (isNew ? "new" : "old") + " plugins=" + QByteArray::number(plugins));
    waitWhile(QFile::encodeName(d.file.folder + "/stub-stay").constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("UPGRADE_STUB_AS_PROGRAM"))
        return startAsProgram(argv);
    char cwd[4096] = {0};
    if (!getcwd(cwd, sizeof cwd))
        std::strcpy(cwd, "?");
    if (std::getenv("UPGRADE_STUB_START_CHECK")) {
        const int journal = access("Upgrade/.switch-journal", F_OK) == 0;
        const int backup = access("Upgrade/.backup", F_OK) == 0 || access("Upgrade/.backup-applied", F_OK) == 0;
        const UpgradeRecovery r = recoverInterruptedUpgrade(QString::fromLocal8Bit(cwd), QString(), QString(), 0);
        if (FILE* f = std::fopen("stub-start-check.txt", "a")) {
            std::fprintf(f, "journal=%d backup=%d outcome=%d\n", journal, backup, int(r.outcome));
            std::fclose(f);
        }
    }
    const UpgradeFailureNote note = readUpgradeFailureNote(QString::fromLocal8Bit(cwd));
    if (note.found) {
        if (FILE* f = std::fopen("stub-told.txt", "a")) {
            std::fprintf(f, "%s\n", note.reason.toUtf8().constData());
            std::fclose(f);
        }
        appendLine(QStringLiteral("stub-told-zh.txt"), upgradeFailureReasonText(note, 1).toUtf8());
        removeUpgradeFailureNote(QString::fromLocal8Bit(cwd), note);
    }
    if (FILE* f = std::fopen("stub-record.txt", "a")) {
        std::fprintf(f, "pid=%ld cwd=%s args=", long(getpid()), cwd);
        for (int i = 1; i < argc; ++i)
            std::fprintf(f, "%s%s", i > 1 ? "|" : "", argv[i]);
        std::fprintf(f, "\n");
        std::fclose(f);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--wait-while") == 0) {
        const std::time_t end = std::time(nullptr) + 60;
        while (access(argv[2], F_OK) == 0 && std::time(nullptr) < end)
            usleep(10000);
    }
    return 0;
}
