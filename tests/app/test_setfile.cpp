#include "test_setfilehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Sizes of the field groups, from their field lists.
constexpr int Frame = 8 + 8 + 64 + 64 + 6 * 4; // kind, subkind, Name, Title, StartMode .. Top
constexpr int Font = 32 + 1 + 4 + 4;
constexpr int Line = 1 + 4 + 4;
constexpr int Correction = 128 + 4 * 4;
constexpr int DevicesFull = 4 + 32 + 4 + 32 + 4 + 4;
constexpr int DevicesOne = 4 + 32 + 4 + 4;
constexpr int ChannelDifference = 4 + 8;
constexpr int CalibrationFull = 3 * (4 + 8) + 8 + 8;
constexpr int CalibrationInput = 2 * (4 + 8) + 8 + 8;
constexpr int CalibrationVpp = 2 * (4 + 8);
constexpr int CalibrationOutput = 4 + 8;
constexpr int Tagged = 8; // an empty overlay block, limit block or data series
constexpr int LimitPen = 1 + 4 + 3 * 4;

constexpr int Sine = 2 * 8 + 3 * 4 + Correction + 10 * 8 + 4 * 2 /* OhmLog */ + 4 + 3 * 4 + 2 * 4 + 2 * Line +
                     3 * Font + 3 * Line + LimitPen + DevicesFull + ChannelDifference + CalibrationFull +
                     3 * Tagged;
constexpr int Impulse = 4 + 4 + 64 + 3 * 4 + 8 + 4 + 2 * 4 + 4 + 8 + 8 + 4 + 4 + 4 + 4 + 8 + Correction +
                        (2 * 8 + 2 * 4 + 6 * 8) + 4 * 16 + 4 * 4 + 2 * 4 + 2 * Line + 3 * Font + 4 * Line +
                        LimitPen + DevicesFull + CalibrationFull + 4 * Tagged;
constexpr int Analyzer = 7 * 4 + Correction + 2 * 4 + 2 * Line + 4 + 2 * Font + 3 * Line + 4 + LimitPen +
                         DevicesOne + CalibrationInput + 3 * Tagged;
constexpr int Scope = 4 + 2 * 4 + Line + Font + 4 * Line + DevicesOne + CalibrationVpp + Tagged;
constexpr int Meter =
    6 * 4 + 2 * 8 + 4 * 4 + 32 + 1 + 4 + DevicesFull + ChannelDifference + CalibrationFull + 20 * 8;
constexpr int Generator = 4 + 8 + 4 + 8 + 4 + 4 + DevicesOne + CalibrationOutput;
constexpr int PlayRec = 255 + DevicesFull;
constexpr int TSCalc = 8 + 64 + 4 + 64 + 4 + 8 + 6 * 4 + Font + 4 + 4 + 12 * 8 + 4 + 8 + 13 * 8;
// The trailing section of a set whose one record has extra fields of `body` bytes: its tag, then
// the entry's tag and index, the body's length and the body.
constexpr int Extras(int body)
{
    return Tagged + Tagged + 4 + body;
}
constexpr int MeterExtras = Extras(4 + 8 + 8 + 4 + 4);
constexpr int GeneratorExtras = Extras(8);
constexpr int PlayerExtras = Extras(4 + 4);
constexpr int TSCalcExtras = Extras(4 + 8 + 4 + 8 + 4 + 4);

struct SizeCase
{
    qint32 kind;
    qint32 subkind;
    int size; // the record, frame included, and its extra fields
    void (*adjust)(SetBlock &) = nullptr;
};

