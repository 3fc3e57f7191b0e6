#pragma once
// TPanelServer: the operator panel's TCP request server. It listens on one port, on the loopback
// interface unless told to take every interface, serves one client at a time (a second one is
// closed at once, without a byte), cuts what the client sends into request lines and writes the
// panel's reply lines whole.
//
// A request line ends with LF; a CR before the LF is dropped; bytes are read as UTF-8. A line that
// grows past PanelProtocol::MaxRequestBytes without its LF is not read: OnOverlong lets the owner
// answer it, then the client is disconnected; the server goes on listening for the next one.
//
// Lines are handed to OnRequest one at a time and in order: while a handler runs (it may open a
// modal loop, in which more bytes arrive) the next line waits until it has returned.
//
// GUI thread: the sockets live in the GUI thread's event loop, so every handler runs there and no
// two lines can ever interleave on the wire.
#include <QByteArray>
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
    explicit TPanelServer(QObject *parent = nullptr);
    ~TPanelServer() override;

    // Called on the GUI thread; the server may be stopped or the client disconnected from inside.
    std::function<void(const QString &peerAddress)> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(const QString &line)> OnRequest;
    std::function<void()> OnOverlong;

    // Starts listening; false with *error (the socket's reason) when the port cannot be taken.
    // A running server is stopped first.
    bool Listen(quint16 port, bool allInterfaces, QString *error = nullptr);
    // Disconnects the client and stops listening. No OnDisconnect follows.
    void Stop();
    bool IsActive() const;
    quint16 Port() const;

    bool HasClient() const;
    QString ClientAddress() const; // empty without a client
    // Writes line to the client as it stands and flushes it; nothing without a client.
    void Send(const QByteArray &line);
    // Closes the client's connection (OnDisconnect follows).
    void DisconnectClients();

private:
    void Accept();
    void ReadClient();
    void ClientGone();
    void DropClient(bool notify);

    QTcpServer *server_ = nullptr;
    QPointer<QTcpSocket> client_;
    QByteArray pending_;   // bytes of the client's unfinished line
    bool handling_ = false; // a request handler is running
};
