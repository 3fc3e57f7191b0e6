// The registry store: its text form, names, and how several writers share one file.
#include "platform/Registrystore.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

namespace {

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray DoubleBytes(double v)
{
    QByteArray b(8, '\0');
    memcpy(b.data(), &v, 8);
    return b;
}

class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("Fonexa")));
    }
    QString File() const { return dir.filePath("Fonexa/Ixo.reg"); }

    QTemporaryDir dir;
};

TEST(RegistryTree, TextFormKeepsEveryTypeAndAwkwardName)
{
    const QStringList odd = {"Software", "Calibrations", "USB/Line [1] \"x\" ]", "Микрофон 麦克风 🎤"};
    const QString loneSurrogate = QString(QChar(0xD800)) + "x";
    const std::vector<std::pair<QString, TRegValue>> values = {
        {"", TRegValue::FromText("default value")},
        {"quote \" back \\ new\nline\ttab\x01", TRegValue::FromText("a\"b\\c\r\nd")},
        {"nul", TRegValue::FromText(QString("ab") + QChar(0) + "cd")},
        {"surrogate", TRegValue::FromText(loneSurrogate)},
        {"expand", TRegValue::FromExpandText("%HOME%\\x")},
        {"negative", TRegValue::FromDword(-16777201)},
        {"max", TRegValue::FromDword(0x7fffffff)},
        {"float", TRegValue::FromBinary(DoubleBytes(-1.5e-300))},
        {"empty bin", TRegValue::FromBinary(QByteArray())},
        {"empty text", TRegValue::FromText(QString())},
    };
    TRegistryTree tree;
    for (const auto &[name, value] : values)
        ASSERT_TRUE(tree.SetValue(odd, name, value));
    ASSERT_TRUE(tree.CreateKey({"Software", "Empty key"}));
    ASSERT_TRUE(tree.SetValue({"Software", "Fonexa", "Ixo", "MainWindow"}, "Left", TRegValue::FromDword(10)));
    ASSERT_TRUE(tree.SetValue({"Software", "Fonexa", "Ixo", "MainWindow"}, "Scale",
                              TRegValue::FromBinary(DoubleBytes(1.0))));

    const QByteArray text = tree.Serialize();
    // Readable by a person: plain key lines and one value per line.
    EXPECT_TRUE(text.contains("\n[Software\\Fonexa\\Ixo\\MainWindow]\n\"Left\"=dword:0000000a\n"
                              "\"Scale\"=hex:00,00,00,00,00,00,f0,3f\n"));
    EXPECT_TRUE(text.contains("\"negative\"=dword:ff00000f\n"));
    EXPECT_FALSE(text.contains("\n[Software]\n"));  // implied by its subkeys

    const auto back = TRegistryTree::Parse(text);
    ASSERT_TRUE(back.has_value()) << text.constData();
    for (const auto &[name, value] : values) {
        const TRegValue *read = back->FindValue(odd, name);
        ASSERT_NE(read, nullptr) << name.toStdString();
        EXPECT_TRUE(*read == value) << name.toStdString();
    }
    EXPECT_EQ(back->SubKeys({"Software"}), QStringList({"Calibrations", "Empty key", "Fonexa"}));
    QStringList names;
    for (const auto &[name, value] : values)
        names.append(name);
    EXPECT_EQ(back->ValueNames(odd), names);
    EXPECT_EQ(back->Serialize(), text);
}

