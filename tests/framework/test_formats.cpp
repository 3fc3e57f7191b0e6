// Formats.xml: the format definitions of the trace export and import.
#include "framework/Formats.h"
#include "platform/Fifotesthelpers.h"
#include "platform/Filelock.h"

#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Compares field by field. A field added to TFormatSettings has to be added here too, or the tests
// that save and reload would not notice when it gets lost.
bool Same(const TFormatSettings &a, const TFormatSettings &b)
{
    return a.fileType == b.fileType && a.destination == b.destination && a.header == b.header
           && a.headerRows == b.headerRows && a.headerText == b.headerText
           && a.fieldSeparator == b.fieldSeparator && a.separatorCount == b.separatorCount
           && a.decimalSeparator == b.decimalSeparator && a.extension == b.extension
           && a.dataX == b.dataX && a.dataYa == b.dataYa && a.dataYb == b.dataYb && a.sizeX == b.sizeX
           && a.sizeYa == b.sizeYa && a.sizeYb == b.sizeYb;
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content; the file is closed when f goes out of scope, so the bytes are there
// for the next reader. The function returns void because ASSERT_TRUE needs that, and a failed
// assertion leaves this helper alone, not the calling test.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Settings that put a round trip under strain: the header text holds a tab, quotes, markup
// characters and a line break, which XML has to escape, and the three widths differ so that
// swapped columns would show. separatorCount and dataYa keep their defaults.
TFormatSettings FixedSettings()
{
    TFormatSettings s;
    s.fileType = 1;
    s.destination = 1;
    s.header = true;
    s.headerRows = QStringLiteral("2");
    s.headerText = QStringLiteral("Freq\t\"dB\" <&>\nsecond line");
    s.fieldSeparator = 2;
    s.decimalSeparator = 1;
    s.extension = QStringLiteral("csv");
    s.dataX = true;
    s.dataYb = true;
    s.sizeX = QStringLiteral("12");
    s.sizeYa = QStringLiteral("7");
    s.sizeYb = QStringLiteral("9");
    return s;
}

class FormatsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so dir must stay declared above it. SetUp creates the cfg folder but not the
    // file, so each test starts without a formats file.
    QString path = dir.filePath(QStringLiteral("cfg/Formats.xml"));
    QString error;

    void SetUp() override { QDir().mkpath(dir.filePath(QStringLiteral("cfg"))); }

    // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a
    // value.
    QStringList Names()
    {
        QStringList names;
        EXPECT_TRUE(LoadFormatNames(path, names, error)) << error.toStdString();
        return names;
    }
};

