// The lock of a shared file (TFileLock) as the stations of a line take it: a lone writer's take and
// let-go, the same while another program looks into the lock file during every hold (reads who
// holds it), and 1, 2 and 8 copies of the program (processes) that each take the lock again as soon
// as they let go. For the copies, "worst_wait" and "mean_wait" count the holds of the others that a
// take waited through: first come, first served makes the worst one hold fewer than the copies.
// A copy's first take is left out of the worst: the copy has only just started (its process's first
// calls into the file system and the libraries are slow), and the others went on meanwhile.
#include "platform/Filelock.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Wait = 60000;

// A results file with a line in it, in a folder of its own.
QString ResultsFile(const QTemporaryDir &dir)
{
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write("1;PASSED;\r") != 10)
        return QString();
    return file;
}

void BM_LoneTake(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = ResultsFile(dir);
    for (auto _ : state) {
        const TFileLock lock(file, Wait, TFileLock::AfterFailure::WaitAgain);
        if (!lock.Locked())
            state.SkipWithError("not locked");
    }
}
BENCHMARK(BM_LoneTake)->Unit(benchmark::kMicrosecond);

// Only the take and the let-go are timed; another process opens and reads the lock file while the
// lock is held, every time, and has done so before the lock is let go.
void BM_LoneTakeLookedAt(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = ResultsFile(dir);
    const QByteArray lockFile = QFile::encodeName(TFileLock::LockFileFor(file));
    int ask[2], told[2];
    if (::pipe(ask) != 0 || ::pipe(told) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t looker = ::fork();
    if (looker == 0) {
        ::close(ask[1]);
        ::close(told[0]);
        char c;
        while (::read(ask[0], &c, 1) == 1) {
            const int fd = ::open(lockFile.constData(), O_RDONLY);
            char owner[256];
            if (fd >= 0) {
                (void)!::read(fd, owner, sizeof owner);
                ::close(fd);
            }
            (void)!::write(told[1], &c, 1);
        }
        ::_exit(0);
    }
    ::close(ask[0]);
    ::close(told[1]);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto start = Clock::now();
        auto lock = std::make_unique<TFileLock>(file, Wait, TFileLock::AfterFailure::WaitAgain);
        auto taken = Clock::now() - start;
        char c = 'x';
        if (!lock->Locked() || ::write(ask[1], &c, 1) != 1 || ::read(told[0], &c, 1) != 1) {
            state.SkipWithError("not locked, or no look");
            break;
        }
        start = Clock::now();
        lock.reset();
        taken += Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
    }
    ::close(ask[1]);
    ::waitpid(looker, nullptr, 0);
    ::close(told[0]);
}
BENCHMARK(BM_LoneTakeLookedAt)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct Turns {
    std::atomic<long> holds{0};
    std::atomic<bool> failed{false};
    long worst[8]{};
    long waited[8]{};
    long takes[8]{};
};

// Each copy holds the lock 200 us, as an append does, and takes it again at once: 400 holds in all.
void BM_CopiesInTurn(benchmark::State &state)
{
    const int copies = int(state.range(0));
    constexpr long Holds = 400;
    QTemporaryDir dir;
    const QString file = ResultsFile(dir);
    void *memory = ::mmap(nullptr, sizeof(Turns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        state.SkipWithError("no shared memory");
        return;
    }
    long worst = 0, waited = 0, takes = 0;
    for (auto _ : state) {
        auto *turns = new (memory) Turns;
        for (int copy = 0; copy < copies; ++copy) {
            if (::fork() != 0)
                continue;
            for (;;) {
                const long before = turns->holds;
                const TFileLock lock(file, Wait, TFileLock::AfterFailure::WaitAgain);
                if (!lock.Locked())
                    turns->failed = true;
                const long passed = turns->holds - before;
                if (++turns->holds > Holds || turns->failed)
                    break;
                if (turns->takes[copy] >= 1)
                    turns->worst[copy] = std::max(turns->worst[copy], passed);
                turns->waited[copy] += passed;
                ++turns->takes[copy];
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ::_exit(0);
        }
        while (::wait(nullptr) > 0) {
        }
        if (turns->failed)
            state.SkipWithError("a take failed");
        for (int copy = 0; copy < copies; ++copy) {
            worst = std::max(worst, turns->worst[copy]);
            waited += turns->waited[copy];
            takes += turns->takes[copy];
        }
    }
    ::munmap(memory, sizeof(Turns));
    state.counters["worst_wait"] = double(worst);
    state.counters["mean_wait"] = takes ? double(waited) / double(takes) : 0.0;
    state.counters["holds"] = benchmark::Counter(double(takes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopiesInTurn)->Arg(1)->Arg(2)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