TEST(RegistryTree, ParseAcceptsHandWrittenTextAndRefusesMalformedText)
{
    const auto hand = TRegistryTree::Parse("\xEF\xBB\xBF; comment\r\n# another\r\n\r\n"
                                           "  [Software\\Ixo]  \r\n"
                                           "  \"A\" = dword:A \r\n\"B\"=hex: 1, ff \r\n"
                                           "\"C\"=sz: \"x\"\r\n\"a\"=dword:ffffffff\r\n");
    ASSERT_TRUE(hand.has_value());
    EXPECT_EQ(hand->FindValue({"software", "IXO"}, "a")->dword, -1);  // the later line wins
    EXPECT_EQ(hand->FindValue({"Software", "Ixo"}, "B")->binary, QByteArray("\x01\xff", 2));
    EXPECT_EQ(hand->FindValue({"Software", "Ixo"}, "C")->text, "x");
    EXPECT_EQ(hand->ValueNames({"Software", "Ixo"}), QStringList({"A", "B", "C"}));

    const char *const malformed[] = {
        "\"A\"=dword:1\n",                     // a value before any key
        "[K]\n\"A\"=dword:123456789\n",        // more than 32 bits
        "[K]\n\"A\"=dword:\n",
        "[K]\n\"A\"=dword:-1\n",
        "[K]\n\"A\"=hex:0g\n",
        "[K]\n\"A\"=hex:100\n",
        "[K]\n\"A\"=hex:01,,02\n",
        "[K]\n\"A\"=sz:\"open\n",
        "[K]\n\"A\"=sz:\"x\" trailing\n",
        "[K]\n\"A\"=sz:x\n",
        "[K]\n\"A\"=float:1\n",
        "[K]\n\"A\\q\"=dword:1\n",             // unknown escape
        "[K]\n\"A\\x4\"=dword:1\n",            // short escape
        "[K]\n\"A\"dword:1\n",
        "[K]\nA=dword:1\n",
        "[K\n",
        "[]\n",
        "[K\\\x01]\n",                         // control character in a key name
        "[K]\n\"A\"=sz:\"\xff\"\n",            // not UTF-8
        "\x7f\x45\x4c\x46\x02\x01\x01\x00",    // binary garbage
    };
    for (const char *text : malformed)
        EXPECT_FALSE(TRegistryTree::Parse(text).has_value()) << text;
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseButKeepTheirSpelling)
{
    TRegistryStore store(File());
    ASSERT_TRUE(store.WriteValue("Software\\Analyzer", "Left", TRegValue::FromDword(1)));
    ASSERT_TRUE(store.WriteValue("SOFTWARE\\ANALYZER", "LEFT", TRegValue::FromDword(2)));
    EXPECT_EQ(store.ReadValue("software\\analyzer", "left")->dword, 2);
    EXPECT_EQ(store.SubKeys("software"), QStringList({"Analyzer"}));
    EXPECT_EQ(store.ValueNames("Software\\Analyzer"), QStringList({"Left"}));

    // Case folding reaches beyond Latin; different letters stay apart.
    ASSERT_TRUE(store.WriteValue("Software\\МИКРОФОН Σ", "Ж", TRegValue::FromDword(3)));
    EXPECT_EQ(store.ReadValue("software\\микрофон ς", "ж")->dword, 3);
    ASSERT_TRUE(store.WriteValue("Software\\Мікрофон Σ", "Ж", TRegValue::FromDword(4)));
    ASSERT_TRUE(store.WriteValue("Software\\麦克风", "x", TRegValue::FromDword(5)));
    ASSERT_TRUE(store.WriteValue("Software\\耳机", "x", TRegValue::FromDword(6)));
    TRegistryStore other(File());
    EXPECT_EQ(other.ReadValue("Software\\микрофон σ", "Ж")->dword, 3);
    EXPECT_EQ(other.ReadValue("Software\\мікрофон σ", "Ж")->dword, 4);
    EXPECT_EQ(other.ReadValue("Software\\麦克风", "x")->dword, 5);
    EXPECT_EQ(other.ReadValue("Software\\耳机", "x")->dword, 6);
    EXPECT_EQ(other.SubKeys("Software").size(), 5);
}

TEST_F(RegistryStoreTest, OnlyBackslashSeparatesKeys)
{
    TRegistryStore store(File());
    ASSERT_TRUE(store.WriteValue("Cal\\Input\\USB/Line 1", "v", TRegValue::FromDword(1)));
    EXPECT_EQ(store.SubKeys("Cal\\Input"), QStringList({"USB/Line 1"}));
    EXPECT_FALSE(store.KeyExists("Cal\\Input\\USB"));
    EXPECT_TRUE(store.KeyExists("\\Cal\\\\Input\\USB/Line 1\\"));  // empty names are skipped

    EXPECT_FALSE(store.CreateKey("Cal\\bad\nname"));
    EXPECT_FALSE(store.WriteValue("", "root value", TRegValue::FromDword(1)));
    EXPECT_FALSE(store.KeyExists("Cal\\bad\nname"));
}

TEST_F(RegistryStoreTest, KeysExistWithoutValuesAndDeleteKeyTakesTheSubtree)
{
    TRegistryStore store(File());
    ASSERT_TRUE(store.CreateKey("A\\B\\C"));
    ASSERT_TRUE(store.WriteValue("A\\B", "v", TRegValue::FromText("x")));
    TRegistryStore other(File());
    EXPECT_TRUE(other.KeyExists("a\\b\\c"));
    EXPECT_TRUE(other.ValueNames("A\\B\\C").isEmpty());

    EXPECT_TRUE(other.DeleteKey("a\\B"));
    EXPECT_FALSE(store.KeyExists("A\\B\\C"));
    EXPECT_FALSE(store.ReadValue("A\\B", "v").has_value());
    EXPECT_TRUE(store.KeyExists("A"));
    EXPECT_FALSE(store.DeleteKey("A\\B"));
    EXPECT_FALSE(store.DeleteKey(""));
}

TEST_F(RegistryStoreTest, EveryWriteIsSeenByTheNextReadOfAnotherStore)
{
    TRegistryStore a(File());
    TRegistryStore b(File());
    EXPECT_FALSE(b.ReadValue("K", "v").has_value());
    // Same-sized rewrites one after another: the change must still be noticed.
    for (qint32 i = 0; i < 20; ++i) {
        TRegistryStore &writer = i % 2 ? a : b;
        TRegistryStore &reader = i % 2 ? b : a;
        ASSERT_TRUE(writer.WriteValue("K", "v", TRegValue::FromDword(i)));
        ASSERT_EQ(reader.ReadValue("K", "v")->dword, i);
    }
    ASSERT_TRUE(a.DeleteValue("K", "v"));
    EXPECT_FALSE(b.ReadValue("K", "v").has_value());
    EXPECT_FALSE(b.DeleteValue("K", "v"));
}

