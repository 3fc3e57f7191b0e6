// Loads every set of the given folders that the reader accepts into the real main frame, offscreen,
// as the File Open command does: once with each record given a usable name, and again with the
// window sizes and places a damaged file could hold. Every load must grow the process by less than
// 200 MB (not checked under the sanitizers, which swell it) and end within a bound that only a cost
// without limit reaches, even on a small machine busy with other work: what is checked is that a
// hostile set costs no more than a sane one, not how fast a load is.
#include "app/Ixo_frm.h"
#include "app/Loadmeasurementset.h"
#include "app/Setfile.h"
#include "platform/Loopback.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define IXO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IXO_SANITIZED 1
#endif
#endif
#ifndef IXO_SANITIZED
#define IXO_SANITIZED 0
#endif

namespace {

constexpr qint64 MaxLoadMs = IXO_SANITIZED ? 120000 : 30000;
constexpr qint64 MaxGrowthKb = 200 * 1024;

// A field of /proc/self/status in kB; 0 when the system has none.
qint64 StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + key.size());
    return 0;
}

// Starts the peak resident size afresh (Linux 4.0 and later).
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Geometry {
    qint32 width, height, left, top, state;
};

// The sizes and places that once reached the window and its plot buffers unchecked.
constexpr Geometry Damaged[] = {
    {800, 200000, 0, 0, 0},
    {16777215, 16777215, 0, 0, 0},
    {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0},
    {-5, -5, INT_MIN, INT_MIN, 0},
    {200000, 200000, 10, 10, 2},
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configRoot;
    if (!configRoot.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", configRoot.path().toLocal8Bit());
    qputenv("IXO_TEST_RUN", "1");  // the loopback device alone
    QApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    SetLoopbackClock({true, 1.0, 2000});
    SetModalUi(std::make_unique<TScriptedModalUi>());

    int loads = 0;
    int opened = 0;
    int failures = 0;
    {
        TIxoForm frame;
        frame.show();
        const auto load = [&](const SetFile &set, const QString &what) {
            QCoreApplication::processEvents();
            const qint64 before = StatusKb("VmRSS");
            ResetPeak();
            QElapsedTimer clock;
            clock.start();
            const int result = OpenDecodedSet(frame, set, what);
            QCoreApplication::processEvents();
            const qint64 ms = clock.elapsed();
            const qint64 growth = StatusKb("VmHWM") - before;
            frame.CloseMeasurementSet();
            ++loads;
            opened += result == 0;
            const bool slow = ms > MaxLoadMs;
            const bool big = !IXO_SANITIZED && growth > MaxGrowthKb;
            if (slow || big) {
                std::fprintf(stderr, "%s: loaded (%d) in %lld ms, growing by %lld kB\n", qPrintable(what), result,
                             static_cast<long long>(ms), static_cast<long long>(growth));
                ++failures;
            }
        };
        for (int i = 1; i < argc; ++i) {
            for (const QFileInfo &file :
                 QDir(QString::fromLocal8Bit(argv[i])).entryInfoList(QDir::Files, QDir::Name)) {
                QFile in(file.filePath());
                if (!in.open(QIODevice::ReadOnly))
                    continue;
                auto decoded = Decode(in.readAll());
                auto *set = std::get_if<SetFile>(&decoded);
                if (!set)
                    continue;
                int n = 0;
                for (SetInstrument &record : set->instruments)
                    record.Name = QStringLiteral("Replay%1").arg(++n);
                load(*set, file.fileName());
                for (const Geometry &g : Damaged) {
                    for (SetInstrument &record : set->instruments) {
                        record.Width = g.width;
                        record.Height = g.height;
                        record.Left = g.left;
                        record.Top = g.top;
                        record.WindowState = g.state;
                    }
                    load(*set, QStringLiteral("%1 at %2 x %3").arg(file.fileName()).arg(g.width).arg(g.height));
                }
            }
        }
    }
    TWorkerThread::WaitForClosingThreads();
    std::printf("%d loads (%d opened), %d beyond the bounds\n", loads, opened, failures);
    return failures == 0 && opened > 0 ? 0 : 1;
}
