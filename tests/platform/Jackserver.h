#pragma once
// A private JACK server on the dummy driver (48 kHz, 1024-frame periods, two capture and two
// playback ports, real-time scheduling where the machine allows it, no D-Bus), for the tests and
// benchmarks that take the sound-card path: PortAudio lists it as the two-channel device "system".
// Start points this process's JACK clients at it through JACK_DEFAULT_SERVER, so start it before
// PortAudio first lists its devices. The server dies with this process.
//
// Test runs side by side on one machine each have servers of their own, and JACK keeps some of
// what they share under names that leave the server out:
// - A machine holds at most eight servers, and a server that was killed rather than stopped keeps
//   its place until a server of its name starts. The servers are named from a pool of eight
//   (ixo-test-1 ... ixo-test-8), each taking the first name no live server answers to, so the
//   place of a killed one is taken back instead of lost for good. Servers start one at a time on
//   the machine (a lock file), so the server that answers to the name is the one just started.
// - A client is reached through a socket named after the client alone: two clients of one name
//   opening at once on two servers take each other's socket. PortAudio's client is named after
//   its server ("PortAudio-ixo-test-1"), and the JACK tools, whose names are fixed, run one at a
//   time on the machine (a lock file).
// Within one run the tests that use a server run one at a time (CTest resource lock "jack").
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <pa_jack.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

class TJackServer {
public:
    // How long the server and its tools may take before they are taken for hung: far more than
    // they need on a loaded two-core machine, where a tool waits behind the busy processes.
    static constexpr int HangMs = 60000;
    static constexpr int Rate = 48000;
    static constexpr int Period = 1024;
    // The device PortAudio makes of the server's ports.
    static constexpr const char *DeviceName = "system";
    // Server names in the pool: as many as a machine holds servers.
    static constexpr int Names = 8;

    TJackServer() = default;
    ~TJackServer() { Stop(); }
    TJackServer(const TJackServer &) = delete;
    TJackServer &operator=(const TJackServer &) = delete;

    // True when a start failure must fail the run rather than skip (CI sets IXO_REQUIRE_JACK=1).
    static bool Required()
    {
        const QByteArray v = qgetenv("IXO_REQUIRE_JACK");
        return !v.isEmpty() && v != "0";
    }

    // The server's name and the name of this process's PortAudio client on it; empty before the
    // first Start.
    const QString &Name() const { return name; }
    QString ClientName() const { return QString::fromLocal8Bit(clientName); }
    const QString &Error() const { return error; }
    bool Running() const { return server && server->state() == QProcess::Running; }

    // Starts the server under the first free name of the pool and waits until its ports are
    // there. False, with Error() saying why, when it cannot start. A server started again takes
    // its old name first: PortAudio's client was told it.
    bool Start()
    {
        if (Running())
            return true;
        MachineLock alone(QStringLiteral("ixo-jack-start.lock"));
        // The tools that look for a free name must not start a server of their own.
        qputenv("JACK_NO_START_SERVER", "1");
        QStringList candidates;
        if (!name.isEmpty())
            candidates << name;
        for (int i = 1; i <= Names; ++i)
            if (const QString n = QStringLiteral("ixo-test-%1").arg(i); n != name)
                candidates << n;
        QString said;
        for (const QString &candidate : candidates) {
            name = candidate;
            if (!Ports().isEmpty())
                continue;  // a live server's name
            switch (StartAs(candidate, said)) {
            case Outcome::Up:
                return true;
            case Outcome::NoJackd:
                return false;
            case Outcome::Ended:
                break;
            }
        }
        error = QStringLiteral("no JACK server could start under any of the names ixo-test-1 ... ixo-test-%1; "
                               "the last one said: %2")
                    .arg(Names)
                    .arg(said);
        return false;
    }

    // Stops the server and waits for it to end. Its clients are told it went away.
    void Stop()
    {
        if (!server)
            return;
        if (server->state() != QProcess::NotRunning) {
            server->terminate();
            if (!server->waitForFinished(5000)) {
                server->kill();
                server->waitForFinished(2000);
            }
        }
        server.reset();
    }

    // Every port of the server, one name a line as the JACK tools list them.
    QStringList Ports() const
    {
        QString out;
        return Tool(QStringLiteral("jack_lsp"), {}, &out).isEmpty() ? out.split(u'\n', Qt::SkipEmptyParts)
                                                                     : QStringList();
    }

