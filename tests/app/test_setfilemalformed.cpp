/*
 * Starts from sets that encode to readable files, damages them and expects Decode to answer with
 * an error. The damage comes in three forms: the encoded bytes are cut short, a value or marker is
 * overwritten in place, or a field gets an out-of-range value before encoding. Patches find their
 * target by fixed header offsets, which hold only while the text before them is empty, or by
 * searching for a two-letter tag. Inputs that must be accepted stand beside the refused ones, so a
 * reader that refuses too much fails as well.
 */
#include "test_setfilehelpers.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Used as the last index of a series, this makes p + 1 overflow in 32 bits, so the size of the
// series can't be worked out in that type.
constexpr qint32 Max = std::numeric_limits<qint32>::max();
constexpr qint32 Min = std::numeric_limits<qint32>::min();

// Offsets in a file whose notes are empty.
constexpr qsizetype NotesLength = 410;
// Adds up what lies between the empty notes text at 414 and the sequence: two 4-byte integers, a
// 32-byte font name, a style byte and a 4-byte font size, which gives 459.
constexpr qsizetype LineCount = 414 + 4 + 4 + 32 + 1 + 4;
// An empty set encodes to 507 bytes and ends with the tagged count: the tag at 499, the value at
// 501, then "E" and NUL at 505. A stored sequence line would move it, so this offset fits only
// files that have none.
constexpr qsizetype InstrumentCount = 507 - 6;

// The kind isn't passed, as it follows from the block's type. The subkind has to fit that block: 0
// for a swept sine, for example, makes a file that Decode refuses.
SetInstrument Instrument(SetBlock block, qint32 subkind)
{
    SetInstrument r;
    r.subkind = subkind;
    r.Name = QStringLiteral("A1");
    r.block = std::move(block);
    return r;
}

// An analyzer with one overlay, one limit line and raw samples, in a set that keeps overlays.
SetFile AnalyzerSet()
{
    SetAnalyzerBlock a;
    a.overlays = {SetOverlay{QStringLiteral("Ref"), {}, {}, {{1, 2, 3}, {4, 5, 6}}}};
    a.limits = {SetLimit{1, {{1000, -3}, {2000, -6}}}};
    // This is the last index and not the length, so 1 goes with two samples.
    a.rawLastIndex = 1;
    a.rawSamples = {5, 6};
    SetFile set;
    set.header.saveMemoryData = 1;
    set.instruments = {Instrument(a, 1)};
    return set;
}

// Gives the offset of the value behind the first such tag at or after `from`, ready for PutI32. A
// missing tag is recorded as a failure but doesn't stop the test, and the result is then 1.
qsizetype Find(const QByteArray &bytes, const char *tag, qsizetype from = 0)
{
    const qsizetype at = bytes.indexOf(QByteArray(tag, 2), from);
    EXPECT_GE(at, 0) << tag;
    return at + 2; // the tagged value
}

// Decodes the prefixes of a rich file and of an empty set, one for each length. The work grows
// with about the square of the file size, which is why the averages are cut down first.
TEST(SetFileMalformed, EveryTruncationIsRefused)
{
    SetFile rich = RichSet(2);
    for (SetInstrument &r : rich.instruments)
        if (auto *a = std::get_if<SetAnalyzerBlock>(&r.block))
            a->AverageNumber = 1; // keep the file small
    // One cut is read: the one right before the trailing section, which leaves a file of the layout
    // without extra fields.
    const auto withExtras = std::count_if(rich.instruments.begin(), rich.instruments.end(),
                                          [](const SetInstrument &r) { return SetHasExtras(r); });
    // Without an instrument that has extras there would be no trailing section to search for.
    ASSERT_GT(withExtras, 0);
    const QByteArray richBytes = Encode(rich);
    // Searches from the end, since the same bytes could also turn up in the data before the
    // section.
    const qsizetype section = richBytes.lastIndexOf(ByteBuilder().Tagged("XS", qint32(withExtras)).bytes);
    ASSERT_GT(section, 0);
    // The -1 matches no size, so for the empty set no cut is readable.
    const std::pair<QByteArray, qsizetype> files[] = {{richBytes, section}, {Encode(SetFile{}), -1}};
    for (const auto &[bytes, readable] : files) {
        ASSERT_FALSE(Refused(bytes));
        for (qsizetype size = 0; size < bytes.size(); ++size) {
            if (size == readable)
                EXPECT_EQ(Decoded(bytes.first(size)).instruments.size(), rich.instruments.size());
            else
                ASSERT_TRUE(Refused(bytes.first(size))) << "cut at " << size << " of " << bytes.size();
        }
    }
}