TEST(SetFileLayout, RecordSizePerKindAndSubkind)
{
    const SizeCase cases[] = {
        {1, 1, Frame + Sine + 8 + 4 + 4 + 8},
        {1, 2, Frame + Sine + 4 + 4 + 8 + 4},
        {2, 0, Frame + Impulse},
        {3, 1, Frame + Analyzer + 4 + 16 + 4 + 32 + 16},
        {3, 2, Frame + Analyzer + 4 + 32},
        {3, 7, Frame + Analyzer},
        // An empty raw series carries neither samples nor averages, whatever AverageNumber says.
        {3, 2, Frame + Analyzer + 4 + 32,
         [](SetBlock &b) { std::get<SetAnalyzerBlock>(b).AverageNumber = 5; }},
        {4, 1, Frame + Scope + 18 * 4},
        {4, 2, Frame + Scope + 6 * 4},
        {5, 10, Frame + Meter + MeterExtras},
        {5, 20, Frame + Meter + MeterExtras},
        {5, 40, Frame + Meter + MeterExtras},
        {5, 50, Frame + Meter + 4 + MeterExtras},
        {5, 60, Frame + Meter + 4 + 8 + 4 + 8 + 4 + 4 + MeterExtras},
        {5, 70, Frame + Meter + MeterExtras},
        {6, 10, Frame + Generator + 8 + 8 + 4 + 8 + GeneratorExtras},
        {6, 20, Frame + Generator + 4 + GeneratorExtras},
        {6, 30, Frame + Generator + 8 + 8 + 8 + 4 + 8 + 8 + 4 + 8 + 8 + 8 + 4 + GeneratorExtras},
        {6, 99, Frame + Generator + GeneratorExtras},
        {10, 1, Frame + PlayRec + 8 + 4 + 8 + PlayerExtras},
        {10, 2, Frame + PlayRec + 4 + 4 + 8},
        {50, 0, Frame + TSCalc},
        // Fs off, Qms on: the flag alone, then flag, min and max.
        {50, 0, Frame + TSCalc + 16,
         [](SetBlock &b) { std::get<SetTSCalculatorBlock>(b).limitQms.enabled = 1; }},
        // Parameters of a step that failed keep the failure among the extra fields.
        {50, 0, Frame + TSCalc + TSCalcExtras, [](SetBlock &b) { std::get<SetTSCalculatorBlock>(b).lastResult = 2; }},
        {51, 0, Frame + 64 + 4 + 8 + 4 + Font + 4},
        {52, 0, Frame + 64 + 4 + 16 + 4 + 16 + Font + 4},
        {100, 0, Frame + 4 + 3 * 4 + 2 * 64 + 4 * 4 + 4 * 32 + 4 + 4 * 4 + 3 * 4},
    };
    const qsizetype empty = Encode(SetFile{}).size();
    EXPECT_EQ(empty, 507);
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " subkind " << c.subkind);
        SetFile set;
        SetInstrument r;
        r.subkind = c.subkind;
        r.block = SetBlockOfKind(c.kind);
        if (c.adjust)
            c.adjust(r.block);
        set.instruments.push_back(r);
        const QByteArray bytes = Encode(set);
        EXPECT_EQ(bytes.size() - empty, c.size);
        const SetFile back = Decoded(bytes);
        ASSERT_EQ(back.instruments.size(), 1u);
        EXPECT_EQ(back.instruments[0].Kind(), c.kind);
        EXPECT_EQ(Encode(back), bytes);
    }
}

