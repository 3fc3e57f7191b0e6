// The registry store: its text form, names, and how several writers share one file.
#include "platform/Filelock.h"
#include "platform/Registrystore.h"
#include "platform/Fifotesthelpers.h"
#include "platform/Stoppedprocess.h"
#include "Smallfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Gives no bytes for a file that cannot be opened, so a missing and an empty file look alike here.
QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites the file in place, without the store's lock, as an outside program might, and reports
// whether the whole length was accepted.
bool WriteAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Copies the bytes in the machine's own order; where the lowest byte comes first, 1.0 ends in f0
// 3f.
QByteArray DoubleBytes(double v)
{
    QByteArray b(8, '\0');
    memcpy(b.data(), &v, 8);
    return b;
}

// Gives each test a temporary folder. Its "Fonexa" subfolder is made in advance, since several
// tests put a file, a folder or a pipe at the path before a store has written there.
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

// Writes a tree as text, parses the text and compares values, order and the text of a second
// writing. A type or name that the text form cannot carry would be lost from the settings at the
// next start.
TEST(RegistryTree, TextFormKeepsEveryTypeAndAwkwardName)
{
    // Slashes, brackets and quotes mean something in the text form or in file paths, but a key
    // name may hold them.
    const QStringList odd = {"Software", "Calibrations", "USB/Line [1] \"x\" ]", "Микрофон 麦克风 🎤"};
    // Half of a surrogate pair has no UTF-8 form, so it survives only if the text form writes it
    // in some other way.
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
    // A key with neither values nor subkeys needs a line of its own, or it would be gone after
    // reading back.
    ASSERT_TRUE(tree.CreateKey({"Software", "Empty key"}));
    ASSERT_TRUE(tree.SetValue({"Software", "Fonexa", "Ixo", "MainWindow"}, "Left", TRegValue::FromDword(10)));
    ASSERT_TRUE(tree.SetValue({"Software", "Fonexa", "Ixo", "MainWindow"}, "Scale",
                              TRegValue::FromBinary(DoubleBytes(1.0))));

    const QByteArray text = tree.Serialize();
    // Readable by a person: plain key lines and one value per line.
    EXPECT_TRUE(text.contains("\n[Software\\Fonexa\\Ixo\\MainWindow]\n\"Left\"=dword:0000000a\n"
                              "\"Scale\"=hex:00,00,00,00,00,00,f0,3f\n"));
    // The dword is written as its unsigned 32 bits: 4294967296 - 16777201 is ff00000f in hex.
    EXPECT_TRUE(text.contains("\"negative\"=dword:ff00000f\n"));
    EXPECT_FALSE(text.contains("\n[Software]\n"));  // implied by its subkeys

    TRegistryDamage damage;
    const auto back = std::optional(TRegistryTree::Parse(text, &damage));
    ASSERT_EQ(damage.badLines, 0) << text.constData();
    for (const auto &[name, value] : values) {
        const TRegValue *read = back->FindValue(odd, name);
        ASSERT_NE(read, nullptr) << name.toStdString();
        EXPECT_TRUE(*read == value) << name.toStdString();
    }
    EXPECT_EQ(back->SubKeys({"Software"}), QStringList({"Calibrations", "Empty key", "Fonexa"}));
    QStringList names;
    for (const auto &[name, value] : values)
        names.append(name);
    // Value names come back in the order in which they were set, which the list above fixes.
    EXPECT_EQ(back->ValueNames(odd), names);
    EXPECT_EQ(back->Serialize(), text);
}