TEST_F(FormatsFile, MissingFileIsCreatedWithTheRootAloneOrFromTheSeed)
{
    // The seed named here does not exist, which is no error: the result is a file with the bare
    // root element.
    ASSERT_TRUE(PrepareFormatsFile(path, dir.filePath(QStringLiteral("none.xml")), error));
    EXPECT_EQ(ReadBytes(path), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                        "<ImportExportFormats version=\"1.1.0\"/>\n"));
    EXPECT_TRUE(Names().isEmpty());

    // An existing file is left alone.
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("Mine"), TFormatSettings(), error));
    const QByteArray mine = ReadBytes(path);
    ASSERT_TRUE(PrepareFormatsFile(path, QString(), error));
    EXPECT_EQ(ReadBytes(path), mine);

    // A seed that is a formats file is copied; one that is not gives the empty file.
    const QString seeded = dir.filePath(QStringLiteral("other/Formats.xml"));
    // The file saved above, holding the format Mine, now serves as the seed. The folder "other"
    // was not made by the test, so the call has to create it as well.
    ASSERT_TRUE(PrepareFormatsFile(seeded, path, error));
    QStringList names;
    ASSERT_TRUE(LoadFormatNames(seeded, names, error));
    EXPECT_EQ(names, QStringList{QStringLiteral("Mine")});
    const QString garbage = dir.filePath(QStringLiteral("garbage.xml"));
    WriteBytes(garbage, "<ImportExportFormats");
    const QString fresh = dir.filePath(QStringLiteral("fresh/Formats.xml"));
    ASSERT_TRUE(PrepareFormatsFile(fresh, garbage, error));
    ASSERT_TRUE(LoadFormatNames(fresh, names, error));
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(FormatsFile, SavedFormatHasTheFixedLayoutAndLoadsBackWhole)
{
    // Choices are stored counting from one: fileType 1 becomes type 2, fieldSeparator 2 becomes 3
    // and decimalSeparator 1 becomes 2, while flags are written as 0 or 1. The tab and line break
    // are written as character references because an XML parser turns raw ones inside an attribute
    // into spaces.
    TFormatSettings saved = FixedSettings();
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("A"), saved, error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(path),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<ImportExportFormats version=\"1.1.0\">\n"
                         "  <Format name=\"A\" type=\"2\">\n"
                         "    <Field name=\"Destination\" value=\"2\"/>\n"
                         "    <Field name=\"Header\" value=\"1\" rows=\"2\" text=\"Freq&#9;&quot;dB&quot; "
                         "&lt;&amp;&gt;&#10;second line\"/>\n"
                         "    <Field name=\"FieldsSeparator\" value=\"3\" size=\"\"/>\n"
                         "    <Field name=\"DecimalSeparator\" value=\"2\"/>\n"
                         "    <Field name=\"FileExtension\" value=\"csv\"/>\n"
                         "    <Field name=\"Frequency\" value=\"1\" size=\"12\"/>\n"
                         "    <Field name=\"Magnitude\" value=\"0\" size=\"7\"/>\n"
                         "    <Field name=\"Phase\" value=\"1\" size=\"9\"/>\n"
                         "  </Format>\n"
                         "</ImportExportFormats>\n"));
    TFormatSettings loaded;
    ASSERT_TRUE(LoadFormat(path, QStringLiteral("A"), loaded, error));
    EXPECT_TRUE(Same(loaded, saved));

    // Separated fields store no column widths, and loading them keeps the widths the dialog holds.
    saved.fileType = 0;
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("A"), saved, error));
    EXPECT_TRUE(ReadBytes(path).contains("<Field name=\"Frequency\" value=\"1\" size=\"\"/>"));
    // The marker differs from both the stored empty size and the earlier 12, so it survives only
    // if the load leaves the widths alone.
    loaded.sizeX = QStringLiteral("kept");
    ASSERT_TRUE(LoadFormat(path, QStringLiteral("A"), loaded, error));
    EXPECT_EQ(loaded.fileType, 0);
    EXPECT_EQ(loaded.sizeX, QStringLiteral("kept"));

    // A name no format bears changes nothing.
    TFormatSettings untouched;
    // Names are matched with case, so "a" does not find "A". A name that is not found still counts
    // as success.
    ASSERT_TRUE(LoadFormat(path, QStringLiteral("a"), untouched, error));
    EXPECT_TRUE(Same(untouched, TFormatSettings()));
}

TEST_F(FormatsFile, SavingANameAgainUpdatesItInPlaceAndWholly)
{
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("A"), TFormatSettings(), error));
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("B"), TFormatSettings(), error));
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("A"), FixedSettings(), error));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Two formats of eight fields each make 16. Had the second save of A appended a format or
    // repeated its fields, the count would be higher.
    EXPECT_EQ(ReadBytes(path).count("<Field "), 16);

    // A format cut short (here by hand) is written complete again.
    WriteBytes(path, "<ImportExportFormats version=\"1.1.0\"><Format name=\"A\" type=\"1\">"
                   "<Field name=\"Destination\" value=\"2\"/></Format></ImportExportFormats>");
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("A"), FixedSettings(), error));
    TFormatSettings loaded;
    ASSERT_TRUE(LoadFormat(path, QStringLiteral("A"), loaded, error));
    EXPECT_TRUE(Same(loaded, FixedSettings()));
    // Eight again: the Destination field already present was reused, and the seven absent ones
    // were added.
    EXPECT_EQ(ReadBytes(path).count("<Field "), 8);
}

TEST_F(FormatsFile, ReaderToleratesOlderAndPartialFiles)
{
    // Version 1.0, the reader's column names, missing attributes and values out of range.
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<ImportExportFormats version=\"1.0\">"
                   "<Format name=\"Old\" type=\"2\">"
                   "<Field name=\"Destination\" value=\"7\"/>"
                   "<Field name=\"Header\" value=\"1\" text=\"ignored\"/>"
                   "<Field name=\"FieldsSeparator\" value=\"4\"/>"
                   "<Field name=\"DecimalSeparator\" value=\"x\"/>"
                   "<Field name=\"FileExtension\"/>"
                   "<Field name=\"dataX\" value=\"1\" size=\"10\"/>"
                   "<Field name=\"dataYa\" value=\"1\"/>"
                   "<Field name=\"Unknown\" value=\"1\"/>"
                   "</Format></ImportExportFormats>");
    // The settings are filled beforehand so that the checks can tell three outcomes apart: a value
    // replaced by the file, one cleared because its attribute is absent, and one kept because the
    // file offers nothing usable.
    TFormatSettings s;
    s.destination = 1;
    s.headerRows = QStringLiteral("3");
    s.headerText = QStringLiteral("held");
    s.separatorCount = QStringLiteral("2");
    s.decimalSeparator = 2;
    s.extension = QStringLiteral("txt");
    s.sizeYa = QStringLiteral("5");
    ASSERT_TRUE(LoadFormat(path, QStringLiteral("Old"), s, error)) << error.toStdString();
    EXPECT_EQ(s.fileType, 1);
    EXPECT_EQ(s.destination, 1);       // 7 is no choice
    EXPECT_TRUE(s.header);
    EXPECT_EQ(s.headerRows, QString());  // missing attribute: empty
    EXPECT_EQ(s.headerText, QStringLiteral("held"));  // only version 1.1.0 carries it
    // The stored 4 counts from one, so it loads as 3.
    EXPECT_EQ(s.fieldSeparator, 3);
    EXPECT_EQ(s.separatorCount, QString());
    // The stored "x" is no number, so the value held before the load stays.
    EXPECT_EQ(s.decimalSeparator, 2);
    EXPECT_EQ(s.extension, QString());
    // dataX and dataYa are accepted as field names besides those the writer uses. dataYb has no
    // field in this file and keeps its default of false.
    EXPECT_TRUE(s.dataX && s.dataYa && !s.dataYb);
    EXPECT_EQ(s.sizeX, QStringLiteral("10"));
    EXPECT_EQ(s.sizeYa, QString());

    // The first save makes it a current file.
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("Old"), s, error));
    EXPECT_TRUE(ReadBytes(path).contains("<ImportExportFormats version=\"1.1.0\">"));
}