// The extra fields follow the last record, byte for byte as described; the records before them are
// those of a file without them, which is what a reader of the blocks alone reads, and such a file
// (the layout of every set saved before) is read with the extra fields at their defaults: the meter
// without limits, the generator at its whole dB, the correction file by its fixed field alone.
TEST(SetFileLayout, ExtraFieldsFollowTheLastRecord)
{
    SetInstrument analyzer;
    analyzer.subkind = 1;
    SetAnalyzerBlock a;
    // A Cyrillic name, which the fixed field reads back as question marks.
    const QString whole = QStringLiteral("/home/\u0418\u0432\u0430\u043d/mic.txt");
    a.correction.MicrophoneFRCompensationFileName = QStringLiteral("/home/????" "/mic.txt");
    a.correction.exactFileName = whole;
    analyzer.block = a;
    SetInstrument meter;
    meter.subkind = 20;
    SetMultimeterBlock m;
    m.valueCheck = 1;
    m.lowLimit = 0.19;
    m.highLimit = 0.19556;
    m.logging = 1;
    meter.block = m;
    SetInstrument generator;
    generator.subkind = 10;
    SetGeneratorBlock g;
    g.outputLevelDbfs = -11;
    g.exactOutputLevelDbfs = double(-11.2f);
    generator.block = g;
    SetFile set;
    set.instruments = {analyzer, meter, generator};

    const QByteArray bytes = Encode(set);
    ByteBuilder section;
    section.Tagged("XS", 3);
    const QByteArray utf8 = whole.toUtf8();
    section.Tagged("XI", 0).I32(4 + int(utf8.size())).I32(int(utf8.size())).Raw(utf8);
    section.Tagged("XI", 1).I32(28).I32(1).F64(0.19).F64(0.19556).I32(1).I32(0);
    section.Tagged("XI", 2).I32(8).F64(double(-11.2f));
    ASSERT_GT(bytes.size(), section.Size());
    EXPECT_EQ(bytes.right(section.Size()), section.bytes);
    ExpectSameSet(Decoded(bytes), set);

    const QByteArray records = bytes.left(bytes.size() - section.Size());
    SetFile plain = set;
    std::get<SetAnalyzerBlock>(plain.instruments[0].block).correction.exactFileName.reset();
    std::get<SetMultimeterBlock>(plain.instruments[1].block) = SetMultimeterBlock{};
    std::get<SetGeneratorBlock>(plain.instruments[2].block).exactOutputLevelDbfs.reset();
    EXPECT_EQ(Encode(plain).left(records.size()), records) << "the extra fields change no record";
    const SetFile older = Decoded(records);
    ASSERT_EQ(older.instruments.size(), 3u);
    const SetCorrection &fixed = std::get<SetAnalyzerBlock>(older.instruments[0].block).correction;
    EXPECT_EQ(fixed.MicrophoneFRCompensationFileName, QStringLiteral("/home/????" "/mic.txt"));
    EXPECT_FALSE(fixed.exactFileName.has_value());
    EXPECT_TRUE(std::get<SetMultimeterBlock>(older.instruments[1].block) == SetMultimeterBlock{});
    const auto &wholeDb = std::get<SetGeneratorBlock>(older.instruments[2].block);
    EXPECT_EQ(wholeDb.outputLevelDbfs, -11);
    EXPECT_FALSE(wholeDb.exactOutputLevelDbfs.has_value());
    // Saved again, such a set writes its extra fields: the generator's level is its whole dB.
    const SetFile again = Decoded(Encode(older));
    EXPECT_EQ(std::get<SetGeneratorBlock>(again.instruments[2].block).exactOutputLevelDbfs.value_or(0), -11.0);

    // A name the fixed field holds has no whole copy: such a set is what it always was.
    SetFile ordinary = set;
    SetCorrection &latin = std::get<SetAnalyzerBlock>(ordinary.instruments[0].block).correction;
    latin.MicrophoneFRCompensationFileName = QStringLiteral("/home/Zo\u00eb/mic.txt");
    latin.exactFileName = latin.MicrophoneFRCompensationFileName;
    const SetFile ordinaryBack = Decoded(Encode(ordinary));
    EXPECT_FALSE(std::get<SetAnalyzerBlock>(ordinaryBack.instruments[0].block).correction.exactFileName.has_value());
}

// A swept-sine curve that says something about its own measurement (no measuring jig, part of the
// sweep) keeps it among the extra fields, after the correction file's name, which is then written
// in any case; a curve without such words writes no section, and a body of the earlier layout (the
// whole name alone) reads with none.
TEST(SetFileLayout, SweptSineMeasurementNotesFollowTheCorrectionName)
{
    SetInstrument sine;
    sine.subkind = 1;
    SetSineBlock b;
    b.correction.MicrophoneFRCompensationFileName = QStringLiteral("/data/mic.txt");
    sine.block = b;
    SetFile plain;
    plain.instruments = {sine};
    const QByteArray plainBytes = Encode(plain);

    SetFile noted = plain;
    auto &nb = std::get<SetSineBlock>(noted.instruments[0].block);
    nb.measuredWithoutJig = 1;
    nb.measuredLow = 10.0465;
    nb.measuredHigh = 4340.9;
    const QByteArray bytes = Encode(noted);
    ByteBuilder section;
    section.Tagged("XS", 1);
    const QByteArray name = QByteArrayLiteral("/data/mic.txt");
    section.Tagged("XI", 0).I32(4 + int(name.size()) + 4 + 16).I32(int(name.size())).Raw(name).I32(1);
    section.F64(10.0465).F64(4340.9);
    EXPECT_EQ(bytes.right(section.Size()), section.bytes);
    EXPECT_EQ(bytes.left(bytes.size() - section.Size()), plainBytes) << "a plain curve's set as before";
    ExpectSameSet(Decoded(bytes), noted);

    // The earlier layout: a name the fixed field cannot hold, alone in its body.
    SetFile older = plain;
    SetCorrection &c = std::get<SetSineBlock>(older.instruments[0].block).correction;
    c.MicrophoneFRCompensationFileName = QStringLiteral("/home/????" "/mic.txt");
    c.exactFileName = QStringLiteral("/home/\u0418\u0432\u0430\u043d/mic.txt");
    const SetFile back = Decoded(Encode(older));
    ExpectSameSet(back, older);
    const auto &ob = std::get<SetSineBlock>(back.instruments[0].block);
    EXPECT_EQ(ob.measuredWithoutJig, 0);
    EXPECT_EQ(ob.measuredHigh, 0.0);
    // With notes as well, the whole name still comes back.
    std::get<SetSineBlock>(older.instruments[0].block).measuredWithoutJig = 1;
    ExpectSameSet(Decoded(Encode(older)), older);
}

