#include "Retake.h"

#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace Retake {
namespace {

// Set in the environment of a process that runs one more take of one test: the take's number.
constexpr char TakeVariable[] = "IXO_TAKE";
// The exit status of such a process when its take lost frames.
constexpr int LossyExit = 75;

// Set by the test script: the file every process of the run appends its retakes to, for the
// summary at the end of the run.
constexpr char LogVariable[] = "IXO_RETAKE_LOG";

std::atomic<quint64> forgiven{0};  // lost under a LossAllowed

// The take this process runs: 1, or the number a retake was started with.
int ThisTake()
{
    bool ok = false;
    const int take = qEnvironmentVariableIntValue(TakeVariable, &ok);
    return ok && take > 1 ? take : 1;
}

// Appends "test<TAB>what" to the run's retake log. Test programs run side by side append to the
// same file: each line goes in one write to a file opened for appending, so lines never mix.
void Log(const std::string &test, const std::string &what)
{
    const QByteArray path = qgetenv(LogVariable);
    if (path.isEmpty())
        return;
    const std::string line = test + "\t" + what + "\n";
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

std::string Frames(quint64 frames)
{
    return std::to_string(static_cast<unsigned long long>(frames)) + " frames";
}

struct TestTake {
    std::string name;  // Suite.Test, as --gtest_filter takes it
    quint64 lost = 0;
    bool failed = false;
};

// What each test of this process lost while it ran, set up and torn down included.
class LossListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        forgiven = 0;
        before = waveInGetProcessLostFrames();
    }
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        TestTake t;
        t.name = std::string(info.test_suite_name()) + "." + info.name();
        const quint64 lost = waveInGetProcessLostFrames() - before;
        t.lost = lost > forgiven ? lost - forgiven : 0;
        t.failed = info.result()->Failed();
        if (t.lost > 0) {
            std::printf("[ LOST     ] %s: a capture lost %llu frames, so this take is no evidence\n",
                        t.name.c_str(), static_cast<unsigned long long>(t.lost));
            Log(t.name, "take " + std::to_string(ThisTake()) + " lost " + Frames(t.lost));
        }
        std::fflush(stdout);
        takes.push_back(t);
    }

    std::vector<TestTake> takes;

private:
    quint64 before = 0;
};

bool OtherFailures()
{
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    if (unit.ad_hoc_test_result().Failed())
        return true;
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
        if (unit.GetTestSuite(i)->ad_hoc_test_result().Failed())
            return true;
    return false;
}

// Runs take `take` of the test in a process of its own: true when it passed, false when it
// failed; empty when it lost frames too.
std::optional<bool> TakeAgain(const QStringList &args, const std::string &name, int take)
{
    QStringList childArgs;
    for (const QString &a : args)
        if (!a.startsWith(QLatin1String("--gtest_filter")) && !a.startsWith(QLatin1String("--gtest_output"))
            && !a.startsWith(QLatin1String("--gtest_repeat")))
            childArgs << a;
    childArgs << QStringLiteral("--gtest_filter=") + QString::fromStdString(name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(TakeVariable), QString::number(take));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    std::fflush(stdout);
    std::fflush(stderr);
    child.start(QStringLiteral("/proc/self/exe"), childArgs);
    if (!child.waitForStarted(-1) || !child.waitForFinished(-1)) {
        std::printf("[ RETAKE   ] %s: take %d did not run (%s)\n", name.c_str(), take,
                    qPrintable(child.errorString()));
        return false;
    }
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == LossyExit)
        return std::nullopt;
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

}  // namespace

quint64 LostSoFar()
{
    return waveInGetProcessLostFrames();
}

LossAllowed::LossAllowed() : from(LostSoFar()) {}

LossAllowed::~LossAllowed()
{
    forgiven += LostSoFar() - from;
}

void TellLoss(const char *what, int take, quint64 frames)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
    std::printf("[ LOST     ] %s: take %d of %s lost %llu frames, so it is taken again\n", name.c_str(), take,
                what, static_cast<unsigned long long>(frames));
    Log(name, "take " + std::to_string(take) + " of " + what + " lost " + Frames(frames));
    std::fflush(stdout);
}

int RunAllTests(const QStringList &args)
{
    auto *listener = new LossListener;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);  // gtest owns it
    const int status = RUN_ALL_TESTS();
    // A thread a test let go of may still be freeing itself: the program ends only after it.
    TWorkerThread::WaitForClosingThreads();
    // A death test's child runs one statement and never comes back here; a take of its own reports
    // by its status.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        return status;
    const std::vector<TestTake> takes = listener->takes;
    bool lossy = false;
    for (const TestTake &t : takes)
        lossy |= t.lost > 0;
    if (qEnvironmentVariableIsSet(TakeVariable))
        return lossy ? LossyExit : status;
    if (!lossy)
        return status;

    bool failed = OtherFailures();
    for (const TestTake &t : takes) {
        if (t.lost == 0) {
            failed |= t.failed;
            continue;
        }
        std::optional<bool> passed;
        int take = 2;
        for (; take <= MaxTakes && !passed; ++take) {
            std::printf("[ RETAKE   ] %s: take %d of at most %d\n", t.name.c_str(), take, MaxTakes);
            passed = TakeAgain(args, t.name, take);
        }
        if (!passed) {
            std::printf("[  FAILED  ] %s: every one of its %d takes lost frames\n", t.name.c_str(), MaxTakes);
            Log(t.name, "FAILED: every one of its " + std::to_string(MaxTakes) + " takes lost frames");
        } else {
            std::printf("[ RETAKE   ] %s: %s on take %d, the first without a loss\n", t.name.c_str(),
                        *passed ? "passed" : "FAILED", take - 1);
            Log(t.name, std::string(*passed ? "passed" : "FAILED") + " on take " + std::to_string(take - 1));
        }
        failed |= !passed.value_or(false);
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}

}  // namespace Retake