// Damages the section behind the instrument records, which here has one entry for each of the two
// instruments.
TEST(SetFileMalformed, TheTrailingSectionIsCheckedLikeTheRecords)
{
    SetFile set;
    set.instruments = {Instrument(SetMultimeterBlock{}, 20), Instrument(SetGeneratorBlock{}, 10)};
    set.instruments[1].Name = QStringLiteral("G1");
    const QByteArray good = Encode(set);
    ASSERT_FALSE(Refused(good));
    const qsizetype count = good.lastIndexOf(ByteBuilder().Tagged("XS", 2).bytes) + 2;
    // Steps over the count (4 bytes), its end tag (2) and the 8 bytes of the first entry that come
    // before its body length.
    const qsizetype firstBody = count + 4 + 2 + 8;
    // The last body takes 8 bytes and has its 4-byte length in front, so the length 9 used below
    // asks for one byte more than the file has.
    const qsizetype secondBody = good.size() - 8 - 4;
    const struct
    {
        const char *what;
        qsizetype at;
        qint32 value;
    } cases[] = {
        {"entry count -1", count, -1},
        {"entry count max", count, Max},
        {"one entry more than stored", count, 3},
        {"body length -1", firstBody, -1},
        {"body length min", firstBody, Min},
        {"body length past the end", secondBody, 9},
        {"body length max", secondBody, Max},
    };
    for (const auto &c : cases) {
        QByteArray bytes = good;
        PutI32(bytes, c.at, c.value);
        EXPECT_TRUE(Refused(bytes)) << c.what;
    }
    QByteArray wrongTag = good;
    wrongTag[count - 1] = 'Z';
    EXPECT_TRUE(Refused(wrongTag)) << "a section begins with its tag";
    // Going back 2 from the count drops the tag too and leaves only the records, which is a
    // readable file. A lone "X" behind them is refused like a section cut short.
    const QByteArray records = good.left(count - 2);
    EXPECT_FALSE(Refused(records));
    EXPECT_TRUE(Refused(records + "X"));
    EXPECT_FALSE(Refused(records + "IT")) << "what is not the section stays unread";
}