// A body longer than the fields a reader knows (written by a later version) is passed over after
// them; a shorter one leaves the fields it does not hold at their defaults; an entry that names no
// record read is passed over.
TEST(SetFileLayout, ExtraBodiesOfOtherLengthsAndEntriesForNoRecord)
{
    SetInstrument polarity;
    polarity.block = SetPolarityBlock{};
    ByteBuilder file;
    file.Raw(Encode(SetFile{}));
    PutI32(file.bytes, 507 - 6, 2);
    SetFile one;
    SetInstrument meter;
    meter.subkind = 10;
    meter.block = SetMultimeterBlock{};
    one.instruments = {meter};
    const QByteArray meterRecord = Encode(one).mid(507, Frame + Meter);
    file.Raw(meterRecord);
    one.instruments = {polarity};
    file.Raw(Encode(one).mid(507));

    file.Tagged("XS", 4);
    file.Tagged("XI", 0).I32(28 + 6).I32(1).F64(-2).F64(3).I32(1).I32(1).Raw("later!");
    file.Tagged("XI", 1).I32(4).I32(7); // the polarity record has no extra fields
    file.Tagged("XI", 2).I32(0);        // no record 2
    file.Tagged("XI", -1).I32(2).Raw("??");
    const SetFile back = Decoded(file.bytes);
    ASSERT_EQ(back.instruments.size(), 2u);
    const auto &m = std::get<SetMultimeterBlock>(back.instruments[0].block);
    EXPECT_EQ(m.valueCheck, 1);
    EXPECT_EQ(m.lowLimit, -2);
    EXPECT_EQ(m.highLimit, 3);
    EXPECT_EQ(m.logFileName, 1);
    EXPECT_TRUE(back.instruments[1] == polarity);

    ByteBuilder shorter;
    shorter.Raw(Encode(SetFile{}));
    PutI32(shorter.bytes, 507 - 6, 1);
    shorter.Raw(meterRecord).Tagged("XS", 1).Tagged("XI", 0).I32(14).I32(1).F64(-2).Raw("\x01\x02");
    const SetFile cut = Decoded(shorter.bytes);
    ASSERT_EQ(cut.instruments.size(), 1u);
    const auto &s = std::get<SetMultimeterBlock>(cut.instruments[0].block);
    EXPECT_EQ(s.valueCheck, 1);
    EXPECT_EQ(s.lowLimit, -2);
    EXPECT_EQ(s.highLimit, 0) << "not in the body";
}

