/*
 * Checks the two ways a version number is obtained: read from a section of an ELF file, and
 * fetched from an update service as XML. The ELF tests build an image in memory, damage it where
 * needed, write it to a file and read it back through GetFileVersion. The service tests first give
 * replies straight to ParseVersionReply, then run the whole query through FetchLatestVersion
 * against a local HTTP server. Both ways report failure as an all-zero version, so the failure
 * tests look for zero rather than for an error.
 */
#include "Apptesthelpers.h"
#include "Ixoversion.h"
#include "dsp/Common.h"
#include "dsp/Version.h"

#include <QFileInfo>

namespace {

class VersionFile : public AppTest
{
};

// Has to match the version MakeElf writes into an image by default.
const versiondata Expected{2, 4, 6, 135};

TEST_F(VersionFile, ReadsTheSectionInEveryElfFlavour)
{
    for (const bool is64 : {true, false}) {
        for (const bool bigEndian : {false, true}) {
            ElfSpec spec;
            spec.is64 = is64;
            spec.bigEndian = bigEndian;
            // The flags become digits in the name, so each flavour has its own file: 64-bit
            // little-endian is p10.
            const QString path = WriteFile(QStringLiteral("p%1%2").arg(is64).arg(bigEndian), MakeElf(spec).bytes);
            EXPECT_EQ(GetFileVersion(path), Expected) << "64-bit " << is64 << ", big-endian " << bigEndian;
        }
    }
}

TEST_F(VersionFile, EveryTruncationGivesZero)
{
    const ElfImage elf = MakeElf();
    // The whole image must read correctly first; otherwise a reader that returned zero for
    // everything would pass the loop below.
    ASSERT_EQ(GetFileVersion(WriteFile(QStringLiteral("whole"), elf.bytes)), Expected);
    // The last round drops a single byte, so the image must not end in bytes the reader can do
    // without.
    for (qsizetype length = 0; length < elf.bytes.size(); ++length) {
        const QString path = WriteFile(QStringLiteral("cut"), elf.bytes.left(length));
        ASSERT_TRUE(GetFileVersion(path).IsZero()) << "cut at " << length;
    }
}

TEST_F(VersionFile, MalformedTablesAndSectionsGiveZero)
{
    struct Case
    {
        const char *what;
        std::function<void(ElfImage &)> spoil;
    };
    // The numeric offsets follow the 64-bit ELF layout, so the cases depend on MakeElf producing a
    // 64-bit image by default. In the file header, 40 is the section table's offset, 58 its entry
    // size, 60 its entry count and 62 the index of the name table. Within a section header, 0 is
    // the name, 4 the type, 24 the file offset and 32 the size.
    const Case cases[] = {
        {"section data beyond the end", [](ElfImage &e) { PutWord(e.bytes, e.dataSectionHeader + 24, 1u << 20, 8, false); }},
        {"offset plus size wraps around",
         [](ElfImage &e) {
             // The offset becomes 2^64 - 5. Adding a size of 24 wraps round to 19, which would
             // pass a bounds check that adds before comparing.
             PutWord(e.bytes, e.dataSectionHeader + 24, ~quint64(0) - 4, 8, false);
         }},
        {"section shorter than the record", [](ElfImage &e) { PutWord(e.bytes, e.dataSectionHeader + 32, 23, 8, false); }},
        {"section without file data", [](ElfImage &e) { PutWord(e.bytes, e.dataSectionHeader + 4, 8, 4, false); }},
        {"name index beyond the name table", [](ElfImage &e) { PutWord(e.bytes, e.dataSectionHeader, 5000, 4, false); }},
        {"name table index out of range", [](ElfImage &e) { PutWord(e.bytes, 62, 9, 2, false); }},
        {"table entries too small", [](ElfImage &e) { PutWord(e.bytes, 58, 16, 2, false); }},
        {"huge section count", [](ElfImage &e) { PutWord(e.bytes, 60, 0xfffe, 2, false); }},
        {"table offset beyond the end", [](ElfImage &e) { PutWord(e.bytes, 40, ~quint64(0) - 8, 8, false); }},
        {"unknown class", [](ElfImage &e) { e.bytes[4] = 3; }},
        {"not ELF", [](ElfImage &e) { e.bytes[1] = 'X'; }},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh image, because spoil changes it in place and the damage
        // would otherwise add up.
        ElfImage elf = MakeElf();
        c.spoil(elf);
        EXPECT_TRUE(GetFileVersion(WriteFile(QStringLiteral("bad"), elf.bytes)).IsZero()) << c.what;
    }

    ElfSpec otherName;
    otherName.sectionName = ".ixoverx";
    EXPECT_TRUE(GetFileVersion(WriteFile(QStringLiteral("n"), MakeElf(otherName).bytes)).IsZero());
    ElfSpec wrongMagic;
    // The explicit length of 8 takes in the terminating NUL after the seven characters.
    wrongMagic.magic = QByteArray("IXO VAR", 8);
    EXPECT_TRUE(GetFileVersion(WriteFile(QStringLiteral("m"), MakeElf(wrongMagic).bytes)).IsZero());
    EXPECT_TRUE(GetFileVersion(dir.filePath(QStringLiteral("missing"))).IsZero());
    // A directory exists but has no contents to read as a file, unlike the missing path above.
    EXPECT_TRUE(GetFileVersion(dir.path()).IsZero());
}

TEST_F(VersionFile, TheProgramCarriesItsVersionAndTheTestProgramNone)
{
    EXPECT_TRUE(GetFileVersion(QCoreApplication::applicationFilePath()).IsZero());
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Ixo");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "the program is not built";
    // The inner parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(GetFileVersion(program),
              (versiondata{IXO_VERSION_MAJOR, IXO_VERSION_MINOR, IXO_VERSION_RELEASE, IXO_VERSION_BUILD}));
}

