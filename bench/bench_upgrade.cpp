// The Upgrade program's run over a 200 MB update of 2,000 files (100 KB each,
// in 20 folders) that replaces every file of the program folder: digest-list
// check, backup, copy, flush to disk and clean-up. BM_CpA copies the same
// tree with `cp -a` into a fresh folder for comparison, BM_CpASync adds
// sync(1) (the durable reference), BM_CpAOverExisting copies over a copy.
#include "BenchMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <unistd.h>

#include "UpgradeFileOps.h"
#include "UpgradeJournal.h"
#include "UpgradeRun.h"
#include "UpgradeStaging.h"

namespace {

constexpr int kFiles = 2000;
constexpr int kFileSize = 100 * 1024;

// Notes when the run would start the program again: the user's wait ends
// there, whatever clean-up follows.
class NoRestart : public UpgradeFileOps
{
public:
    bool startDetached(const QString&, const QString&) override
    {
        restartedAt = std::chrono::steady_clock::now();
        return true;
    }
    std::chrono::steady_clock::time_point restartedAt;
};

struct UpgradeBenchTree
{
    QTemporaryDir tmp;
    QString master, staging, target;

    UpgradeBenchTree()
    {
        master = tmp.path() + "/master";
        staging = tmp.path() + "/staging";
        target = tmp.path() + "/program";
        quint32 seed = 12345;
        for (int i = 0; i < kFiles; ++i) {
            const QString rel = QString("effects%1/file%2.so").arg(i % 20).arg(i);
            QByteArray data(kFileSize, Qt::Uninitialized);
            for (int k = 0; k < kFileSize; k += 4) {
                seed = seed * 1664525u + 1013904223u;
                memcpy(data.data() + k, &seed, 4);
            }
            for (const QString& root : {master, target}) {
                QDir().mkpath(QFileInfo(root + "/" + rel).path());
                QFile f(root + "/" + rel);
                f.open(QIODevice::WriteOnly);
                f.write(data);
            }
        }
        QString error;
        writeStagedDigestList(master, &error);
    }