// The hand-built file: a locked header with texts at, above and below their widths, an RTA analyzer
// with an overlay, a limit line and raw data, and a polarity instrument.
SetFile GoldenSet()
{
    SetFile set;
    mset &h = set.header;
    h.name = QStringLiteral("Woofer test");
    h.model = QString(64, QLatin1Char('M'));
    h.manufacturer = QString(60, QLatin1Char('m')) + QStringLiteral("abcdefghij");
    h.lotNumber = QStringLiteral("Lot-\u20ac1");
    h.date = QStringLiteral("2024-05-01");
    h.author = QStringLiteral("Zo\u00eb");
    h.company = QStringLiteral("Fonexa \u2713");
    h.saveMemoryData = 1;
    h.notes = QStringLiteral("  abc\r\n");
    h.commandTimeoutMs = 5000;
    h.editorFontName = QStringLiteral("Courier New");
    h.editorFontStyle = mset::fsBold | mset::fsItalic;
    h.editorFontSize = 10;
    h.sequence = QStringList{QStringLiteral("Analyzer1.Start"), QString(), QStringLiteral("Wait 100")};
    h.locked = 1;
    h.lockHash = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

    SetInstrument analyzer;
    analyzer.subkind = 2;
    analyzer.Name = QStringLiteral("Analyzer1");
    analyzer.Title = QStringLiteral("RTA Analyzer");
    analyzer.StartMode = 2;
    analyzer.WindowState = 2;
    analyzer.Width = 640;
    analyzer.Height = 480;
    analyzer.Left = 10;
    analyzer.Top = 20;
    SetAnalyzerBlock a;
    a.FFTSize = 1024;
    a.Averaging = 1;
    a.AverageNumber = 1;
    a.ChannelsMode = 3;
    a.TimeWindow = 2;
    a.FrequencyWeight = 1;
    a.unit = 1;
    a.correction = {QStringLiteral("mic.txt"), 2, 1, 2, 1, {}};
    a.OctaveResolution = 1;
    a.MagnitudeRangeMindB = -100;
    a.MagnitudeRangeMaxdB = 0;
    a.MagnitudeRangeMindBSPL = 20;
    a.MagnitudeRangeMaxdBSPL = 120;
    a.FrameColor = 0x00C8C8C8;
    a.BackgroundColor = 0x00FFFFFF;
    a.xAxisLine = a.yAxisLine = {2, 1, 0x808080};
    a.YAxisDivisionSteps = 1;
    a.xAxisFont = a.yAxisFont = {QStringLiteral("Arial"), 0, 9, 0x808080};
    a.chALine = {0, 1, 0xC08000};
    a.chBLine = {0, 1, 0x0080FF};
    a.cursorLine = {0, 1, 0};
    a.RTABandsStyle = 1;
    a.LimitLineStyle = 1;
    a.LimitLineWidth = 2;
    a.UpperLimitLineColor = 0xFF;
    a.LowerLimitLineColor = 0xFF0000;
    a.LimitSelectionDotColor = 0x00FF00;
    a.device = {3, QStringLiteral("Loopback"), 1, 0};
    a.calibration = {1, -3.5, 0, 0, 12.5, 20};
    SetOverlay overlay;
    overlay.name = QStringLiteral("Ref");
    overlay.trace1 = {1, 0, 0x3539E5, 1};
    overlay.trace2 = {2, 1, 0x6179FF, 0};
    overlay.points = {{100, -20, -21}, {200, -22, -23}};
    a.overlays = {overlay};
    a.limits = {SetLimit{1, {{1000, -3}, {2000, -6}}}};
    a.rawLastIndex = 3;
    a.rawSamples = {1, -2, 65536, -65538};
    analyzer.block = a;

    SetInstrument polarity;
    polarity.Name = QStringLiteral("Polarity1");
    polarity.Title = QStringLiteral("Polarity1");
    polarity.Width = 300;
    polarity.Height = 200;
    SetPolarityBlock p;
    p.sourceName = QStringLiteral("Impulse1");
    p.method = 1;
    p.MaxLevelThreshold = 50;
    p.polarityCheck = 1;
    p.font = {QStringLiteral("Tahoma"), 1, 24, 0x00008000};
    p.BackgroundColor = TColor(0xFF00000Fu);
    polarity.block = p;

    set.instruments = {analyzer, polarity};
    return set;
}

