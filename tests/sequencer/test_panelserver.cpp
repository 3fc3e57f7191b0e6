// The operator panel's TCP server on 127.0.0.1 with plain sockets as clients: what it holds for a
// client is bounded while a request's handler waits in a station message box, a client that closed
// gives its slot to the next at once, and dead peers are probed.
#include "Guiwait.h"
#include "sequencer/Panelserver.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

int Connect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes or fails.
QByteArray ReadToEnd(int fd)
{
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, n);
    return got;
}

class PanelServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Listen(0, false));
        server.OnConnect = [this](const QString &) { server.Send("hello\r\n"); };
        server.OnOverlong = [this] {
            ++refused;
            server.Send("refused\r\n");
        };
        server.OnDisconnect = [this] { ++gone; };
    }

    TPanelServer server;
    int refused = 0;
    int gone = 0;
};

// While a request's handler waits (a station message box), a client that sends on is held to the
// bound, told, and disconnected; what the server held is then released.
TEST_F(PanelServerTest, AFloodWhileAHandlerWaitsIsRefusedAtTheBound)
{
    qint64 most = 0;
    bool boxClosed = false;
    server.OnRequest = [&](const QString &line) {
        if (line != u"Box")
            return;
        EXPECT_TRUE(Until(
            [&] {
                most = std::max(most, server.PendingBytes());
                return !server.HasClient();
            },
            60s));
        boxClosed = true;
    };

    constexpr qint64 FloodLimit = qint64(300) << 20;
    std::atomic<qint64> flooded{0};
    QByteArray received;
    std::thread client([&] {
        const int fd = Connect(server.Port());
        if (fd < 0)
            return;
        ::send(fd, "Box\n", 4, MSG_NOSIGNAL);
        QByteArray chunk;
        while (chunk.size() < (64 << 10))
            chunk += "Sequence.Show\n";
        while (flooded < FloodLimit) {
            const ssize_t n = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            flooded += n;
        }
        received = ReadToEnd(fd);
        ::close(fd);
    });
    EXPECT_TRUE(Until([&] { return boxClosed; }, 60s));
    client.join();

    EXPECT_EQ(refused, 1);
    EXPECT_EQ(gone, 1);
    EXPECT_LT(flooded.load(), FloodLimit) << "the flood was cut off";
    EXPECT_LE(most, PanelProtocol::MaxUnreadRequestBytes + PanelProtocol::MaxRequestBytes + 2);
    EXPECT_EQ(server.PendingBytes(), 0);
    EXPECT_EQ(received, "hello\r\nrefused\r\n");

    // The station serves the next client.
    const int next = Connect(server.Port());
    ASSERT_GE(next, 0);
    EXPECT_TRUE(Until([&] { return server.HasClient(); }));
    char greeting[7];
    EXPECT_EQ(::recv(next, greeting, sizeof greeting, MSG_WAITALL), 7);
    ::close(next);
}

// A client that has closed but whose end the server has not handled yet gives way to the next at
// once; a client that is there refuses the newcomer.
TEST_F(PanelServerTest, ANewcomerTakesTheSlotOfAClientThatClosed)
{
    QStringList lines;
    server.OnRequest = [&](const QString &line) { lines.append(line); };
    const int first = Connect(server.Port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Until([&] { return server.HasClient(); }));

    const int refusedOne = Connect(server.Port());
    ASSERT_GE(refusedOne, 0);
    EXPECT_TRUE(Until([&] {
        char byte;
        const ssize_t n = ::recv(refusedOne, &byte, 1, MSG_DONTWAIT);
        EXPECT_LE(n, 0) << "closed without a byte";
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }));
    ::close(refusedOne);
    EXPECT_TRUE(server.HasClient());

    // Closed and reconnected before the server runs again: both are there when it does.
    ::close(first);
    const int second = Connect(server.Port());
    ASSERT_GE(second, 0);
    ::send(second, "Ixo.Status\n", 11, MSG_NOSIGNAL);
    EXPECT_TRUE(Until([&] { return lines.size() == 1; }));
    EXPECT_EQ(lines, QStringList{"Ixo.Status"});
    EXPECT_EQ(gone, 1);
    char greeting[7];
    EXPECT_EQ(::recv(second, greeting, sizeof greeting, MSG_WAITALL), 7);
    EXPECT_EQ(QByteArray(greeting, 7), "hello\r\n");
    ::close(second);
    EXPECT_TRUE(Until([&] { return !server.HasClient(); }));
}

// A controller that sends its requests and closes, and is connected again before the station has
// read them: every whole line it sent is carried out, in order and before the newcomer's; an
// unfinished last line is no request.
TEST_F(PanelServerTest, LinesSentJustBeforeClosingAreCarriedOutWhenANewcomerFollows)
{
    QStringList lines;
    server.OnRequest = [&](const QString &line) {
        lines.append(line);
        if (line == u"Ixo.Status")
            server.Send("status\r\n");
    };
    const int first = Connect(server.Port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Until([&] { return server.HasClient(); }));
    char greeting[7];
    ASSERT_EQ(::recv(first, greeting, sizeof greeting, MSG_WAITALL), 7);

    // Sent, closed and followed by the next connection before the server runs again.
    const QByteArray sent = "Sequence.SetSerial(A1)\nSequence.Start\r\nSequence.Show\nSequence.Sh";
    EXPECT_EQ(::send(first, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), sent.size());
    ::close(first);
    const int second = Connect(server.Port());
    ASSERT_GE(second, 0);
    ::send(second, "Ixo.Status\n", 11, MSG_NOSIGNAL);

    EXPECT_TRUE(Until([&] { return lines.size() == 4; }));
    EXPECT_EQ(lines, (QStringList{"Sequence.SetSerial(A1)", "Sequence.Start", "Sequence.Show", "Ixo.Status"}));
    EXPECT_EQ(gone, 1);
    const QByteArray expected = "hello\r\nstatus\r\n";
    QByteArray got(expected.size(), '\0');
    EXPECT_EQ(::recv(second, got.data(), size_t(got.size()), MSG_WAITALL), expected.size());
    EXPECT_EQ(got, expected);
    ::close(second);
    EXPECT_TRUE(Until([&] { return !server.HasClient(); }));
}

// The client's connection probes a quiet peer, so one that vanished frees the slot.
TEST_F(PanelServerTest, AQuietPeerIsProbed)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(Until([&] { return server.HasClient(); }));
    QTcpSocket *accepted = nullptr;
    for (QTcpSocket *s : server.findChildren<QTcpSocket *>())
        if (s != &client && s->state() == QAbstractSocket::ConnectedState)
            accepted = s;
    ASSERT_NE(accepted, nullptr);
    const int fd = int(accepted->socketDescriptor());
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(fd, level, name, &value, &size);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), TPanelServer::KeepAliveIdleSeconds);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), TPanelServer::KeepAliveIntervalSeconds);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), TPanelServer::KeepAliveProbes);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), TPanelServer::UserTimeoutMs);
    EXPECT_LE(TPanelServer::KeepAliveIdleSeconds + TPanelServer::KeepAliveIntervalSeconds * TPanelServer::KeepAliveProbes,
              60);
}

} // namespace