// Reading is lenient about layout and strict about content. A bad line is counted and passed over,
// and the values around it are kept.
TEST(RegistryTree, ParseAcceptsHandWrittenTextAndPassesOverBadLinesOnly)
{
    TRegistryDamage damage;
    // Has a byte order mark, CR LF line ends, both comment signs, blanks around the parts and hex
    // numbers shorter than the writer makes them.
    const TRegistryTree hand = TRegistryTree::Parse("\xEF\xBB\xBF; comment\r\n# another \xff\r\n\r\n"
                                                    "  [Software\\Ixo]  \r\n"
                                                    "  \"A\" = dword:A \r\n\"B\"=hex: 1, ff \r\n"
                                                    "\"C\"=sz: \"x\"\r\n\"a\"=dword:ffffffff\r\n",
                                                    &damage);
    EXPECT_EQ(damage.badLines, 0);  // a bad byte in a comment harms nothing
    // "A" is first set to 10 and then, as "a", to ffffffff, which is -1. The later value is taken,
    // but the name keeps its first spelling and its place, as the list of names below shows.
    EXPECT_EQ(hand.FindValue({"software", "IXO"}, "a")->dword, -1);  // the later line wins
    EXPECT_EQ(hand.FindValue({"Software", "Ixo"}, "B")->binary, QByteArray("\x01\xff", 2));
    EXPECT_EQ(hand.FindValue({"Software", "Ixo"}, "C")->text, "x");
    EXPECT_EQ(hand.ValueNames({"Software", "Ixo"}), QStringList({"A", "B", "C"}));

    // One bad value line costs that line alone.
    const std::string badValues[] = {
        "\"A\"=dword:123456789",  // more than 32 bits
        "\"A\"=dword:",
        "\"A\"=dword:-1",
        "\"A\"=hex:0g",
        "\"A\"=hex:100",
        "\"A\"=hex:01,,02",
        "\"A\"=sz:\"open",
        "\"A\"=sz:\"x\" trailing",
        "\"A\"=sz:x",
        "\"A\"=float:1",
        "\"A\\q\"=dword:1",       // unknown escape
        "\"A\\x4\"=dword:1",      // short escape
        "\"A\"dword:1",
        "A=dword:1",
        "\"A\"=sz:\"\xff\"",      // not UTF-8
        std::string("\"A\"=sz:\"a\0b\"", 11),  // a NUL
        std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00", 8),  // binary garbage
    };
    // The bad line is put third, between two good ones. Lines count from 1, so firstBadLine is 3,
    // and both neighbours must still be read.
    for (const std::string &bad : badValues) {
        const QByteArray text = QByteArray("[K]\n\"before\"=dword:1\n") + QByteArray::fromStdString(bad)
                                + "\n\"after\"=dword:2\n";
        const TRegistryTree tree = TRegistryTree::Parse(text, &damage);
        EXPECT_EQ(damage.badLines, 1) << bad;
        EXPECT_EQ(damage.firstBadLine, 3) << bad;
        EXPECT_EQ(tree.ValueNames({"K"}), QStringList({"before", "after"})) << bad;
    }

    // A bad key line takes its values with it; the next good key line reads on.
    const QString tooDeep = QStringList(QList<QString>(TRegistryTree::MaxKeyDepth + 1, "k")).join('\\');
    // These are a bracket left open, an empty path, a control character, a backslash at the start,
    // doubled or at the end, and a path one level too deep.
    const QByteArray badKeys[] = {"[K", "[]", "[K\\\x01]", "[\\K]", "[K\\\\L]", "[K\\]", "[" + tooDeep.toUtf8() + "]"};
    for (const QByteArray &bad : badKeys) {
        const TRegistryTree tree =
            TRegistryTree::Parse("[K]\n\"a\"=dword:1\n" + bad + "\n\"lost\"=dword:2\n[L]\n\"b\"=dword:3\n", &damage);
        // Two lines count: the key line and the value below it, which has no key to go to.
        EXPECT_EQ(damage.badLines, 2) << bad.constData();
        EXPECT_EQ(tree.FindValue({"K"}, "a")->dword, 1) << bad.constData();
        // The value must not fall to the key that was open before, or settings would turn up in
        // the wrong section.
        EXPECT_EQ(tree.FindValue({"K"}, "lost"), nullptr) << bad.constData();
        EXPECT_EQ(tree.FindValue({"L"}, "b")->dword, 3) << bad.constData();
    }

    // A value before any key, and a last line cut short (the writer ends every line).
    TRegistryTree cut = TRegistryTree::Parse("\"A\"=dword:1\n[K]\n\"b\"=dword:2\n\"c\"=dword:0000", &damage);
    EXPECT_EQ(damage.badLines, 2);
    EXPECT_EQ(damage.firstBadLine, 1);
    EXPECT_EQ(cut.ValueNames({"K"}), QStringList({"b"}));
}

// The depth limit holds on each way into a tree: splitting a path, setting a value, creating a key
// and parsing. A path at the limit works, and one level more is refused.
TEST(RegistryTree, KeyPathsAreBoundedInDepthAndHaveNoEmptyNames)
{
    const QStringList deepest(TRegistryTree::MaxKeyDepth, "k");
    EXPECT_TRUE(TRegistryTree::SplitPath(deepest.join('\\')).has_value());
    EXPECT_FALSE(TRegistryTree::SplitPath(deepest.join('\\') + "\\k").has_value());
    for (const char *path : {"\\A", "A\\", "A\\\\B", "\\", "A\\\\"})
        EXPECT_FALSE(TRegistryTree::SplitPath(path).has_value()) << path;
    // An empty path is valid and stands for the root, with no names in it; that differs from the
    // refusals above.
    EXPECT_EQ(TRegistryTree::SplitPath(""), QStringList());

    TRegistryTree tree;
    EXPECT_TRUE(tree.SetValue(deepest, "v", TRegValue::FromDword(1)));
    EXPECT_FALSE(tree.SetValue(deepest + QStringList{"k"}, "v", TRegValue::FromDword(1)));
    EXPECT_FALSE(tree.CreateKey(deepest + QStringList{"k"}));
    const TRegistryTree back = TRegistryTree::Parse(tree.Serialize());
    EXPECT_EQ(back.FindValue(deepest, "v")->dword, 1);

    // A small file naming one key 50 000 levels deep is one bad line, read, written and freed at once.
    QByteArray file = "[Software\\Fonexa\\Ixo\\Options]\n\"Keep\"=dword:7\n[";
    for (int i = 0; i < 50000; ++i)
        file += i ? "\\k" : "k";
    file += "]\n\"v\"=dword:1\n";
    TRegistryDamage damage;
    const TRegistryTree parsed = TRegistryTree::Parse(file, &damage);
    // The key line and the value under it, as with the other bad keys.
    EXPECT_EQ(damage.badLines, 2);
    EXPECT_EQ(parsed.FindValue({"Software", "Fonexa", "Ixo", "Options"}, "Keep")->dword, 7);
    // Just the Options key and its value are left to write, so the size shows that no part of the
    // long path was kept.
    EXPECT_LT(parsed.Serialize().size(), 300);
}