QByteArray GoldenBytes()
{
    ByteBuilder b;
    b.Raw(QByteArray("IXO IXM\0", 8)).I32(1000);
    b.Text("Woofer test", 64).Text(QByteArray(64, 'M'), 64).Text(QByteArray(60, 'm') + "abcd", 64);
    b.Text("", 32)
        .Text("Lot-\x80"
              "1",
              32)
        .Text("2024-05-01", 10)
        .Text("Zo\xEB", 64)
        .Text("Fonexa ?", 64);
    b.I32(1).I32(3).Raw("abc");
    b.I32(5000).I32(0).Text("Courier New", 32).U8(3).I32(10);
    b.I32(3).I32(15).Raw("Analyzer1.Start").I32(0).I32(8).Raw("Wait 100");
    b.I32(1).Text("0123456789ABCDEF0123456789ABCDEF", 32);
    b.Tagged("IC", 2);

    b.Tagged("IT", 3).Tagged("IS", 2).Text("Analyzer1", 64).Text("RTA Analyzer", 64);
    b.I32(2).I32(2).I32(640).I32(480).I32(10).I32(20);
    b.I32(1024).I32(1).I32(1).I32(3).I32(2).I32(1).I32(1);
    b.Text("mic.txt", 128).I32(2).I32(1).I32(2).I32(1);
    b.I32(1).F64(-100).F64(0).F64(20).F64(120);
    b.I32(0x00C8C8C8).I32(0x00FFFFFF).Line(2, 1, 0x808080).Line(2, 1, 0x808080).I32(1);
    b.Font("Arial", 0, 9, 0x808080).Font("Arial", 0, 9, 0x808080);
    b.Line(0, 1, 0xC08000).Line(0, 1, 0x0080FF).Line(0, 1, 0).I32(1);
    b.U8(1).I32(2).I32(0xFF).I32(0xFF0000).I32(0x00FF00);
    b.I32(3).Text("Loopback", 32).I32(1).I32(0);
    b.I32(1).F64(-3.5).I32(0).F64(0).F64(12.5).F64(20);
    b.Tagged("MC", 1).Text("Ref", 64).Tagged("DS", 1);
    b.I32(1).U8(0).I32(0x3539E5).I32(2).U8(1).I32(0x6179FF).U8(1).U8(0);
    b.F32(100).F32(-20).F32(-21).F32(200).F32(-22).F32(-23);
    b.Tagged("LC", 1).Tagged("DS", 1).I32(1).F32(1000).F32(-3).F32(2000).F32(-6);
    b.Tagged("DS", 3).I32(1).I32(-2).I32(65536).I32(-65538);

    b.Tagged("IT", 51).Tagged("IS", 0).Text("Polarity1", 64).Text("Polarity1", 64);
    b.I32(0).I32(0).I32(300).I32(200).I32(0).I32(0);
    b.Text("Impulse1", 64).I32(1).F64(50).I32(1).Font("Tahoma", 1, 24, 0x00008000).I32(qint32(0xFF00000Fu));
    return b.bytes;
}

QString DataFile(const char *name)
{
    return QStringLiteral(IXO_TEST_DATA_DIR "/") + QLatin1String(name);
}