TEST(VersionReply, ParsesOnlyTheExpectedForm)
{
    struct Case
    {
        const char *what;
        QByteArray reply;
        versiondata expected;
    };
    // An empty expected value means the zero version. The fields are 32-bit: -1 is kept as
    // 4294967295, while 4294967296 no longer fits and voids the whole reply. The case with the
    // wrong closing tag has a complete item before the error, so the parser must read to the end
    // of the document before it trusts what it found.
    const Case cases[] = {
        {"child elements", VersionReply("2", "4", "7", "0"), {2, 4, 7, 0}},
        {"root of any name, blanks around numbers",
         "<r><Item><major> 1 </major><minor>9</minor><release>99</release><build>999</build></Item></r>",
         {1, 9, 99, 999}},
        {"negative field keeps its bit pattern", VersionReply("-1", "0", "0", "0"), {4294967295u, 0, 0, 0}},
        {"first of two items",
         "<r><Item><major>3</major><minor>0</minor><release>0</release><build>1</build></Item>"
         "<Item><major>9</major><minor>9</minor><release>9</release><build>9</build></Item></r>",
         {3, 0, 0, 1}},
        {"numbers as attributes", "<r><Item major=\"2\" minor=\"4\" release=\"7\" build=\"0\"/></r>", {}},
        {"no build element", "<r><Item><major>2</major><minor>4</minor><release>7</release></Item></r>", {}},
        {"not a number", VersionReply("2", "x", "7", "0"), {}},
        {"beyond 32 bits", VersionReply("4294967296", "0", "0", "0"), {}},
        {"Item not a child of the root", "<r><a><Item><major>1</major><minor>1</minor><release>1</release>"
                                         "<build>1</build></Item></a></r>",
         {}},
        {"malformed after the item", VersionReply("2", "4", "7", "0").replace("</Updates>", "</Update>"), {}},
        {"not XML", "Service Unavailable", {}},
        {"empty", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseVersionReply(c.reply), c.expected) << c.what;
}

class UpdateQuery : public AppTest
{
};

TEST_F(UpdateQuery, AsksTheServiceWithTheProductId)
{
    LocalHttpServer server(LocalHttpServer::Ok(VersionReply("2", "4", "7", "0")));
    EXPECT_EQ(FetchLatestVersion(server.Prefix(), 5000), (versiondata{2, 4, 7, 0}));
    ASSERT_EQ(server.Requests().size(), 1);
    const QByteArray request = server.Requests().first();
    // The product id is appended directly to the prefix, and matching up to the HTTP version shows
    // that nothing follows it.
    EXPECT_TRUE(request.startsWith("GET /?id=" + QByteArray(ProductId.data(), ProductId.size()) + " HTTP/1.1"))
        << request.constData();
    EXPECT_TRUE(request.contains("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));
}

TEST_F(UpdateQuery, EveryFailureGivesZero)
{
    {
        LocalHttpServer notFound(LocalHttpServer::Ok(VersionReply("2", "4", "7", "0"), 404));
        EXPECT_TRUE(FetchLatestVersion(notFound.Prefix(), 5000).IsZero()) << "HTTP error status";
    }
    {
        LocalHttpServer malformed(LocalHttpServer::Ok("<r><Item><major>2</major>"));
        EXPECT_TRUE(FetchLatestVersion(malformed.Prefix(), 5000).IsZero()) << "malformed XML";
    }
    {
        // Two seconds: on a loaded machine the request still reaches the server before the time-out
        // (with 200 ms a sanitizer build gave up before it had sent it).
        LocalHttpServer silent{QByteArray()};
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(FetchLatestVersion(silent.Prefix(), 2000).IsZero()) << "time-out";
        // The request did arrive, so the zero above comes from waiting for an answer and not from
        // a failed connection.
        EXPECT_EQ(silent.Requests().size(), 1);
        EXPECT_LT(clock.elapsed(), 30000) << "the time-out ends a request that hears nothing";
    }
    QString downPrefix;
    {
        // The server lives only in this block; afterwards the saved prefix names an address where
        // it no longer listens.
        LocalHttpServer gone{QByteArray()};
        downPrefix = gone.Prefix();
    }
    EXPECT_TRUE(FetchLatestVersion(downPrefix, 5000).IsZero()) << "server down";
}

TEST_F(UpdateQuery, PlainHttpOnlyForALocalTestServer)
{
    LocalHttpServer server(LocalHttpServer::Ok(VersionReply("2", "4", "7", "0")));
    // Only the host changes and the port stays, so the same server must be reachable by name as
    // well as by number.
    const QString viaName = server.Prefix().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    EXPECT_EQ(FetchLatestVersion(viaName, 5000), (versiondata{2, 4, 7, 0}));
    // Refused before any traffic: a plain-text query to a real host could be answered by anyone.
    EXPECT_TRUE(FetchLatestVersion(QStringLiteral("http://updates.example.com/ixo/?id="), 5000).IsZero());
    // A local host is not enough: the scheme has to be acceptable too.
    EXPECT_TRUE(FetchLatestVersion(QStringLiteral("ftp://127.0.0.1/?id="), 5000).IsZero());
}

TEST_F(UpdateQuery, TheServiceAddressCanBePointedElsewhere)
{
    // A value inherited from the environment would hide the built-in address. The variable must be
    // read on every call, since its change below has to take effect within the same process.
    qunsetenv("IXO_UPDATE_URL");
    EXPECT_EQ(UpdateQueryPrefix(), QString(UpdateUrlPrefix));
    EXPECT_TRUE(UpdateQueryPrefix().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(UpdateQueryPrefix().endsWith(QStringLiteral("/?id=")));
    qputenv("IXO_UPDATE_URL", "http://127.0.0.1:1/?id=");
    EXPECT_EQ(UpdateQueryPrefix(), QStringLiteral("http://127.0.0.1:1/?id="));
    // The environment is shared by the whole process, so a leftover value would redirect later
    // tests.
    qunsetenv("IXO_UPDATE_URL");
}

} // namespace
