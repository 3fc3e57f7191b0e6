// Shared pieces of the application-frame tests: a private settings file, a scripted modal UI, small ELF
// program files with or without a version section, and a one-shot local HTTP server.
#pragma once

#include "dsp/Version.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

// Every test gets an empty settings store and a scripted modal UI.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Tests close main windows without an event loop to end.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
        auto scripted = std::make_unique<TScriptedModalUi>();
        ui = scripted.get();
        previousUi = SetModalUi(std::move(scripted));
    }
    // Gives back the UI that SetUp replaced; `ui` must not be used afterwards. The registry store
    // is turned away from the folder before `dir`, a member, deletes it.
    void TearDown() override
    {
        SetModalUi(std::move(previousUi));
        TRegistryStore::SetRegistryFile(QString());
    }

    // A failed open is a non-fatal failure, and the path is returned all the same. The file is
    // closed on return, so its bytes are written out by the time the caller uses the path.
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    TScriptedModalUi *ui = nullptr;
    std::unique_ptr<IModalUi> previousUi;
};

// A minimal ELF file: header, section-name table, one data section, section table (null, names, data).
struct ElfSpec
{
    bool is64 = true;
    bool bigEndian = false;
    QByteArray sectionName = ".ixover";
    // Seven characters and the literal's closing NUL make the 8 bytes.
    QByteArray magic = QByteArray("IXO VER", 8);
    quint32 numbers[4] = {2, 4, 6, 135};
    quint32 sectionType = 1; // SHT_PROGBITS
};

struct ElfImage
{
    // The offsets below index into these bytes, so a caller can damage a chosen field without
    // working out the layout again.
    QByteArray bytes;
    qsizetype sectionTableOffset = 0;
    qsizetype dataSectionHeader = 0; // offset of the data section's header
    qsizetype recordOffset = 0;
    qsizetype headerSize = 0;
    int entrySize = 0;
};

// Writes the low `size` bytes of value; b must already reach at + size. For 0x0102 in 2 bytes,
// big-endian shifts by 8 and then 0, giving 01 02; little-endian gives 02 01.
inline void PutWord(QByteArray &b, qsizetype at, quint64 value, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
        b[at + i] = char((value >> shift) & 0xff);
    }
}

// With the default spec the names take 11 + 7 + 1 = 19 bytes from offset 64, the record starts at
// 83, the section table at 107, the data section's header at 235, and the file is 299 bytes long.
inline ElfImage MakeElf(const ElfSpec &spec = ElfSpec())
{
    ElfImage e;
    const bool be = spec.bigEndian;
    e.headerSize = spec.is64 ? 64 : 52;
    e.entrySize = spec.is64 ? 64 : 40;
    const QByteArray names = QByteArray("\0.shstrtab\0", 11) + spec.sectionName + QByteArray(1, '\0');
    const qsizetype namesAt = e.headerSize;
    e.recordOffset = namesAt + names.size();
    // The record is 24 bytes: 8 of magic and four 32-bit numbers.
    e.sectionTableOffset = e.recordOffset + 24;
    e.bytes = QByteArray(e.sectionTableOffset + 3 * e.entrySize, '\0');
    QByteArray &b = e.bytes;
    // The literal is split because the E would otherwise be read as part of the hex escape.
    std::memcpy(b.data(), "\x7f" "ELF", 4);
    b[4] = char(spec.is64 ? 2 : 1);
    b[5] = char(be ? 2 : 1);
    b[6] = 1;
    const int addr = spec.is64 ? 8 : 4;
    const qsizetype shoffAt = spec.is64 ? 40 : 32, shentAt = spec.is64 ? 58 : 46;
    PutWord(b, 16, 2, 2, be);
    PutWord(b, shoffAt, quint64(e.sectionTableOffset), addr, be);
    PutWord(b, shentAt, quint64(e.entrySize), 2, be);
    // Three section headers; the next field says that number 1 holds the section names.
    PutWord(b, shentAt + 2, 3, 2, be);
    PutWord(b, shentAt + 4, 1, 2, be);
    b.replace(namesAt, names.size(), names);
    // A shorter magic leaves zero bytes behind it, and a longer one is cut at 8 so that it cannot
    // run into the numbers.
    std::memcpy(b.data() + e.recordOffset, spec.magic.constData(), size_t(qMin<qsizetype>(8, spec.magic.size())));
    for (int i = 0; i < 4; ++i)
        PutWord(b, e.recordOffset + 8 + 4 * i, spec.numbers[i], 4, be);

    // Fills in the fields at their offsets for the file's class. Header 0 is never written: the
    // zeros the buffer began with are the null section.
    auto section = [&](int index, quint32 name, quint32 type, quint64 offset, quint64 size) {
        const qsizetype at = e.sectionTableOffset + index * e.entrySize;
        PutWord(b, at, name, 4, be);
        PutWord(b, at + 4, type, 4, be);
        PutWord(b, at + (spec.is64 ? 24 : 16), offset, addr, be);
        PutWord(b, at + (spec.is64 ? 32 : 20), size, addr, be);
    };
    // Names are offsets into the name table: 1 is just past its leading NUL, and 11 is where
    // spec.sectionName begins.
    section(1, 1, 3 /* SHT_STRTAB */, quint64(namesAt), quint64(names.size()));
    section(2, 11, spec.sectionType, quint64(e.recordOffset), 24);
    e.dataSectionHeader = e.sectionTableOffset + 2 * e.entrySize;
    return e;
}

// Serves one canned HTTP reply (or none) to every connection on 127.0.0.1, in the thread that made it.
// The requests it saw are kept.
class LocalHttpServer
{
public:
    // Port 0 lets the system pick a free port, which Prefix then reports. Replies are sent from
    // signal handlers, so the thread that made the server must run its event loop while a client
    // waits.
    explicit LocalHttpServer(QByteArray reply) : reply_(std::move(reply))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces and counts as complete at the blank line that
                    // ends its headers; a body is not waited for. The buffer is shared by all
                    // connections, so requests have to come one after another.
                    buffer_ += socket->readAll();
                    if (!buffer_.contains("\r\n\r\n"))
                        return;
                    requests_.append(buffer_);
                    buffer_.clear();
                    if (reply_.isEmpty())
                        return; // never answers: the client must give up by itself
                    socket->write(reply_);
                    // Closes only after the reply has been written out.
                    socket->disconnectFromHost();
                });
            }
        });
    }

    // Content-Length comes from the body, so "abc" is announced as 3 bytes; status can be an error
    // such as 404 despite the name.
    static QByteArray Ok(const QByteArray &body, int status = 200)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    QString Prefix() const { return QStringLiteral("http://127.0.0.1:%1/?id=").arg(server_.serverPort()); }
    QList<QByteArray> Requests() const { return requests_; }

private:
    QTcpServer server_;
    QByteArray reply_;
    QByteArray buffer_;
    QList<QByteArray> requests_;
};

// The four texts go in unescaped and unchecked, so a caller can also pass something that is no
// number.
inline QByteArray VersionReply(const char *major, const char *minor, const char *release, const char *build)
{
    return QByteArray("<?xml version=\"1.0\"?><Updates><Item><major>") + major + "</major><minor>" + minor +
           "</minor><release>" + release + "</release><build>" + build + "</build></Item></Updates>";
}