TEST(SetFileLayout, GoldenBytes)
{
    const QByteArray expected = GoldenBytes();
    EXPECT_EQ(Encode(GoldenSet()), expected);

    QFile stored(DataFile("golden.ixm"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), expected);

    const SetFile back = Decoded(expected);
    EXPECT_EQ(back.header.manufacturer, QString(60, QLatin1Char('m')) + QStringLiteral("abcd"));
    EXPECT_EQ(back.header.company, QStringLiteral("Fonexa ?"));
    EXPECT_EQ(back.header.lotNumber, QStringLiteral("Lot-\u20ac1"));
    EXPECT_EQ(back.header.notes, QStringLiteral("abc"));
    EXPECT_EQ(back.header.lockHash, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_TRUE(back.header.fileName.isEmpty());
    EXPECT_FALSE(back.header.isOpen);
    ASSERT_EQ(back.instruments.size(), 2u);
    EXPECT_TRUE(back.instruments[0] == GoldenSet().instruments[0]);
    EXPECT_TRUE(back.instruments[1] == GoldenSet().instruments[1]);
}

TEST(SetFileLayout, EveryKindSurvivesEncodeDecodeEncode)
{
    const SetFile set = RichSet(4);
    const QByteArray bytes = Encode(set);
    const SetFile back = Decoded(bytes);
    ExpectSameSet(back, set);
    EXPECT_EQ(Encode(back), bytes);
    // Every field was given a value of its own, so a field lost on the way would show above; the
    // analyzer's averages are stored because the filler made AverageNumber above 1.
    const auto &analyzer = std::get<SetAnalyzerBlock>(back.instruments[3].block);
    EXPECT_EQ(analyzer.averageA.size(), std::size_t(analyzer.FFTSize) + 1);
}

TEST(SetFileLayout, OverlaysAreWrittenOnlyWhenMemoryDataIsSaved)
{
    SetFile set = GoldenSet();
    for (qint32 save : {0, 2}) {
        set.header.saveMemoryData = save;
        const SetFile back = Decoded(Encode(set));
        EXPECT_TRUE(std::get<SetAnalyzerBlock>(back.instruments[0].block).overlays.empty());
        EXPECT_EQ(std::get<SetAnalyzerBlock>(back.instruments[0].block).limits.size(), 1u);
    }
    // A file that says 0 but carries entries is read with them.
    QByteArray bytes = GoldenBytes();
    PutI32(bytes, 406, 0);
    const SetFile back = Decoded(bytes);
    EXPECT_EQ(back.header.saveMemoryData, 0);
    EXPECT_EQ(std::get<SetAnalyzerBlock>(back.instruments[0].block).overlays.size(), 1u);
}

TEST(SetFileLayout, ArraysAreWrittenWithExactlyTheirCount)
{
    SetFile set;
    SetInstrument scope;
    scope.subkind = 1;
    SetOscilloscopeBlock s;
    s.rawLastIndex = 3;
    s.rawSamples = {7, 8}; // two entries short of p + 1
    scope.block = s;
    SetInstrument sine;
    sine.subkind = 2;
    SetSineBlock n;
    n.spectrumCount = 0; // no values, whatever the arrays hold
    n.spectrumReA = {1, 2, 3};
    n.limits = {SetLimit{2, {}}}; // a line without points is stored as one point
    sine.block = n;
    set.instruments = {scope, sine};

    const SetFile back = Decoded(Encode(set));
    EXPECT_EQ(std::get<SetOscilloscopeBlock>(back.instruments[0].block).rawSamples,
              (std::vector<qint32>{7, 8, 0, 0}));
    const auto &sineBack = std::get<SetSineBlock>(back.instruments[1].block);
    EXPECT_TRUE(sineBack.spectrumReA.empty());
    ASSERT_EQ(sineBack.limits.size(), 1u);
    EXPECT_EQ(sineBack.limits[0].points, (std::vector<SetLimitPoint>{{0, 0}}));
    EXPECT_EQ(sineBack.limits[0].id, 2);
}

TEST(SetFileLayout, DuplicatedFieldsCarryOneValue)
{
    SetFile set;
    SetInstrument sine;
    sine.subkind = 2;
    SetSineBlock n;
    n.stimulusSource = 1;
    sine.block = n;
    SetInstrument calc;
    SetTSCalculatorBlock t;
    t.f1 = 42.5;
    calc.block = t;
    set.instruments = {sine, calc};
    const QByteArray bytes = Encode(set);
    // Sine: rows 3 and 6b; the second lies after rows 4 and 5.
    const qsizetype sine0 = 507 + Frame;
    ByteBuilder expected;
    expected.F64(0).F64(0).I32(1).I32(0).I32(0).I32(1);
    EXPECT_EQ(bytes.mid(sine0, 32), expected.bytes);
    // Thiele/Small: f1 in two consecutive slots after Fs, the full resonance, Zmin and Zmax.
    const qsizetype calc0 = bytes.indexOf(QByteArray("IT\x32\0\0\0", 6)) + Frame;
    const qsizetype f1 = calc0 + TSCalc - (12 * 8 + 4 + 8 + 13 * 8) + 4 * 8;
    ByteBuilder twice;
    twice.F64(42.5).F64(42.5).F64(0);
    EXPECT_EQ(bytes.mid(f1, 24), twice.bytes);
}

TEST(SetFileLayout, ReaderTakesTextsUpToTheirFirstNul)
{
    const QByteArray golden = GoldenBytes();
    // notes "abc" at 414, the first sequence line at 414 + 3 + 45 + 4 + 4.
    const qsizetype notes = 414;
    const qsizetype line1 = notes + 3 + 4 + 4 + 32 + 1 + 4 + 4 + 4;
    ASSERT_EQ(golden.mid(line1, 8), QByteArray("Analyzer"));
    QByteArray bytes = golden;
    bytes[notes + 1] = '\0';
    bytes[line1 + 8] = '\0';
    PutI32(bytes, 8, 999); // the version is not checked
    const SetFile back = Decoded(bytes);
    EXPECT_EQ(back.header.notes, QStringLiteral("a"));
    EXPECT_EQ(back.header.sequence.value(0), QStringLiteral("Analyzer"));
    EXPECT_EQ(back.header.sequence.value(2), QStringLiteral("Wait 100"));

    // Unlocked: the hash field is ignored even when it holds text.
    const qsizetype locked = line1 + 15 + 4 + 4 + 8;
    PutI32(bytes, locked, 0);
    const SetFile unlocked = Decoded(bytes);
    EXPECT_EQ(unlocked.header.locked, 0);
    EXPECT_TRUE(unlocked.header.lockHash.isEmpty());
    SetFile set = GoldenSet();
    set.header.locked = 0;
    EXPECT_EQ(Encode(set).mid(locked + 4, 32), QByteArray(32, '\0'));
}

} // namespace