TEST(RegistryTree, ManyValuesAndKeysKeepTheirOrderAndCanBeDeleted)
{
    TRegistryTree tree;
    QByteArray text = "[Many]\n";
    constexpr int Count = 20000;
    // Runs from 19999 down to 0, so an order that was sorted by name or number would not match the
    // file's.
    for (int i = Count; i-- > 0;)
        text += "\"v" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16) + "\n";
    for (int i = 0; i < Count; ++i)
        text += "[Keys\\k" + QByteArray::number(i) + "]\n";
    TRegistryDamage damage;
    tree = TRegistryTree::Parse(text, &damage);
    EXPECT_EQ(damage.badLines, 0);
    const QStringList names = tree.ValueNames({"Many"});
    ASSERT_EQ(names.size(), Count);
    EXPECT_EQ(names.first(), "v19999");
    EXPECT_EQ(tree.SubKeys({"Keys"}).size(), Count);
    // Deletes from the middle, under another spelling; the neighbours on both sides are then
    // looked up.
    EXPECT_TRUE(tree.DeleteValue({"Many"}, "V500"));
    EXPECT_EQ(tree.FindValue({"Many"}, "v500"), nullptr);
    EXPECT_EQ(tree.FindValue({"Many"}, "v499")->dword, 499);  // positions after the hole still found
    EXPECT_EQ(tree.FindValue({"Many"}, "v501")->dword, 501);
    ASSERT_TRUE(tree.SetValue({"Many"}, "v500", TRegValue::FromDword(5)));
    // A name that was deleted and set again goes to the end and does not return to its old place.
    EXPECT_EQ(tree.ValueNames({"Many"}).last(), "v500");
    EXPECT_EQ(TRegistryTree::Parse(tree.Serialize()).Serialize(), tree.Serialize());
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseButKeepTheirSpelling)
{
    TRegistryStore store(File());
    ASSERT_TRUE(store.WriteValue("Software\\Analyzer", "Left", TRegValue::FromDword(1)));
    // The second spelling reaches the same key and value: the number becomes 2, while both names
    // stay as first written.
    ASSERT_TRUE(store.WriteValue("SOFTWARE\\ANALYZER", "LEFT", TRegValue::FromDword(2)));
    EXPECT_EQ(store.ReadValue("software\\analyzer", "left")->dword, 2);
    EXPECT_EQ(store.SubKeys("software"), QStringList({"Analyzer"}));
    EXPECT_EQ(store.ValueNames("Software\\Analyzer"), QStringList({"Left"}));

    // Case folding reaches beyond Latin; different letters stay apart.
    ASSERT_TRUE(store.WriteValue("Software\\МИКРОФОН Σ", "Ж", TRegValue::FromDword(3)));
    // Capital sigma and its two small forms, σ and ς, count as the same letter.
    EXPECT_EQ(store.ReadValue("software\\микрофон ς", "ж")->dword, 3);
    ASSERT_TRUE(store.WriteValue("Software\\Мікрофон Σ", "Ж", TRegValue::FromDword(4)));
    ASSERT_TRUE(store.WriteValue("Software\\麦克风", "x", TRegValue::FromDword(5)));
    ASSERT_TRUE(store.WriteValue("Software\\耳机", "x", TRegValue::FromDword(6)));
    // A second store has to read the names from the file, so the matching is shown to work for
    // parsed keys too.
    TRegistryStore other(File());
    EXPECT_EQ(other.ReadValue("Software\\микрофон σ", "Ж")->dword, 3);
    EXPECT_EQ(other.ReadValue("Software\\мікрофон σ", "Ж")->dword, 4);
    EXPECT_EQ(other.ReadValue("Software\\麦克风", "x")->dword, 5);
    EXPECT_EQ(other.ReadValue("Software\\耳机", "x")->dword, 6);
    // Analyzer, the two microphone names, 麦克风 and 耳机.
    EXPECT_EQ(other.SubKeys("Software").size(), 5);
}

// A slash is an ordinary character in a key name. An empty name between, before or after
// backslashes makes the path invalid; it is not quietly skipped.
TEST_F(RegistryStoreTest, OnlyBackslashSeparatesKeys)
{
    TRegistryStore store(File());
    ASSERT_TRUE(store.WriteValue("Cal\\Input\\USB/Line 1", "v", TRegValue::FromDword(1)));
    EXPECT_EQ(store.SubKeys("Cal\\Input"), QStringList({"USB/Line 1"}));
    EXPECT_FALSE(store.KeyExists("Cal\\Input\\USB"));
    for (const char *empty : {"\\Cal\\Input", "Cal\\\\Input", "Cal\\Input\\"})  // no empty names
        EXPECT_FALSE(store.KeyExists(empty)) << empty;
    EXPECT_FALSE(store.WriteValue("Cal\\Input\\", "v", TRegValue::FromDword(2)));
    // The refused write must not have gone to the key without the trailing backslash.
    EXPECT_FALSE(store.ReadValue("Cal\\Input", "v").has_value());

    EXPECT_FALSE(store.CreateKey("Cal\\bad\nname"));
    // The root can hold keys but no values.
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
    // "A\B\C" exists though it has no values, which the file has to record for the second store to
    // see it.
    EXPECT_TRUE(other.ValueNames("A\\B\\C").isEmpty());

    // The delete goes through one store, and the checks below ask the other, which has to drop
    // what it read before.
    EXPECT_TRUE(other.DeleteKey("a\\B"));
    EXPECT_FALSE(store.KeyExists("A\\B\\C"));
    EXPECT_FALSE(store.ReadValue("A\\B", "v").has_value());
    EXPECT_TRUE(store.KeyExists("A"));
    // Deleting a key that is gone returns false, and the root cannot be deleted.
    EXPECT_FALSE(store.DeleteKey("A\\B"));
    EXPECT_FALSE(store.DeleteKey(""));
}

