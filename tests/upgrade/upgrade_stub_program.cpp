// A stand-in for the main program in the Upgrade tests. It appends
// "pid=… cwd=… args=…" to "stub-record.txt" in its working folder; with
// "--wait-while FILE" it then stays until FILE is gone (at most 60 s). With
// UPGRADE_STUB_START_CHECK set it first does what the main program does at
// start, without waiting for an Upgrade program, and appends what it found
// to "stub-start-check.txt": "journal=<0|1> backup=<0|1> outcome=<n>".
// Like the main program it tells a failed update's note once: its reason is
// appended to "stub-told.txt" and the note removed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include <QString>

#include "UpgradeFailureNote.h"
#include "UpgradeJournal.h"

int main(int argc, char** argv)
{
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
