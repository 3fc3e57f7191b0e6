#pragma once
// TPanelServer: the operator panel's TCP request server. It listens on one port, on the loopback
// interface unless told to take every interface, serves one client at a time (a second one is
// closed at once, without a byte), cuts what the client sends into request lines and writes the
// panel's reply lines whole.
//
// A request line ends with LF; a CR before the LF is dropped; bytes are read as UTF-8
// (TRequestFramer). Lines are handed to OnRequest one at a time and in order: while a handler runs
// (it may open a modal loop, in which more bytes arrive) the next line waits until it has returned.
//
// Bounded in both directions: a line that grows past PanelProtocol::MaxRequestBytes without its LF,
// or more than MaxUnreadRequestBytes sent while a handler runs, is refused: OnOverlong lets the owner
// answer (code 2), then the client is disconnected. A client that leaves more than
// MaxUnsentReplyBytes of replies unread is disconnected before the next line is written to it (it
// reads nothing, so nothing is said). The server goes on listening for the next client.
//
// Dead peers: the client's connection probes an idle peer (TCP keep-alive) and gives up on one that
// acknowledges nothing, so a controller that vanished without closing frees the slot within a
// minute. A newcomer takes the slot at once when the client before it has closed its side but its
// end has not been handled yet (a controller that reconnects right after closing), or when the
// server is already closing that connection. The whole lines such a client sent before closing are
// carried out first, also those the server had not read yet.
//
// Hung peers: a controller that stopped (a debugger, a deadlock, SIGSTOP) while its kernel still
// answers the probes would keep the slot for ever. So a newcomer may take the slot of a client
// that has been quiet for TakeOverIdleSeconds (nothing heard from it, nothing pushed to it), while
// none of its requests is being handled and it is not waiting on a cycle of its own (ClientBusy).
// Only a newcomer that asks for something takes over: it is held, unanswered, until its first
// whole request line comes; then the client before is disconnected, the newcomer is greeted and
// its lines are handled. A newcomer that closes first (a port check) or sends nothing within
// NewcomerWaitSeconds leaves the client as it was; one still held when the client leaves has the
// free slot. A newcomer that comes while the client may not give way, or finds it speaking again
// when its request comes, is closed without a byte, as is one beyond MaxNewcomers held at once.
// A client that is quiet is never disconnected for that alone.
//
// GUI thread: the sockets live in the GUI thread's event loop, so every handler runs there and no
// two lines can ever interleave on the wire.
#include "sequencer/Panelprotocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

class TPanelServer : public QObject
{
    Q_OBJECT

public:
    // How a quiet client is probed: after KeepAliveIdleSeconds without traffic, every
    // KeepAliveIntervalSeconds, given up after KeepAliveProbes unanswered probes; data unacknowledged
    // for UserTimeoutMs also ends the connection.
    static constexpr int KeepAliveIdleSeconds = 20;
    static constexpr int KeepAliveIntervalSeconds = 5;
    static constexpr int KeepAliveProbes = 4;
    static constexpr int UserTimeoutMs = 40000;
    // How long a client must have been quiet before a newcomer may take its slot.
    static constexpr int TakeOverIdleSeconds = 10;
    // How long a newcomer is held for its first request, and how many are held at once.
    static constexpr int NewcomerWaitSeconds = 10;
    static constexpr int MaxNewcomers = 4;

    explicit TPanelServer(QObject *parent = nullptr);
    ~TPanelServer() override;

    // Called on the GUI thread; the server may be stopped or the client disconnected from inside.
    std::function<void(const QString &peerAddress)> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(const QString &line)> OnRequest;
    std::function<void()> OnOverlong;
    // True while the client may not give way to a newcomer however quiet it is (a cycle it started
    // runs and asks nothing of it). Called on the GUI thread.
    std::function<bool()> ClientBusy;

    // Starts listening; false with *error (the socket's reason) when the port cannot be taken.
    // A running server is stopped first.
    bool Listen(quint16 port, bool allInterfaces, QString *error = nullptr);
    // Disconnects the client and stops listening. No OnDisconnect follows.
    void Stop();
    bool IsActive() const;
    quint16 Port() const;

    bool HasClient() const;
    QString ClientAddress() const; // empty without a client
    // Writes line to the client as it stands and flushes it; nothing without a client. A client
    // holding more than MaxUnsentReplyBytes unread is disconnected instead (OnDisconnect follows).
    void Send(const QByteArray &line);
    // Closes the client's connection (OnDisconnect follows).
    void DisconnectClients();
    // The bytes the server holds for its client: unread requests, unsent replies (0 without one).
    qint64 PendingBytes() const;
    // Newcomers held for their first request.
    int HeldNewcomers() const;
    // The quiet time after which a newcomer may take the slot (TakeOverIdleSeconds; tests shorten it).
    void SetTakeOverIdleMs(qint64 ms) { takeOverIdleMs_ = ms; }

private:
    void Accept();
    // Makes socket the client: greeted, then its lines are handled.
    void Adopt(QTcpSocket *socket);
    // A newcomer held while the client may give way: its first request decides.
    void HoldNewcomer(QTcpSocket *socket);
    void ReadNewcomer(QTcpSocket *socket);
    void DropNewcomer(QTcpSocket *socket);
    // The client before has closed: its lines are carried out and it is dropped (a request may
    // stop or destroy the server meanwhile).
    void EndClosedClient();
    void ReadClient();
    bool ClientAlive() const;
    // The client closed its side: every whole line it sent before is handed to OnRequest, in order
    // (nothing while one of its requests is being handled).
    void ReadClosedClient();
    // The client has been quiet long enough, and nothing of it is under way, for a newcomer to take over.
    bool ClientGivesWay() const;
    void Refuse();
    void ClientGone();
    void DropClient(bool notify);

    QTcpServer *server_ = nullptr;
    QPointer<QTcpSocket> client_;
    QList<QPointer<QTcpSocket>> newcomers_; // held for their first request
    TRequestFramer framer_;  // the client's bytes not handled yet
    bool handling_ = false; // a request handler is running
    QElapsedTimer heard_;   // since the client's last bytes, or the last line written to it
    qint64 takeOverIdleMs_ = qint64(TakeOverIdleSeconds) * 1000;
};
