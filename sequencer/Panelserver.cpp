#include "sequencer/Panelserver.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

TPanelServer::TPanelServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    server_->setMaxPendingConnections(15);
    connect(server_, &QTcpServer::newConnection, this, &TPanelServer::Accept);
}

TPanelServer::~TPanelServer()
{
    OnDisconnect = nullptr;
    Stop();
}

bool TPanelServer::Listen(quint16 port, bool allInterfaces, QString *error)
{
    Stop();
    const QHostAddress address = allInterfaces ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
    if (server_->listen(address, port))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

void TPanelServer::Stop()
{
    while (!newcomers_.isEmpty())
        DropNewcomer(newcomers_.constLast());
    DropClient(false);
    server_->close();
}

bool TPanelServer::IsActive() const
{
    return server_->isListening();
}

quint16 TPanelServer::Port() const
{
    return server_->serverPort();
}

bool TPanelServer::HasClient() const
{
    return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

QString TPanelServer::ClientAddress() const
{
    if (!client_)
        return QString();
    QHostAddress peer = client_->peerAddress();
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        peer = QHostAddress(v4);
    return peer.toString();
}

void TPanelServer::Send(const QByteArray &line)
{
    if (!HasClient())
        return;
    // A client that reads nothing would keep every reply in memory: past the bound it goes, before
    // this line is added to what it has not read.
    if (client_->bytesToWrite() > PanelProtocol::MaxUnsentReplyBytes) {
        DropClient(true);
        return;
    }
    client_->write(line);
    client_->flush();
    // Told something, the client has its turn: its quiet counts from here.
    heard_.start();
}

void TPanelServer::DisconnectClients()
{
    if (!client_)
        return;
    // What was written still goes out before the connection closes.
    framer_.Clear();
    client_->disconnectFromHost();
}

int TPanelServer::HeldNewcomers() const
{
    return int(std::count_if(newcomers_.begin(), newcomers_.end(), [](const QPointer<QTcpSocket> &s) { return !s.isNull(); }));
}

qint64 TPanelServer::PendingBytes() const
{
    qint64 bytes = framer_.Size();
    if (client_)
        bytes += client_->bytesAvailable() + client_->bytesToWrite();
    return bytes;
}

void TPanelServer::Accept()
{
    const QPointer<TPanelServer> self(this);
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        // The client before may have closed without its end having been handled yet (a controller
        // that reconnects at once): the lines it sent before closing are carried out, then the
        // newcomer takes its place.
        if (client_ && !ClientAlive()) {
            EndClosedClient();
            if (!self)
                return;
        }
        if (!server_->isListening()) {
            // A request stopped the server meanwhile.
            socket->abort();
            delete socket;
            continue;
        }
        if (!client_) {
            Adopt(socket);
            if (!self)
                return;
            continue;
        }
        // A client that may give way does so only to a newcomer that asks for something.
        if (ClientGivesWay() && newcomers_.size() < MaxNewcomers) {
            HoldNewcomer(socket);
            continue;
        }
        // One client at a time: the newcomer is closed before it can send or read anything.
        socket->abort();
        delete socket;
    }
}

void TPanelServer::Adopt(QTcpSocket *socket)
{
    client_ = socket;
    framer_.Clear();
    heard_.start();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket->socketDescriptor());
    const int idle = KeepAliveIdleSeconds, interval = KeepAliveIntervalSeconds, probes = KeepAliveProbes;
    const unsigned int timeout = UserTimeoutMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    // Past this the socket reads no more from the peer, which TCP then holds back.
    socket->setReadBufferSize(PanelProtocol::MaxUnreadRequestBytes);
    // Queued: a handler that opens a modal loop returns to the event loop, where a new
    // readyRead must reach ReadClient (a socket never emits it inside its own emission).
    connect(socket, &QTcpSocket::readyRead, this, &TPanelServer::ReadClient, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, this, &TPanelServer::ClientGone);
    if (OnConnect)
        OnConnect(ClientAddress());
    // Lines that came with the connection are read once the greeting is out.
    if (client_ == socket && socket->bytesAvailable() > 0)
        ReadClient();
}

void TPanelServer::HoldNewcomer(QTcpSocket *socket)
{
    newcomers_.append(socket);
    // Its first line is all it is read for.
    socket->setReadBufferSize(PanelProtocol::MaxRequestBytes + 2);
    const QPointer<QTcpSocket> held(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, held] { ReadNewcomer(held); }, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, this, [this, held] { DropNewcomer(held); });
    QTimer::singleShot(NewcomerWaitSeconds * 1000, socket, [this, held] { DropNewcomer(held); });
    if (socket->bytesAvailable() > 0)
        ReadNewcomer(socket);
}