    // Connects our PortAudio client's output ports to its input ports in order (out_0 to the
    // first input, ...), so what the output plays comes back on the input. Call once both
    // streams are open. Empty when done, else why not.
    QString ConnectOutputsToInputs() const
    {
        const QString client = ClientName();
        const QStringList ports = Ports();
        const QStringList outs = Numbered(ports, client + QStringLiteral(":out_"));
        const QStringList ins = Numbered(ports, client + QStringLiteral(":in_"));
        if (outs.isEmpty() || ins.isEmpty())
            return QStringLiteral("no %1 ports to connect among: %2").arg(client, ports.join(u' '));
        for (qsizetype i = 0; i < std::min(outs.size(), ins.size()); ++i)
            if (const QString e = Tool(QStringLiteral("jack_connect"), {outs[i], ins[i]}); !e.isEmpty())
                return QStringLiteral("jack_connect %1 %2 failed: %3").arg(outs[i], ins[i], e);
        return {};
    }

private:
    enum class Outcome { Up, Ended, NoJackd };

    // Starts a server named candidate. Up: it runs and shows its ports, and this process's JACK
    // clients go to it. Ended: it ended first (the machine holds as many servers as it can, or a
    // server of that name that answered no tool still runs); said is what it said. NoJackd: it
    // cannot run at all (Error() says why).
    Outcome StartAs(const QString &candidate, QString &said)
    {
        name = candidate;
        server = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JACK_NO_AUDIO_RESERVATION"), QStringLiteral("1"));
        server->setProcessEnvironment(env);
        server->setProcessChannelMode(QProcess::MergedChannels);
        // Ends with this process, however it ends.
        server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Real time where the machine allows it (elsewhere the server says so and runs without):
        // without it a loaded machine keeps the server from its periods, and it overruns often.
        server->start(QStringLiteral("jackd"),
                      {QStringLiteral("--name"), name, QStringLiteral("--realtime"), QStringLiteral("-d"),
                       QStringLiteral("dummy"), QStringLiteral("-r"), QString::number(Rate), QStringLiteral("-p"),
                       QString::number(Period), QStringLiteral("-C"), QStringLiteral("2"), QStringLiteral("-P"),
                       QStringLiteral("2")});
        if (!server->waitForStarted(HangMs)) {
            error = QStringLiteral("jackd did not start (%1); tools/setup.sh installs it").arg(server->errorString());
            server.reset();
            return Outcome::NoJackd;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangMs);
        while (std::chrono::steady_clock::now() < end && server->state() == QProcess::Running) {
            if (Ports().contains(QStringLiteral("system:playback_1"))) {
                qputenv("JACK_DEFAULT_SERVER", name.toLocal8Bit());
                // PortAudio keeps the pointer: the text lives as long as this object.
                clientName = (QStringLiteral("PortAudio-") + name).toLocal8Bit();
                PaJack_SetClientName(clientName.constData());
                return Outcome::Up;
            }
            QThread::msleep(20);
        }
        const bool hung = server->state() == QProcess::Running;
        said = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(server->readAll()).trimmed().right(600));
        Stop();
        if (hung) {
            error = QStringLiteral("the JACK server %1 did not come up").arg(said);
            return Outcome::NoJackd;
        }
        return Outcome::Ended;
    }

    // The ports whose names start with prefix, ordered by the number that follows it.
    static QStringList Numbered(const QStringList &ports, const QString &prefix)
    {
        QStringList found;
        for (const QString &p : ports)
            if (p.startsWith(prefix))
                found << p;
        std::sort(found.begin(), found.end(), [&](const QString &a, const QString &b) {
            return a.mid(prefix.size()).toInt() < b.mid(prefix.size()).toInt();
        });
        return found;
    }

    // Holds a lock of the machine's (the file of that name in the temporary folder) while it
    // lives; none when the file cannot be opened, and what it guards then runs anyway.
    class MachineLock {
    public:
        explicit MachineLock(const QString &file)
            : fd(::open(QDir::temp().filePath(file).toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
        {
            if (fd >= 0)
                while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
                }
        }
        ~MachineLock()
        {
            if (fd >= 0)
                ::close(fd);
        }
        MachineLock(const MachineLock &) = delete;
        MachineLock &operator=(const MachineLock &) = delete;

    private:
        int fd;
    };

    // Runs a JACK tool on this server, alone on the machine; empty when it ran and succeeded,
    // else why not.
    QString Tool(const QString &program, QStringList args, QString *out = nullptr) const
    {
        MachineLock alone(QStringLiteral("ixo-jack-tools.lock"));
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, QStringList{QStringLiteral("--server"), name} + args);
        if (!p.waitForFinished(HangMs)) {
            const QString why = p.state() == QProcess::NotRunning
                                    ? QStringLiteral("it did not start (%1)").arg(p.errorString())
                                    : QStringLiteral("no end after %1 s").arg(HangMs / 1000);
            p.kill();
            p.waitForFinished(HangMs);
            return why;
        }
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return {};
        QString why = QStringLiteral("exit code %1").arg(p.exitCode());
        if (const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed(); !said.isEmpty())
            why += QStringLiteral(": ") + said.right(600);
        return why;
    }

    QString name;
    QByteArray clientName;
    std::unique_ptr<QProcess> server;
    QString error;
};
