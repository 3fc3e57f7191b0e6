#include "sequencer/Panelserver.h"

#include "sequencer/Panelprotocol.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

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
    client_->write(line);
    client_->flush();
}

void TPanelServer::DisconnectClients()
{
    if (!client_)
        return;
    // What was written still goes out before the connection closes.
    pending_.clear();
    client_->disconnectFromHost();
}

void TPanelServer::Accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        if (client_) {
            // One client at a time: the newcomer is closed before it can send or read anything.
            socket->abort();
            delete socket;
            continue;
        }
        client_ = socket;
        pending_.clear();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &TPanelServer::ReadClient);
        connect(socket, &QTcpSocket::disconnected, this, &TPanelServer::ClientGone);
        if (OnConnect)
            OnConnect(ClientAddress());
        // Lines that came with the connection are read once the greeting is out.
        if (client_ == socket && socket->bytesAvailable() > 0)
            ReadClient();
    }
}

void TPanelServer::ReadClient()
{
    if (handling_)
        return; // the running handler's loop reads on when it returns
    while (client_ && client_->state() == QAbstractSocket::ConnectedState) {
        pending_ += client_->readAll();
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0 ? pending_.size() > PanelProtocol::MaxRequestBytes : end > PanelProtocol::MaxRequestBytes) {
            pending_.clear();
            if (OnOverlong)
                OnOverlong();
            DisconnectClients();
            return;
        }
        if (end < 0)
            return;
        QByteArray bytes = pending_.left(end);
        pending_.remove(0, end + 1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QPointer<TPanelServer> self(this);
        handling_ = true;
        try {
            if (OnRequest)
                OnRequest(QString::fromUtf8(bytes));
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

void TPanelServer::ClientGone()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != client_)
        return;
    DropClient(true);
}

void TPanelServer::DropClient(bool notify)
{
    if (!client_)
        return;
    QTcpSocket *socket = client_;
    client_ = nullptr;
    pending_.clear();
    socket->disconnect(this);
    socket->abort();
    // The socket may be inside one of its own signals here.
    socket->deleteLater();
    if (notify && OnDisconnect)
        OnDisconnect();
}