void TPanelServer::ReadNewcomer(QTcpSocket *socket)
{
    if (!socket || !newcomers_.contains(socket))
        return;
    if (!socket->canReadLine()) {
        // A first line that outgrows a request is none.
        if (socket->bytesAvailable() > PanelProtocol::MaxRequestBytes + 1)
            DropNewcomer(socket);
        return;
    }
    // The line stays in the socket for the client's own reading; here it is only looked at.
    QByteArray line = socket->peek(PanelProtocol::MaxRequestBytes + 2);
    line.truncate(line.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    if (!ParsePanelRequest(QString::fromUtf8(line)).valid) {
        DropNewcomer(socket);
        return;
    }
    newcomers_.removeAll(socket);
    socket->disconnect(this);
    const QPointer<TPanelServer> self(this);
    if (client_ && !ClientAlive()) {
        EndClosedClient();
        if (!self)
            return;
    }
    // The client before may have spoken, or started waiting on a cycle, since the newcomer came.
    if (client_ && ClientGivesWay())
        DropClient(true);
    if (client_ || !server_->isListening()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    Adopt(socket);
}

void TPanelServer::DropNewcomer(QTcpSocket *socket)
{
    newcomers_.removeAll(nullptr);
    if (!socket || !newcomers_.removeAll(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    // The socket may be inside one of its own signals here.
    socket->deleteLater();
}

void TPanelServer::EndClosedClient()
{
    const QPointer<TPanelServer> self(this);
    const QPointer<QTcpSocket> closed = client_;
    ReadClosedClient();
    if (!self)
        return;
    if (client_ && client_.data() == closed.data())
        DropClient(true);
}

bool TPanelServer::ClientAlive() const
{
    if (!client_ || client_->state() != QAbstractSocket::ConnectedState)
        return false;
    // The peer's FIN may wait unread behind the new connection; poll sees it without reading.
    pollfd p{};
    p.fd = int(client_->socketDescriptor());
    p.events = POLLRDHUP;
    return !(::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

bool TPanelServer::ClientGivesWay() const
{
    // Bytes waiting unread count as heard: they may have come while the event loop was held up.
    int unread = 0;
    if (handling_ || client_->bytesAvailable() > 0 ||
        (::ioctl(int(client_->socketDescriptor()), FIONREAD, &unread) == 0 && unread > 0))
        return false;
    if (!heard_.isValid() || heard_.elapsed() < takeOverIdleMs_)
        return false;
    return !(ClientBusy && ClientBusy());
}

void TPanelServer::ReadClient()
{
    if (!client_)
        return;
    heard_.start();
    if (handling_) {
        // The running handler's loop reads on when it returns; what arrives meanwhile is bounded.
        if (PendingBytes() - client_->bytesToWrite() >= PanelProtocol::MaxUnreadRequestBytes)
            Refuse();
        return;
    }
    while (client_ && client_->state() == QAbstractSocket::ConnectedState) {
        const std::optional<QString> line = framer_.NextLine();
        if (!line) {
            if (framer_.Overlong()) {
                Refuse();
                return;
            }
            // Enough for one more line at most: the rest waits in the socket, within its bound.
            const QByteArray more = client_->read(PanelProtocol::MaxRequestBytes + 2);
            if (more.isEmpty())
                return;
            framer_.Append(more);
            continue;
        }
        const QPointer<TPanelServer> self(this);
        handling_ = true;
        try {
            if (OnRequest)
                OnRequest(*line);
        } catch (...) {
            if (self)
                handling_ = false;
            throw;
        }
        if (!self)
            return;
        handling_ = false;
    }
}

void TPanelServer::ReadClosedClient()
{
    // Inside a handler of its own (its modal loop), or once the server is closing the connection
    // (Ixo.Disconnect), nothing more is read from it.
    if (!client_ || handling_ || client_->state() != QAbstractSocket::ConnectedState)
        return;
    // Behind what the socket holds, what the system has not handed it yet (the peer's end is left
    // unread), up to the bound of unread requests.
    framer_.Append(client_->readAll());
    const int fd = int(client_->socketDescriptor());
    char buffer[16 * 1024];
    while (framer_.Size() < PanelProtocol::MaxUnreadRequestBytes) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        framer_.Append(QByteArrayView(buffer, qsizetype(n)));
    }
    // Its whole lines, in order; an unfinished or overlong rest is no request.
    QStringList lines;
    while (const std::optional<QString> line = framer_.NextLine())
        lines.append(*line);
    framer_.Clear();
    const QPointer<TPanelServer> self(this);
    const QPointer<QTcpSocket> closed = client_;
    for (const QString &line : std::as_const(lines)) {
        // As when it is read in the usual way: once the connection has ended (a reply the peer
        // refused, Ixo.Disconnect), the rest is not carried out.
        if (!client_ || client_.data() != closed.data() || client_->state() != QAbstractSocket::ConnectedState)
            return;
        handling_ = true;
        try {
            if (OnRequest)
                OnRequest(line);
        } catch (...) {
            if (self)
                handling_ = false;
            throw;
        }
        if (!self)
            return;
        handling_ = false;
    }
}

void TPanelServer::Refuse()
{
    framer_.Clear();
    if (OnOverlong)
        OnOverlong();
    if (!client_)
        return;
    // The answer goes out first and the peer sees the end of the stream behind it; then the
    // connection goes at once, with all it holds, whether or not the peer reads.
    client_->flush();
    ::shutdown(int(client_->socketDescriptor()), SHUT_WR);
    DropClient(true);
}

void TPanelServer::ClientGone()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != client_)
        return;
    const QPointer<TPanelServer> self(this);
    DropClient(true);
    if (!self || client_ || !server_->isListening())
        return;
    // A newcomer held meanwhile has the free slot.
    newcomers_.removeAll(nullptr);
    if (!newcomers_.isEmpty()) {
        QTcpSocket *next = newcomers_.takeFirst();
        next->disconnect(this);
        Adopt(next);
    }
}

void TPanelServer::DropClient(bool notify)
{
    if (!client_)
        return;
    QTcpSocket *socket = client_;
    client_ = nullptr;
    framer_.Clear();
    socket->disconnect(this);
    socket->abort();
    // The socket may be inside one of its own signals here.
    socket->deleteLater();
    if (notify && OnDisconnect)
        OnDisconnect();
}