// Stores on the same file do not know of each other; a reader has to find out from the file that
// it changed.
TEST_F(RegistryStoreTest, EveryWriteIsSeenByTheNextReadOfAnotherStore)
{
    TRegistryStore a(File());
    TRegistryStore b(File());
    EXPECT_FALSE(b.ReadValue("K", "v").has_value());
    // Same-sized rewrites one after another: the change must still be noticed.
    for (qint32 i = 0; i < 20; ++i) {
        // Even rounds write through b and read through a, odd rounds the other way, so each store
        // has to give up what it holds and read again. A dword is written with eight digits, so
        // the file's size stays the same.
        TRegistryStore &writer = i % 2 ? a : b;
        TRegistryStore &reader = i % 2 ? b : a;
        ASSERT_TRUE(writer.WriteValue("K", "v", TRegValue::FromDword(i)));
        ASSERT_EQ(reader.ReadValue("K", "v")->dword, i);
    }
    ASSERT_TRUE(a.DeleteValue("K", "v"));
    EXPECT_FALSE(b.ReadValue("K", "v").has_value());
    EXPECT_FALSE(b.DeleteValue("K", "v"));
}

// Two running copies of the program write the one file, the other one reaching it by the same
// name, through a link to it or through a linked folder: every value of both lands.
TEST_F(RegistryStoreTest, WritesFromAnotherProcessAndThisOneAllLand)
{
    constexpr int Count = 60;
    // The file is created first, so that the link made to it below leads to a real file from the
    // start.
    ASSERT_TRUE(TRegistryStore(File()).WriteValue("Software", "v", TRegValue::FromDword(0)));
    ASSERT_TRUE(QFile::link(File(), dir.filePath("link.reg")));
    ASSERT_TRUE(QFile::link(dir.filePath("Fonexa"), dir.filePath("Linked")));
    const QString names[] = {File(), dir.filePath("link.reg"), dir.filePath("Linked/Ixo.reg")};
    int round = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Names for this round only, so the counts at the end cannot include values from an
        // earlier round.
        const QString child = QStringLiteral("Child%1").arg(round), parent = QStringLiteral("Parent%1").arg(round);
        ++round;
        // The child is a separate process with a store of its own, and both sides write the same
        // file at the same time.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TRegistryStore store(name);
            int failures = 0;
            for (int i = 0; i < Count; ++i)
                failures += !store.WriteValue(child, QString::number(i), TRegValue::FromDword(i));
            // _exit skips destructors; a normal end would remove the temporary folder while the
            // parent still uses it. The exit code carries the result, since a failed check in the
            // child would not reach the parent's report.
            _exit(failures == 0 ? 0 : 1);
        }
        TRegistryStore store(File());
        for (int i = 0; i < Count; ++i)
            EXPECT_TRUE(store.WriteValue(parent, QString::number(i), TRegValue::FromDword(i)));
        int status = 0;
        // Waits until the child's writes are complete before anything is counted.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        EXPECT_EQ(store.ValueNames(child).size(), Count);
        EXPECT_EQ(store.ValueNames(parent).size(), Count);
        // A write through the link has to replace the file it leads to; replacing the link itself
        // would part the two programs.
        EXPECT_TRUE(QFileInfo(dir.filePath("link.reg")).isSymLink());
    }
}