TEST_F(RegistryStoreTest, WritesFromAnotherProcessAndThisOneAllLand)
{
    constexpr int Count = 60;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TRegistryStore store(File());
        int failures = 0;
        for (int i = 0; i < Count; ++i)
            failures += !store.WriteValue("Child", QString::number(i), TRegValue::FromDword(i));
        _exit(failures == 0 ? 0 : 1);
    }
    TRegistryStore store(File());
    for (int i = 0; i < Count; ++i)
        EXPECT_TRUE(store.WriteValue("Parent", QString::number(i), TRegValue::FromDword(i)));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(store.ValueNames("Child").size(), Count);
    EXPECT_EQ(store.ValueNames("Parent").size(), Count);
    EXPECT_EQ(store.ReadValue("Child", QString::number(Count - 1))->dword, Count - 1);
}

TEST_F(RegistryStoreTest, MalformedFileReadsEmptyAndIsKeptAsideWhenReplaced)
{
    const QByteArray junk = "[Software\nthis is not a registry\n";
    ASSERT_TRUE(WriteAll(File(), junk));
    TRegistryStore store(File());
    EXPECT_FALSE(store.KeyExists("Software"));
    EXPECT_TRUE(store.SubKeys("").isEmpty());
    EXPECT_FALSE(store.DeleteValue("Software", "v"));
    EXPECT_EQ(ReadAll(File()), junk);  // reads never rewrite it

    ASSERT_TRUE(store.WriteValue("Software", "v", TRegValue::FromDword(7)));
    EXPECT_EQ(ReadAll(File() + ".bad"), junk);
    TRegistryStore other(File());
    EXPECT_EQ(other.ReadValue("Software", "v")->dword, 7);
}

TEST_F(RegistryStoreTest, UnreadableFileReadsEmptyAndIsNotReplaced)
{
    ASSERT_TRUE(QDir().mkpath(File()));  // a folder where the file should be
    TRegistryStore store(File());
    EXPECT_FALSE(store.KeyExists("Software"));
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromDword(1)));
    EXPECT_TRUE(QFileInfo(File()).isDir());
}

class FailedWriteTest : public RegistryStoreTest
{
protected:
    void SetUp() override
    {
        RegistryStoreTest::SetUp();
        TRegistryStore store(File());
        ASSERT_TRUE(store.WriteValue("Software", "v", TRegValue::FromText("old")));
        before = ReadAll(File());
    }
    // The old file is untouched, no temporary is left beside it, and a store
    // that tried the write still reads the old value.
    void ExpectOldState(TRegistryStore &store)
    {
        EXPECT_EQ(ReadAll(File()), before);
        EXPECT_EQ(store.ReadValue("Software", "v")->text, "old");
        const QStringList left = QDir(dir.filePath("Fonexa")).entryList(QDir::Files);
        EXPECT_EQ(left, QStringList({"Ixo.reg"}));
    }

    QByteArray before;
};

TEST_F(FailedWriteTest, LockHeldTooLong)
{
    QLockFile held(File() + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    TRegistryStore store(File(), 50);
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    held.unlock();
    ExpectOldState(store);
}

TEST_F(FailedWriteTest, DiskRefusesTheBytes)
{
    // A file-size limit makes the new file's write fail even for root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        TRegistryStore store(File());
        const bool wrote = store.WriteValue("Software", "v", TRegValue::FromText(QString(4096, 'n')));
        const auto read = store.ReadValue("Software", "v");
        _exit(!wrote && read && read->text == "old" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    TRegistryStore store(File());
    ExpectOldState(store);
}

TEST_F(FailedWriteTest, ReadOnlyFolder)
{
    const QString folder = dir.filePath("Fonexa");
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const bool stillWritable = QFile(folder + "/probe").open(QIODevice::WriteOnly);
    if (stillWritable) {
        QFile::remove(folder + "/probe");
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "permissions do not bind this user";
    }
    TRegistryStore store(File());
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    ExpectOldState(store);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RegistryFile, DefaultsToTheUsersConfigurationFolderAndCanBeRedirected)
{
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    ASSERT_FALSE(config.isEmpty());
    EXPECT_EQ(TRegistryStore::RegistryFile(), config + "/Fonexa/Ixo.reg");
    TRegistryStore::SetRegistryFile("/elsewhere/x.reg");
    EXPECT_EQ(TRegistryStore::RegistryFile(), "/elsewhere/x.reg");
    TRegistryStore::SetRegistryFile(QString());
    EXPECT_EQ(TRegistryStore::RegistryFile(), config + "/Fonexa/Ixo.reg");
}

} // namespace
