// The start-up scan of the effects folder with every shipped library, beside
// a bare loop that only dlopens the same files. Each iteration runs in a
// fresh child process, since a loaded library stays loaded for the life of
// a process (file contents are in the page cache after the first run).
#include "BenchMain.h"
#include "EffectRegistry.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kScanDir = QStringLiteral(REVUDAZEDE_BENCH_EFFECTS_DIR);

std::vector<QByteArray> libraryPaths()
{
    std::vector<QByteArray> paths;
    const QFileInfoList files = QDir(kScanDir).entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files)
        paths.push_back(QFile::encodeName(file.absoluteFilePath()));
    return paths;
}

// Runs body in a child process and waits; false when the child failed.
template <typename Body>
bool inChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ScanEffectsFolder(benchmark::State& state)
{
    const int expected = int(libraryPaths().size());
    for (auto _ : state) {
        const bool ok = inChild([expected] {
            EffectRegistry registry;
            QStringList problems;
            return registry.scanDirectory(kScanDir, &problems) == expected && problems.isEmpty();
        });
        if (!ok) {
            state.SkipWithError("the scan did not accept every library");
            break;
        }
    }
    state.counters["libraries"] = expected;
}
BENCHMARK(BM_ScanEffectsFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DlopenEffectsFolder(benchmark::State& state)
{
    const std::vector<QByteArray> paths = libraryPaths();
    for (auto _ : state) {
        const bool ok = inChild([&paths] {
            for (const QByteArray& path : paths) {
                if (!dlopen(path.constData(), RTLD_LAZY))
                    return false;
            }
            return true;
        });
        if (!ok) {
            state.SkipWithError("a library did not load");
            break;
        }
    }
    state.counters["libraries"] = double(paths.size());
}
BENCHMARK(BM_DlopenEffectsFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