TEST_F(RegistryStoreTest, BatchedBurstIsOneFileWriteMergedWithOtherWritersAndKept)
{
    TRegistryStore other(File());
    ASSERT_TRUE(other.WriteValue("Other", "before", TRegValue::FromDword(1)));
    {
        // The third argument turns batching on: changes are held in memory and written together
        // when the event loop runs, on Flush or when the store is destroyed.
        TRegistryStore store(File(), TRegistryStore::DefaultLockTimeoutMs, true);
        // An instrument saving its settings: many values, some written twice, one deleted.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(store.WriteValue("Burst\\" + QString::number(i % 7), QString::number(i), TRegValue::FromDword(i)));
        // Overwrites two values of "Burst\0" without adding any, the second under another spelling
        // of the key, so the count of names below is not affected.
        ASSERT_TRUE(store.WriteValue("Burst\\0", "0", TRegValue::FromText("again")));
        ASSERT_TRUE(store.WriteValue("BURST\\0", "7", TRegValue::FromDword(-7)));
        ASSERT_TRUE(store.DeleteValue("Burst\\1", "1"));
        ASSERT_TRUE(store.WriteValue("Burst\\1", "8", TRegValue::FromDword(88)));
        // The value is gone for this store already, although the delete has not reached the file.
        EXPECT_FALSE(store.DeleteValue("Burst\\1", "1"));
        EXPECT_EQ(store.ReadValue("Burst\\0", "0")->text, "again");  // seen at once by this store
        EXPECT_EQ(store.FileWrites(), 0);
        EXPECT_FALSE(other.KeyExists("Burst"));

        // Another program writes meanwhile: its value stays beside the burst.
        ASSERT_TRUE(other.WriteValue("Other", "meanwhile", TRegValue::FromDword(2)));
        // The store reads the other program's new value from the file and still puts its own
        // waiting changes on top of it.
        EXPECT_EQ(store.ReadValue("Other", "meanwhile")->dword, 2);
        EXPECT_EQ(store.ReadValue("Burst\\0", "7")->dword, -7);

        QCoreApplication::processEvents();  // the event loop runs: the burst is written once
        EXPECT_EQ(store.FileWrites(), 1);
        // 300 is 42 * 7 + 6, so the keys 0 to 5 get 43 values and key 6 gets 42.
        EXPECT_EQ(other.ValueNames("Burst\\0").size(), 300 / 7 + 1);
        EXPECT_EQ(other.ReadValue("Burst\\0", "0")->text, "again");
        EXPECT_EQ(other.ReadValue("Burst\\0", "7")->dword, -7);
        EXPECT_FALSE(other.ReadValue("Burst\\1", "1").has_value());
        EXPECT_EQ(other.ReadValue("Burst\\1", "8")->dword, 88);
        EXPECT_EQ(other.ValueNames("Other"), QStringList({"before", "meanwhile"}));

        // Writing what is stored already is no change; a last burst is written when the store goes.
        ASSERT_TRUE(store.WriteValue("Burst\\0", "0", TRegValue::FromText("again")));
        EXPECT_TRUE(store.Flush());
        // Still one write: the value was set to what it already held, so Flush found nothing to
        // do.
        EXPECT_EQ(store.FileWrites(), 1);
        // Neither change is flushed here; the closing brace destroys the store, and that has to
        // write them.
        ASSERT_TRUE(store.WriteValue("Last", "v", TRegValue::FromDword(3)));
        ASSERT_TRUE(store.DeleteKey("Other"));
    }
    TRegistryStore reopened(File());
    EXPECT_EQ(reopened.ReadValue("Last", "v")->dword, 3);
    EXPECT_FALSE(reopened.KeyExists("Other"));
    EXPECT_EQ(reopened.ValueNames("Burst\\6").size(), 300 / 7);
}

TEST_F(RegistryStoreTest, DamagedFileKeepsItsGoodValuesAndACopyOfEachDamagedVersion)
{
    // A malformed value line, a NUL, a bad byte, a cut last line: every other value stays.
    const char raw[] = "[Software\\Ixo]\n\"Left\"=dword:0000000a\n\"Top\"=dword:zz\n"
                       "\"Name\"=sz:\"a\0b\"\n\"Caption\"=sz:\"\xff\"\n\"Width\"=dword:00000064\n"
                       "[Software\\Other]\n\"Cut\"=sz:\"hal";
    // The length is taken from the array because the text holds a NUL; the 1 taken off is the
    // literal's own terminator.
    const QByteArray damaged(raw, sizeof raw - 1);
    ASSERT_TRUE(WriteAll(File(), damaged));
    TRegistryStore store(File());
    EXPECT_EQ(store.ReadValue("Software\\Ixo", "Left")->dword, 10);
    EXPECT_EQ(store.ReadValue("Software\\Ixo", "Width")->dword, 100);
    EXPECT_EQ(store.ValueNames("Software\\Ixo"), QStringList({"Left", "Width"}));
    EXPECT_EQ(ReadAll(File()), damaged);  // reads never rewrite it
    // The copy is made as soon as the damage is read, before any write could replace the file.
    EXPECT_EQ(ReadAll(File() + ".bad"), damaged);

    const QStringList notices = store.TakeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(File())) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(File() + ".bad")) << notices[0].toStdString();
    // Counts the lines of "Top", "Name", "Caption" and "Cut".
    EXPECT_TRUE(notices[0].contains("4 of its lines")) << notices[0].toStdString();
    EXPECT_TRUE(store.TakeNotices().isEmpty());  // told once

    // This write replaces the file with the values that could be read, so the next store finds no
    // damage. "Top" was lost with its bad line and is now added at the end.
    ASSERT_TRUE(store.WriteValue("Software\\Ixo", "Top", TRegValue::FromDword(5)));
    TRegistryStore other(File());
    EXPECT_EQ(other.ValueNames("Software\\Ixo"), QStringList({"Left", "Width", "Top"}));
    EXPECT_TRUE(other.TakeNotices().isEmpty());

    // A later damaged file gets a copy of its own; the earlier copy stays.
    const QByteArray again = "[K]\n\"A\"=dword:1\nnonsense\n";
    ASSERT_TRUE(WriteAll(File(), again));
    // The damage is found during a write this time. The copy still has to be made first, and "A"
    // from the damaged file has to stay beside the new "B".
    ASSERT_TRUE(store.WriteValue("K", "B", TRegValue::FromDword(2)));
    EXPECT_EQ(ReadAll(File() + ".bad"), damaged);
    EXPECT_EQ(ReadAll(File() + ".bad2"), again);
    EXPECT_EQ(store.ValueNames("K"), QStringList({"A", "B"}));
    EXPECT_EQ(store.TakeNotices().size(), 1);
}