TEST_F(FormatsFile, DuplicateNames)
{
    TFormatSettings first;
    first.extension = QStringLiteral("one");
    TFormatSettings second;
    second.extension = QStringLiteral("two");
    second.destination = 1;
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("X"), first, error));
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("Y"), second, error));
    // Renaming does not check whether the new name is taken, and this is how the file comes to
    // hold two formats called X.
    ASSERT_TRUE(RenameFormat(path, QStringLiteral("Y"), QStringLiteral("X"), error));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("X"), QStringLiteral("X")}));

    TFormatSettings loaded;
    ASSERT_TRUE(LoadFormat(path, QStringLiteral("X"), loaded, error));
    EXPECT_EQ(loaded.extension, QStringLiteral("two"));  // both applied in file order

    // A rename touches the first match alone, so the second X stays. The next rename puts the pair
    // back for the checks below.
    ASSERT_TRUE(RenameFormat(path, QStringLiteral("X"), QStringLiteral("Z"), error));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Z"), QStringLiteral("X")}));
    ASSERT_TRUE(RenameFormat(path, QStringLiteral("Z"), QStringLiteral("X"), error));

    const QByteArray before = ReadBytes(path);
    // An empty or unknown name is a successful no-op for both deleting and renaming; the byte
    // comparison shows that the file is not changed.
    ASSERT_TRUE(DeleteFormat(path, QString(), error));
    ASSERT_TRUE(DeleteFormat(path, QStringLiteral("none"), error));
    ASSERT_TRUE(RenameFormat(path, QStringLiteral("none"), QStringLiteral("W"), error));
    EXPECT_EQ(ReadBytes(path), before);

    // Unlike renaming, deleting takes out both formats of that name.
    ASSERT_TRUE(DeleteFormat(path, QStringLiteral("X"), error));
    EXPECT_TRUE(Names().isEmpty());
}