// Overwrites one count or length at a time with a value that is negative, larger than what is
// stored, or at the limit of the type. In the 507-byte empty set, 93 bytes follow the notes
// length, so a notes length of 507 can't be met.
TEST(SetFileMalformed, HostileCountsAreRefused)
{
    SetFile withLine;
    withLine.header.sequence = QStringList{QStringLiteral("abc")};
    const QByteArray empty = Encode(SetFile{});
    const QByteArray line = Encode(withLine);
    const QByteArray analyzer = Encode(AnalyzerSet());
    const qsizetype mc = Find(analyzer, "MC");
    // The first "DS" behind "MC" belongs to the overlay and the first behind "LC" to the limit
    // line, so the searches in the table start from these two offsets.
    const qsizetype lc = Find(analyzer, "LC");

    struct Case
    {
        const char *what;
        // Held by reference, so the encoded files must outlive the table. The loop copies a file
        // before patching it, which keeps the rows independent.
        const QByteArray &file;
        qsizetype at;
        qint32 value;
    };
    const Case cases[] = {
        {"notes length -1", empty, NotesLength, -1},
        {"notes length min", empty, NotesLength, Min},
        {"notes length past the end", empty, NotesLength, qint32(empty.size())},
        {"notes length max", empty, NotesLength, Max},
        {"line count -1", empty, LineCount, -1},
        {"line count max", empty, LineCount, Max},
        {"line count of the file size", empty, LineCount, qint32(empty.size())},
        {"line count one more than the file size", empty, LineCount, qint32(empty.size()) + 1},
        {"line length -1", line, LineCount + 4, -1},
        {"line length max", line, LineCount + 4, Max},
        {"instrument count -1", empty, InstrumentCount, -1},
        {"instrument count max", empty, InstrumentCount, Max},
        {"one instrument more than stored", analyzer, InstrumentCount, 2},
        {"overlay count -1", analyzer, mc, -1},
        {"overlay count 2", analyzer, mc, 2},
        {"overlay count max", analyzer, mc, Max},
        {"overlay point index -1", analyzer, Find(analyzer, "DS", mc), -1},
        {"overlay point index max", analyzer, Find(analyzer, "DS", mc), Max},
        {"limit count -1", analyzer, lc, -1},
        {"limit count max", analyzer, lc, Max},
        {"limit point index -1", analyzer, Find(analyzer, "DS", lc), -1},
        {"limit point index min", analyzer, Find(analyzer, "DS", lc), Min},
        {"limit point index max", analyzer, Find(analyzer, "DS", lc), Max},
        {"raw samples past the end", analyzer, analyzer.lastIndexOf("DS") + 2, 2},
        {"raw samples max", analyzer, analyzer.lastIndexOf("DS") + 2, Max},
    };
    for (const Case &c : cases) {
        QByteArray bytes = c.file;
        PutI32(bytes, c.at, c.value);
        EXPECT_TRUE(Refused(bytes)) << c.what;
    }
}

// Each marker is replaced by one of the same length, so no later field moves and the mismatch is
// the only damage.
TEST(SetFileMalformed, MarkersMustMatch)
{
    const QByteArray good = Encode(AnalyzerSet());
    const struct
    {
        qsizetype at;
        QByteArray bytes;
    } cases[] = {
        {7, "x"},                    // "IXO IXM" and another character than NUL
        {6, "N"},                    // another magic
        {InstrumentCount - 2, "IX"}, // the count's tag
        {InstrumentCount + 4, "F"},  // its end tag
        {InstrumentCount + 5, "1"},  // "E" must be followed by NUL
        {InstrumentCount + 6, "IS"}, // the kind's tag
        {Find(good, "MC") - 2, "LC"},
    };
    for (const auto &c : cases) {
        QByteArray bytes = good;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_TRUE(Refused(bytes)) << "at " << c.at;
    }
    EXPECT_TRUE(Refused(QByteArray()));
}

// One row of the table: `set` changes the default block of the kind, and `accepted` tells whether
// the encoded file must then decode.
struct IndexCase
{
    const char *what;
    qint32 kind;
    qint32 subkind;
    std::function<void(SetBlock &)> set;
    bool accepted;
};