// When the damaged text cannot be kept elsewhere, a write is refused, since replacing the file
// would destroy the only copy. Reading goes on with the values that are intact.
TEST_F(RegistryStoreTest, DamagedFileIsNotReplacedWhileItsCopyCannotBeMade)
{
    const QByteArray damaged = "[K]\n\"A\"=dword:1\nnonsense\n";
    ASSERT_TRUE(WriteAll(File(), damaged));
    ASSERT_TRUE(QDir().mkpath(File() + ".bad"));  // every copy name taken by something that is no file
    // Takes ".bad2" to ".bad1000" as well, because a store that finds ".bad" in use goes on to
    // numbered names.
    for (int n = 2; n <= 1000; ++n)
        ASSERT_TRUE(QDir().mkpath(File() + ".bad" + QString::number(n)));
    TRegistryStore store(File());
    EXPECT_EQ(store.ReadValue("K", "A")->dword, 1);
    EXPECT_FALSE(store.WriteValue("K", "B", TRegValue::FromDword(2)));
    EXPECT_EQ(ReadAll(File()), damaged);
    const QStringList notices = store.TakeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("could not be saved aside"));
}

TEST_F(RegistryStoreTest, NamedPipeReadsEmptyWithoutWaitingAndIsNotReplaced)
{
    // Opening a pipe for reading normally waits until some program opens it for writing, which
    // would hang the program at its first setting.
    ASSERT_TRUE(MakeFifo(File()));
    TRegistryStore store(File());
    ExpectReturnsWithoutWriter(File(), [&] {
        EXPECT_FALSE(store.KeyExists("Software"));
        EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromDword(1)));
    });
    // The refused write must not have put a regular file in the pipe's place.
    EXPECT_FALSE(QFileInfo(File()).isFile());
}

// What stands at the path but cannot be read counts as an empty registry for reads. Writes fail,
// because what is there is unknown and would be lost.
TEST_F(RegistryStoreTest, UnreadableFileReadsEmptyAndIsNotReplaced)
{
    ASSERT_TRUE(QDir().mkpath(File()));  // a folder where the file should be
    TRegistryStore store(File());
    EXPECT_FALSE(store.KeyExists("Software"));
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromDword(1)));
    EXPECT_TRUE(QFileInfo(File()).isDir());
}

// Starts from a file with one known value, so that each test can make a write fail in its own way
// and compare what is left.
class FailedWriteTest : public RegistryStoreTest
{
protected:
    void SetUp() override
    {
        // The base class makes the folder, so it has to run before the first write.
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
        // Lists the folder that holds the settings file, so a lock file left behind fails the
        // check as well; tests that hold the lock let go of it first.
        const QStringList left = QDir(dir.filePath("Fonexa")).entryList(QDir::Files);
        EXPECT_EQ(left, QStringList({"Ixo.reg"}));
    }

    // The file's bytes after the first write, against which the failed write is measured.
    QByteArray before;
};

// A write needs the lock file beside the settings. With a time-out of 50 ms it gives up and
// returns false.
TEST_F(FailedWriteTest, LockHeldTooLong)
{
    QLockFile held(File() + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    TRegistryStore store(File(), 50);
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    // Unlocking also removes the lock file, which the check of the folder below would otherwise
    // find.
    held.unlock();
    ExpectOldState(store);
}

// Another program that has the settings file open under a shared kernel's lock (a backup tool)
// keeps a write out: what is told names that program and the file, not the lock file nobody holds.
TEST_F(FailedWriteTest, AFileHeldByAnotherProgramNamesThatProgram)
{
    // Locks that were given up are remembered for the whole process and then fail without waiting,
    // so tests that count notices forget them before and after.
    TFileLock::ForgetFailures();
    const pid_t holder = StoppedAfter(HoldsSharedLockOn(File()));
    ASSERT_GT(holder, 0) << "the other program holds its lock on the file";
    TRegistryStore store(File(), 50);
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    // The notices are taken and the other process is ended before the checks, so a failed check
    // cannot leave it running.
    const QStringList notices = store.TakeNotices();
    EndStopped(holder);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("the file itself is held by another program, process %1").arg(holder)))
        << notices[0].toStdString();
    EXPECT_FALSE(notices[0].contains(QStringLiteral(".lock"))) << notices[0].toStdString();
    ExpectOldState(store);
    TFileLock::ForgetFailures();
}

// After one store has waited in vain, later attempts on the same lock do not wait again, or each
// setting saved would stop the program for the full time-out.
TEST_F(FailedWriteTest, LockGivenUpOnceFailsFastForTheRestOfTheRunAndIsToldOnce)
{
    TFileLock::ForgetFailures();
    QLockFile held(File() + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    TRegistryStore store(File(), 50);
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    const QStringList notices = store.TakeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(File() + ".lock"));

    // Another store on the file, with a time-out far beyond the test's: it tries once and gives up.
    TRegistryStore patient(File(), 600000);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(patient.WriteValue("Software", "v", TRegValue::FromText("new")));
    // Twenty writes with a time-out of ten minutes each end within ten seconds, so none of them
    // waited it out.
    EXPECT_LT(clock.elapsed(), 10000);
    // The failure was already told through the first store and is not repeated by the second.
    EXPECT_TRUE(patient.TakeNotices().isEmpty());
    EXPECT_EQ(ReadAll(File()), before);

    held.unlock();  // free again: writes land again
    // Failing fast still means trying once, so the write succeeds as soon as the lock is free.
    EXPECT_TRUE(patient.WriteValue("Software", "v", TRegValue::FromText("new")));
    TFileLock::ForgetFailures();
}