TEST_F(FormatsFile, BrokenFileIsReportedAndNeverOverwritten)
{
    QStringList names;
    TFormatSettings s;
    // The three inputs fail in different ways: cut off inside an element, well formed but with
    // another root, and no XML at all.
    for (const QByteArray &bad : {QByteArray("<ImportExportFormats version=\"1.1.0\"><Format name=\"A\">"),
                                  QByteArray("<Other/>"), QByteArray("not xml at all")}) {
        WriteBytes(path, bad);
        error.clear();
        EXPECT_FALSE(LoadFormatNames(path, names, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(LoadFormat(path, QStringLiteral("A"), s, error));
        EXPECT_FALSE(SaveFormat(path, QStringLiteral("A"), s, error));
        EXPECT_FALSE(RenameFormat(path, QStringLiteral("A"), QStringLiteral("B"), error));
        EXPECT_FALSE(DeleteFormat(path, QStringLiteral("A"), error));
        // Saving, renaming and deleting must read the file first and give up if that fails, so
        // that content they could not understand is not replaced by a new file.
        EXPECT_EQ(ReadBytes(path), bad);
    }

    // Nesting deep enough to exhaust a recursive reader is refused.
    QByteArray deep = "<ImportExportFormats>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    WriteBytes(path, deep);
    EXPECT_FALSE(LoadFormatNames(path, names, error));
}

TEST_F(FormatsFile, WriteFailureIsReported)
{
    // The folder of the file is a plain file.
    QDir(dir.filePath(QStringLiteral("cfg"))).removeRecursively();
    // With a plain file where the folder should be, neither the folder nor a file below it can be
    // created, whatever permissions the test runs with.
    WriteBytes(dir.filePath(QStringLiteral("cfg")), "x");
    EXPECT_FALSE(SaveFormat(path, QStringLiteral("A"), TFormatSettings(), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PrepareFormatsFile(path, QString(), error));
}

// The other copy reaches the file by the same name, through a link to it or through a linked folder.
TEST_F(FormatsFile, SavesOfTwoRunningCopiesAllLand)
{
    constexpr int Count = 20;
    ASSERT_TRUE(PrepareFormatsFile(path, QString(), error));
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link.xml"))));
    ASSERT_TRUE(QFile::link(QFileInfo(path).absolutePath(), dir.filePath(QStringLiteral("linked"))));
    const QString names[] = {path, dir.filePath(QStringLiteral("link.xml")),
                             dir.filePath(QStringLiteral("linked/")) + QFileInfo(path).fileName()};
    // Counts failures instead of asserting, because the child process can hand back its outcome
    // only through its exit code.
    const auto saveMany = [&](const QString &file, const QString &prefix) {
        int failures = 0;
        QString e;
        for (int i = 0; i < Count; ++i)
            failures += !SaveFormat(file, prefix + QString::number(i), FixedSettings(), e);
        return failures;
    };
    int round = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString tag = QString::number(round++);
        // Parent and child now save to the same file at once, the parent by its plain path and the
        // child by the name under test. The round number in the tag keeps format names distinct,
        // such as child0.5 and parent1.5, so no save updates an earlier format.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // _exit ends the child without running destructors or exit handlers; otherwise it could
        // delete the temporary folder that the parent is still using.
        if (child == 0)
            _exit(saveMany(name, QStringLiteral("child") + tag + u'.') == 0 ? 0 : 1);
        EXPECT_EQ(saveMany(path, QStringLiteral("parent") + tag + u'.'), 0);
        int status = 0;
        // Waiting comes before counting, since the child may still be saving when the parent has
        // finished.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // round was already raised above, so the expected totals are 40, 80 and 120. A save that
        // overwrote the other process's change would leave fewer.
        EXPECT_EQ(Names().size(), 2 * Count * round);
    }
}

TEST_F(FormatsFile, ALockThatCannotBeTakenIsReported)
{
    ASSERT_TRUE(SaveFormat(path, QStringLiteral("A"), FixedSettings(), error));
    const QByteArray before = ReadBytes(path);
    {
        // Held by another program past the time-out.
        QLockFile held(path + ".lock");
        ASSERT_TRUE(held.tryLock(0));
        EXPECT_FALSE(SaveFormat(path, QStringLiteral("B"), FixedSettings(), error));
        EXPECT_TRUE(error.contains(QStringLiteral("another program"))) << error.toStdString();
    }
    TFileLock::ForgetFailures();
    ASSERT_TRUE(QDir().mkpath(path + ".lock"));  // never a lock file: the system's reason
    error.clear();
    EXPECT_FALSE(SaveFormat(path, QStringLiteral("B"), FixedSettings(), error));
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EISDIR)))) << error.toStdString();
    EXPECT_FALSE(DeleteFormat(path, QStringLiteral("A"), error));
    // Two refused saves and one refused delete must leave the bytes as they were.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Names(), QStringList({"A"}));  // reading needs no lock
    // With the blocking folder gone, the same save has to succeed, so the earlier failure leaves
    // no lasting effect.
    QDir().rmdir(path + ".lock");
    TFileLock::ForgetFailures();
    EXPECT_TRUE(SaveFormat(path, QStringLiteral("B"), FixedSettings(), error)) << error.toStdString();
}

TEST_F(FormatsFile, PipesAndOversizedFilesAreRefused)
{
    QStringList names;
    ASSERT_TRUE(MakeFifo(path));
    // Opening a pipe for reading normally blocks until a writer appears, so both calls have to
    // refuse it without waiting.
    ExpectReturnsWithoutWriter(path, [&] {
        EXPECT_FALSE(LoadFormatNames(path, names, error));
        EXPECT_FALSE(SaveFormat(path, QStringLiteral("A"), FixedSettings(), error));
    });
    // The pipe has to go first, or WriteBytes would open it in place of a regular file.
    QFile::remove(path);
    // The content is well-formed XML with five megabytes of blanks inside a valid root, so size is
    // the one reason left to refuse it, and the message has to say so.
    WriteBytes(path, "<ImportExportFormats version=\"1.1.0\">" + QByteArray(5 * 1024 * 1024, ' ')
                       + "</ImportExportFormats>");
    error.clear();
    EXPECT_FALSE(LoadFormatNames(path, names, error));
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();
}

} // namespace