// Several rows mark the edge of a table: sweep resolution 3 is the last entry and passes, 4 fails.
// The FFT size is an index for the impulse kind, where 3 passes and 4 fails, but the size itself
// for the analyzer, where 131072 passes and 1000 fails.
TEST(SetFileMalformed, IndexesOutsideTheirTablesAreRefused)
{
    // Each wrapper turns a lambda on one block type into a function on the variant. std::get
    // throws when the variant holds another type, so a row's kind must match its wrapper.
    auto sine = [](auto f) { return [f](SetBlock &b) { f(std::get<SetSineBlock>(b)); }; };
    auto impulse = [](auto f) { return [f](SetBlock &b) { f(std::get<SetImpulseBlock>(b)); }; };
    auto analyzer = [](auto f) { return [f](SetBlock &b) { f(std::get<SetAnalyzerBlock>(b)); }; };
    auto scope = [](auto f) { return [f](SetBlock &b) { f(std::get<SetOscilloscopeBlock>(b)); }; };
    auto meter = [](auto f) { return [f](SetBlock &b) { f(std::get<SetMultimeterBlock>(b)); }; };
    auto generator = [](auto f) { return [f](SetBlock &b) { f(std::get<SetGeneratorBlock>(b)); }; };
    // Some fields are checked only for the subkind they matter to: octave resolution 2 is refused
    // for kind 3 with subkind 2 but accepted with subkind 1, and math level 15 is refused for kind
    // 4 with subkind 1 but accepted with subkind 2.
    const IndexCase cases[] = {
        {"sweep resolution 3", 1, 1, sine([](auto &b) { b.SweepMeasurementResolution = 3; }), true},
        {"sweep resolution 4", 1, 1, sine([](auto &b) { b.SweepMeasurementResolution = 4; }), false},
        {"sweep resolution -1", 1, 2, sine([](auto &b) { b.SweepMeasurementResolution = -1; }), false},
        {"swept-sine subkind 0", 1, 0, sine([](auto &) {}), false},
        {"swept-sine subkind 3", 1, 3, sine([](auto &) {}), false},
        {"rate 3", 5, 10, meter([](auto &b) { b.devices.SamplingFrequency = 3; }), true},
        {"rate 4", 5, 10, meter([](auto &b) { b.devices.SamplingFrequency = 4; }), false},
        {"bits 3", 5, 60, meter([](auto &b) { b.devices.BitxSample = 3; }), false},
        {"record rate -1", 3, 1, analyzer([](auto &b) { b.device.SamplingFrequency = -1; }), false},
        {"playback bits -1", 6, 10, generator([](auto &b) { b.device.BitxSample = -1; }), false},
        {"impulse window 3", 2, 0, impulse([](auto &b) { b.TimeDomainWindow = 3; }), false},
        {"impulse FFT size 3", 2, 0, impulse([](auto &b) { b.FFTSize = 3; }), true},
        {"impulse FFT size 4", 2, 0, impulse([](auto &b) { b.FFTSize = 4; }), false},
        {"impulse smoothing 6", 2, 0, impulse([](auto &b) { b.FrequencyDomainSmoothing = 6; }), false},
        {"analyzer FFT size 131072", 3, 2, analyzer([](auto &b) { b.FFTSize = 131072; }), true},
        {"analyzer FFT size 1000", 3, 2, analyzer([](auto &b) { b.FFTSize = 1000; }), false},
        {"analyzer FFT size 0", 3, 1, analyzer([](auto &b) { b.FFTSize = 0; }), false},
        {"analyzer FFT size 262144", 3, 1, analyzer([](auto &b) { b.FFTSize = 262144; }), false},
        {"channel mode 8", 3, 1, analyzer([](auto &b) { b.ChannelsMode = 8; }), true},
        {"channel mode 9", 3, 1, analyzer([](auto &b) { b.ChannelsMode = 9; }), false},
        {"analyzer window 7", 3, 1, analyzer([](auto &b) { b.TimeWindow = 7; }), false},
        {"octave resolution 2", 3, 2, analyzer([](auto &b) { b.OctaveResolution = 2; }), false},
        {"octave resolution of a narrowband", 3, 1, analyzer([](auto &b) { b.OctaveResolution = 2; }), true},
        {"time base 13", 4, 1, scope([](auto &b) { b.TimeBase = 13; }), true},
        {"time base 14", 4, 2, scope([](auto &b) { b.TimeBase = 14; }), false},
        {"channel A level 15", 4, 2, scope([](auto &b) { b.ChALevel = 15; }), false},
        {"channel B level -1", 4, 1, scope([](auto &b) { b.ChBLevel = -1; }), false},
        {"math level 15", 4, 1, scope([](auto &b) { b.ChMathLevel = 15; }), false},
        {"math level of an X-Y", 4, 2, scope([](auto &b) { b.ChMathLevel = 15; }), true},
    };
    for (const IndexCase &c : cases) {
        SetInstrument r = Instrument(SetBlockOfKind(c.kind), c.subkind);
        c.set(r.block);
        SetFile set;
        set.instruments = {r};
        EXPECT_EQ(!Refused(Encode(set)), c.accepted) << c.what;
    }
}