TEST_F(FailedWriteTest, BatchedChangesWaitForTheLockAndLandOnceItIsFree)
{
    TFileLock::ForgetFailures();
    auto held = std::make_unique<QLockFile>(File() + ".lock");
    ASSERT_TRUE(held->tryLock(0));
    TRegistryStore store(File(), 50, true);
    // Returns true although the lock is taken, because a batched change is only noted in memory;
    // the failure shows up when the burst is written.
    ASSERT_TRUE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    // Runs the attempt to write, which fails after 50 ms and has to keep the change for later.
    QCoreApplication::processEvents();
    EXPECT_EQ(store.FileWrites(), 0);
    EXPECT_EQ(ReadAll(File()), before);
    EXPECT_EQ(store.ReadValue("Software", "v")->text, "new");  // kept, not lost
    EXPECT_EQ(store.TakeNotices().size(), 1);

    held.reset();  // free again: the next burst takes the waiting change along
    ASSERT_TRUE(store.WriteValue("Software", "w", TRegValue::FromDword(1)));
    QCoreApplication::processEvents();
    // One write carries both values, and the failed attempt before it was not counted.
    EXPECT_EQ(store.FileWrites(), 1);
    TRegistryStore other(File());
    EXPECT_EQ(other.ReadValue("Software", "v")->text, "new");
    EXPECT_EQ(other.ReadValue("Software", "w")->dword, 1);
    TFileLock::ForgetFailures();
}

// Waiting cannot help when the lock's path is a folder, so the write fails at once in spite of the
// ten-minute time-out, and the notice gives the system's reason.
TEST_F(FailedWriteTest, LockThatIsAFolderFailsAtOnce)
{
    TFileLock::ForgetFailures();
    ASSERT_TRUE(QDir().mkpath(File() + ".lock"));
    TRegistryStore store(File(), 600000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    EXPECT_FALSE(store.WriteValue("Software", "w", TRegValue::FromText("new")));
    EXPECT_LT(clock.elapsed(), 10000);
    const QStringList notices = store.TakeNotices();
    // Two writes failed for the same cause and are told once.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(SystemReason(EISDIR))) << notices[0].toStdString();
    EXPECT_EQ(ReadAll(File()), before);
    // QFile could not remove it, as it is a folder.
    QDir().rmdir(File() + ".lock");
    TFileLock::ForgetFailures();
}

// A lock file left by a program that ended without letting go (killed before it wrote its owner, so
// the file is empty; naming a process that is gone; or held by a process killed while holding it) is
// taken at once, by a write whose time-out is shorter than any age a lock file could be judged stale
// by.
TEST_F(FailedWriteTest, ALockLeftByAProgramThatEndedIsTakenAtOnce)
{
    const auto write = [&](const QByteArray &bytes) { ASSERT_TRUE(WriteAll(File() + ".lock", bytes)); };
    // A child that takes the lock as the store does and is killed holding it.
    const auto killedHolder = [&] {
        // Forks a process that takes a real kernel lock and dies with it. The kernel lets go of
        // the lock when the process ends, but the file with its owner line stays behind.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(QFile::encodeName(File() + ".lock").constData(), O_RDWR | O_CREAT, 0644);
            if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
                char owner[32];
                (void)!::write(fd, owner, size_t(std::snprintf(owner, sizeof owner, "%d\nIxo\n", int(::getpid()))));
            }
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Makes sure that the child ended by the signal and did not come to its _exit call.
        ASSERT_TRUE(WIFSIGNALED(status));
    };
    // The number of a process that has ended and been waited for, so no process has it at that
    // moment.
    const pid_t gone = [] {
        const pid_t child = fork();
        if (child == 0)
            ::_exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }();
    const struct {
        const char *what;
        std::function<void()> leave;
    } cases[] = {
        {"empty", [&] { write(QByteArray()); }},
        {"owner gone", [&] { write(QByteArray::number(gone) + "\nIxo\nhost\n"); }},
        {"holder killed", killedHolder},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a lock given up in an earlier case would change how the next case is
        // handled.
        TFileLock::ForgetFailures();
        c.leave();
        ASSERT_TRUE(QFileInfo::exists(File() + ".lock"));
        TRegistryStore store(File(), 20000);
        // n grows with each case, so a value left by the case before cannot pass for the new one.
        EXPECT_TRUE(store.WriteValue("Software", "n", TRegValue::FromDword(++n)));
        EXPECT_TRUE(store.TakeNotices().isEmpty());
        EXPECT_EQ(TRegistryStore(File()).ReadValue("Software", "n")->dword, n);
        EXPECT_FALSE(QFileInfo::exists(File() + ".lock")) << "let go of when done";
    }
}

