#pragma once
// A private JACK server on the dummy driver (48 kHz, 1024-frame periods, two capture and two
// playback ports, real-time scheduling where the machine allows it, no D-Bus), for the tests and benchmarks that take the
// sound-card path: PortAudio lists it as the two-channel device "system". The server has a name of
// its own (ixo-<pid>), so it never meets a user's server; Start points this process's JACK clients
// at it through JACK_DEFAULT_SERVER, so start it before PortAudio first lists its devices. The
// server dies with this process. JACK allows only a few servers per machine: the test programs
// run the tests that use one under a CTest resource lock ("jack").
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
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

    TJackServer() : name(QStringLiteral("ixo-%1").arg(::getpid())) {}
    ~TJackServer() { Stop(); }
    TJackServer(const TJackServer &) = delete;
    TJackServer &operator=(const TJackServer &) = delete;

    // True when a start failure must fail the run rather than skip (CI sets IXO_REQUIRE_JACK=1).
    static bool Required()
    {
        const QByteArray v = qgetenv("IXO_REQUIRE_JACK");
        return !v.isEmpty() && v != "0";
    }

    const QString &Name() const { return name; }
    const QString &Error() const { return error; }
    bool Running() const { return server && server->state() == QProcess::Running; }

    // Starts the server and waits until its ports are there. False, with Error() saying why,
    // when it cannot start.
    bool Start()
    {
        if (Running())
            return true;
        qputenv("JACK_DEFAULT_SERVER", name.toLocal8Bit());
        qputenv("JACK_NO_START_SERVER", "1");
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
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangMs);
        while (std::chrono::steady_clock::now() < end) {
            if (server->state() != QProcess::Running)
                break;
            if (Ports().contains(QStringLiteral("system:playback_1")))
                return true;
            QThread::msleep(20);
        }
        const QString said = QString::fromLocal8Bit(server->readAll()).trimmed().right(600);
        error = QStringLiteral("the JACK server %1 did not come up: %2").arg(name, said);
        Stop();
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

    // Connects our client's output ports to its input ports in order (out_0 to the first input,
    // ...), so what the output plays comes back on the input. Call once both streams are open.
    // Empty when done, else why not.
    QString ConnectOutputsToInputs(const QString &client = QStringLiteral("PortAudio")) const
    {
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

    // Runs a JACK tool on this server; empty when it ran and succeeded, else why not.
    QString Tool(const QString &program, QStringList args, QString *out = nullptr) const
    {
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
            why += QStringLiteral(": ") + said.right(300);
        return why;
    }

    const QString name;
    std::unique_ptr<QProcess> server;
    QString error;
};