TEST(SetFileMalformed, ImpulseSeriesOfDifferentLengthsAreRefused)
{
    SetImpulseBlock b;
    // A last index of 1 means two values, which is what the series below hold.
    b.impulseLength = 1;
    b.impulseResponse = {1, 2};
    b.spectrumImA = {3, 4};
    b.spectrumReA = {5, 6};
    SetFile set;
    set.instruments = {Instrument(b, 0)};
    const QByteArray good = Encode(set);
    ASSERT_FALSE(Refused(good));
    // Finds the count of the last series. Those before it keep their 1, so 0, 2 and -1 each
    // disagree with them.
    const qsizetype second = good.lastIndexOf("DS") + 2;
    for (qint32 p : {0, 2, -1}) {
        QByteArray bytes = good;
        PutI32(bytes, second, p);
        EXPECT_TRUE(Refused(bytes)) << p;
    }
}

// A kind without a block is counted in the header but adds no instrument: a count of 2 over a
// polarity record and a kind 7 record gives one instrument.
TEST(SetFileMalformed, RecordsOfKindsWithoutBlock)
{
    SetPolarityBlock polarity;
    SetFile one;
    one.instruments = {Instrument(polarity, 0)};
    // The header of an empty set takes 507 bytes and the first record follows at once, so this
    // drops the header.
    const QByteArray polarityRecord = Encode(one).mid(507);
    // A record frame of kind 7 as the writer would write it: tags, Name, Title and placement.
    ByteBuilder kind7;
    kind7.Tagged("IT", 7).Tagged("IS", 0).Text("Other1", 64).Text("Other1", 64);
    for (int i = 0; i < 6; ++i)
        kind7.I32(0);

    // Patches the count of an empty set and appends the records as they are, so the count can
    // differ from the number of records behind it.
    auto withRecords = [](qint32 count, const QByteArray &records) {
        QByteArray bytes = Encode(SetFile{});
        PutI32(bytes, InstrumentCount, count);
        return bytes + records;
    };
    // Last: skipped after its Name; the rest of its frame is never read.
    EXPECT_TRUE(Decoded(withRecords(1, kind7.bytes)).instruments.empty());
    EXPECT_EQ(Decoded(withRecords(2, polarityRecord + kind7.bytes)).instruments.size(), 1u);
    // Followed by another record: its Title stands where the next kind's tag should be.
    EXPECT_TRUE(Refused(withRecords(2, kind7.bytes + polarityRecord)));
    // A smaller count leaves the records after it unread.
    EXPECT_EQ(Decoded(withRecords(1, polarityRecord + polarityRecord)).instruments.size(), 1u);
}

TEST(SetFileMalformed, EmptyDataSeriesKeepTheirCount)
{
    // A series with p of 0 or less carries no values; the count comes back as stored.
    SetOscilloscopeBlock scope;
    // Raw samples may have a last index of -1, unlike the points of overlays and limit lines,
    // where -1 is refused.
    scope.rawLastIndex = -1;
    SetFile set;
    set.instruments = {Instrument(scope, 1)};
    const SetFile back = Decoded(Encode(set));
    const auto &b = std::get<SetOscilloscopeBlock>(back.instruments[0].block);
    EXPECT_EQ(b.rawLastIndex, -1);
    EXPECT_TRUE(b.rawSamples.empty());
}

} // namespace