// On a file system of its own, full and then read-only: the batched store keeps every change, tells
// each cause once with the system's reason, leaves the old file byte for byte, and writes all it
// kept once it can. A new failure after that is told again.
TEST(SettingsOnASmallFileSystem, FailedWritesAreToldOncePerCauseAndTriedAgain)
{
    TSmallFileSystem fs;
    // The test needs a file system that it can fill and make read-only; where none can be mounted
    // it is skipped with the reason.
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    TFileLock::ForgetFailures();
    const QString file = fs.FilePath("Fonexa/Ixo.reg");
    // Written by a store that is gone again at the end of the line, so the file is complete before
    // its bytes are taken.
    ASSERT_TRUE(TRegistryStore(file).WriteValue("Software", "v", TRegValue::FromText("old")));
    const QByteArray before = ReadAll(file);
    TRegistryStore store(file, 5000, true);
    // Makes one change and lets the event loop try to write. The change itself is accepted even
    // when that attempt fails.
    const auto change = [&](const char *name, int value) {
        ASSERT_TRUE(store.WriteValue("Software", name, TRegValue::FromDword(value)));
        QCoreApplication::processEvents();  // the burst is written, or tried
    };

    ASSERT_TRUE(fs.Fill());
    // Kept in memory with the later changes, since the full file system refuses the new file.
    change("a", 1);
    QStringList notices = store.TakeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(SystemReason(ENOSPC))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(file)) << notices[0].toStdString();
    change("b", 2);
    EXPECT_TRUE(store.TakeNotices().isEmpty()) << "told once";
    EXPECT_EQ(store.ReadValue("Software", "a")->dword, 1) << "kept";

    // Changes the reason for the failure while earlier changes still wait; a new reason is worth a
    // new notice.
    ASSERT_TRUE(fs.SetReadOnly(true));
    change("c", 3);
    notices = store.TakeNotices();
    ASSERT_EQ(notices.size(), 1) << "another cause";
    EXPECT_TRUE(notices[0].contains(SystemReason(EROFS))) << notices[0].toStdString();
    EXPECT_EQ(ReadAll(file), before);
    // Hidden entries are listed too, so a leftover temporary or lock file under any name would
    // show.
    EXPECT_EQ(QDir(fs.FilePath("Fonexa")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Ixo.reg"});

    ASSERT_TRUE(fs.SetReadOnly(false));
    fs.Unfill();
    // There is room again, but the waiting changes go out with the next burst, which this change
    // starts.
    change("d", 4);
    // Counts successful writes: one for the four values together and none for the three attempts
    // that failed.
    EXPECT_EQ(store.FileWrites(), 1);
    TRegistryStore other(file);
    for (const auto &[name, value] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}})
        EXPECT_EQ(other.ReadValue("Software", name)->dword, value) << name;
    EXPECT_EQ(other.ReadValue("Software", "v")->text, "old");
    EXPECT_TRUE(store.TakeNotices().isEmpty());

    ASSERT_TRUE(fs.Fill());
    change("e", 5);
    // The write that succeeded in between ended the earlier run, so a full disk is news again,
    // though it was told before.
    EXPECT_EQ(store.TakeNotices().size(), 1) << "a new run of failures is told again";
    fs.Unfill();
    TFileLock::ForgetFailures();
}

TEST_F(FailedWriteTest, DiskRefusesTheBytes)
{
    // A file-size limit makes the new file's write fail even for root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit sends this signal, which would end the process; ignored, it lets
        // the write return an error that the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // Leaves room for the file as it is, while the 4096 characters written below go past it.
        const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        TRegistryStore store(File());
        const bool wrote = store.WriteValue("Software", "v", TRegValue::FromText(QString(4096, 'n')));
        const auto read = store.ReadValue("Software", "v");
        // Exit code 0 means that the write was refused and the old value still reads, 1 that
        // either was not so, and 2 above that the limit could not be set.
        _exit(!wrote && read && read->text == "old" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    TRegistryStore store(File());
    // Checked from the parent, which has no limit: the half-written new file must be gone and the
    // old one whole.
    ExpectOldState(store);
}

TEST_F(FailedWriteTest, ReadOnlyFolder)
{
    const QString folder = dir.filePath("Fonexa");
    // Files in the folder can still be read, but none can be created, so the write can make
    // neither its lock nor a new file.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Root may write in spite of the permissions, so the test tries it and skips if the probe file
    // can be made.
    const bool stillWritable = QFile(folder + "/probe").open(QIODevice::WriteOnly);
    if (stillWritable) {
        QFile::remove(folder + "/probe");
        // Write permission is given back on both ways out, as the temporary folder could not be
        // emptied without it.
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
    // The run has to set XDG_CONFIG_HOME, or there is nothing to compare the default path with.
    ASSERT_FALSE(config.isEmpty());
    EXPECT_EQ(TRegistryStore::RegistryFile(), config + "/Fonexa/Ixo.reg");
    TRegistryStore::SetRegistryFile("/elsewhere/x.reg");
    EXPECT_EQ(TRegistryStore::RegistryFile(), "/elsewhere/x.reg");
    // An empty path ends the redirection; the default is expected again, and tests that run later
    // in this process depend on it.
    TRegistryStore::SetRegistryFile(QString());
    EXPECT_EQ(TRegistryStore::RegistryFile(), config + "/Fonexa/Ixo.reg");
}

} // namespace