    // A fresh staging folder: hard links to the master copy (the run reads
    // and then removes them; the master stays), with or without the list.
    void restage(bool withDigestList) const
    {
        removeTreeRecursively(staging);
        QProcess::execute("cp", {"-al", master, staging});
        if (!withDigestList)
            QFile::remove(staging + "/" + kStagedDigestListPath);
    }
};

UpgradeBenchTree& tree()
{
    static UpgradeBenchTree t;
    return t;
}

// range(0): 1 with the digest list (the flow always writes one for a
// verified package), 0 without.
void BM_UpgradeApply(benchmark::State& state)
{
    UpgradeBenchTree& t = tree();
    NoRestart files;
    UpgradeOptions options;
    options.files = &files;
    options.ownParentPid = 0;
    options.lockPath = t.tmp.path() + "/upgrade.lock";
    const QStringList args{"upgrade", QString::number(kFiles), t.target + "/", "Revudazede", t.staging, t.target + "/", "2", "0"};
    // Time: from the start of the run to the program's restart (the wait the
    // user sees); "wholeRunMs": to the run's end, the removal of the
    // replaced files' backup included.
    double wholeMs = 0;
    for (auto _ : state) {
        t.restage(state.range(0) != 0);
        ::sync();
        const auto begin = std::chrono::steady_clock::now();
        if (runUpgrade(args, options) != UpgradeApplied)
            state.SkipWithError("the run failed");
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(files.restartedAt - begin).count());
        wholeMs += std::chrono::duration<double, std::milli>(end - begin).count();
    }
    state.counters["wholeRunMs"] = wholeMs / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetBytesProcessed(state.iterations() * qint64(kFiles) * kFileSize);
}
BENCHMARK(BM_UpgradeApply)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CpA(benchmark::State& state)
{
    UpgradeBenchTree& t = tree();
    const QString copy = t.tmp.path() + "/copy";
    for (auto _ : state) {
        state.PauseTiming();
        removeTreeRecursively(copy);
        ::sync();
        state.ResumeTiming();
        if (QProcess::execute("cp", {"-a", t.master, copy}) != 0)
            state.SkipWithError("cp -a failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kFiles) * kFileSize);
}
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference for a durable copy: cp -a of the tree into a fresh folder,
// then sync(1), so the copy is on disk when the clock stops, as the
// Upgrade run's is.
void BM_CpASync(benchmark::State& state)
{
    UpgradeBenchTree& t = tree();
    const QString copy = t.tmp.path() + "/copy";
    for (auto _ : state) {
        state.PauseTiming();
        removeTreeRecursively(copy);
        ::sync();
        state.ResumeTiming();
        if (QProcess::execute("cp", {"-a", t.master, copy}) != 0 || QProcess::execute("sync", {}) != 0)
            state.SkipWithError("cp -a or sync failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kFiles) * kFileSize);
}
BENCHMARK(BM_CpASync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// cp -a of the same tree over an installed copy of it: like the update, it
// has to give up the old files' blocks.
void BM_CpAOverExisting(benchmark::State& state)
{
    UpgradeBenchTree& t = tree();
    const QString copy = t.tmp.path() + "/installed";
    removeTreeRecursively(copy);
    QProcess::execute("cp", {"-a", t.master, copy});
    for (auto _ : state) {
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
        if (QProcess::execute("cp", {"-a", "--remove-destination", t.master + "/.", copy}) != 0)
            state.SkipWithError("cp -a failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kFiles) * kFileSize);
}
BENCHMARK(BM_CpAOverExisting)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The main program's first step at every start: looking for a journal (and
// a record of new copies) in the program folder. Without either it must
// cost next to nothing (the target: under 5 ms). range(0): 1 with a damaged
// journal of the largest size a journal may have, refused every start.
void BM_StartCheck(benchmark::State& state)
{
    QTemporaryDir tmp;
    const QString program = tmp.path() + "/program";
    QDir().mkpath(program + "/Upgrade");
    if (state.range(0) != 0) {
        QFile journal(upgradeJournalPath(program));
        journal.open(QIODevice::WriteOnly);
        journal.write("revudazede upgrade switch 1\nstaging /nowhere\n");
        journal.close();
        ::truncate(QFile::encodeName(journal.fileName()).constData(), kUpgradeJournalMaxBytes);
    }
    const QString lock = tmp.path() + "/upgrade.lock";
    for (auto _ : state) {
        const UpgradeRecovery r = recoverInterruptedUpgrade(program, lock);
        benchmark::DoNotOptimize(r.outcome);
    }
}
BENCHMARK(BM_StartCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A journal at the decoder's bounds: as many names as it may hold, each as
// deep as a name may be. range(0) 0: each name as long as a name may be, in
// a folder of its own that is not there. 1: each name in a folder of its own
// that exists, the folders below one chain as deep as a name may go (the
// start must look at each existing folder once, not at each of its parents
// again). The start reads the journal, checks every name and rolls back
// nothing; it must be decided within a second.
void BM_StartCheckDeepNames(benchmark::State& state)
{
    QTemporaryDir tmp;
    const QString program = tmp.path() + "/program";
    QDir().mkpath(program + "/Upgrade");
    const bool existing = state.range(0) != 0;
    QByteArray text = "revudazede upgrade switch 1\nstaging \n";
    if (existing) {
        const QByteArray chain = QByteArray("d/").repeated(kUpgradeJournalMaxDepth - 2);
        const QString chainFolder = program + "/" + QString::fromLatin1(chain);
        QDir().mkpath(chainFolder);
        for (int i = 0; i < kUpgradeJournalMaxEntries; ++i) {
            const QByteArray leaf = "n" + QByteArray::number(i);
            QDir().mkdir(chainFolder + QString::fromLatin1(leaf));
            text += "file 1 1 " + QByteArray::number(i + 1) + " 1 " + chain + leaf + "/f\n";
        }
    } else {
        const int partLength = (kUpgradeJournalMaxNameLength - 8) / (kUpgradeJournalMaxDepth - 1) - 1;
        const QByteArray below = ('/' + QByteArray(partLength, 'd')).repeated(kUpgradeJournalMaxDepth - 1);
        for (int i = 0; i < kUpgradeJournalMaxEntries; ++i)
            text += "file 1 1 " + QByteArray::number(i + 1) + " 1 n" + QByteArray::number(i) + below + "\n";
    }
    text += "end " + QByteArray::number(kUpgradeJournalMaxEntries) + "\n";
    const QString lock = tmp.path() + "/upgrade.lock";
    for (auto _ : state) {
        state.PauseTiming();
        QFile journal(upgradeJournalPath(program));
        journal.open(QIODevice::WriteOnly);
        journal.write(text);
        journal.close();
        state.ResumeTiming();
        const UpgradeRecovery r = recoverInterruptedUpgrade(program, lock);
        if (r.outcome != UpgradeRecovery::RolledBack)
            state.SkipWithError("the journal was not rolled back");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_StartCheckDeepNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
