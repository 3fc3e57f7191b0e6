// Measurement sets through real instrument windows: every kind's fields into its window and back,
// save, close, open and save again, files the reader refuses, and what starts after a set is read.
#include "Instrumenttesthelpers.h"
#include "test_setfilehelpers.h"

#include "app/Instrumentfactory.h"
#include "app/Instrumentrecords.h"
#include "app/Loadmeasurementset.h"
#include "app/Savemeasurementset.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "platform/Wavedevice.h"
#include "settings/Config.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// Gives an empty array both for an empty file and for one that can't be opened, so a caller that
// compares two results must first check that one of them holds something.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Asks the wave API for the name at run time, so the tests work with whatever device 0 is on the
// machine. An ID the API refuses gives an empty name.
QString InputDeviceName(UINT id)
{
    WAVEINCAPS caps;
    return waveInGetDevCaps(id, &caps) == MMSYSERR_NOERROR ? QString::fromLatin1(caps.szPname) : QString();
}

QString OutputDeviceName(UINT id)
{
    WAVEOUTCAPS caps;
    return waveOutGetDevCaps(id, &caps) == MMSYSERR_NOERROR ? QString::fromLatin1(caps.szPname) : QString();
}

// Writes ID and name as a pair, so that both point at device 0. The two halves are tested
// separately because a block may have only a recording side, only a playback side, or both; a side
// whose name field doesn't exist is dropped at compile time.
template <class D> void UseFirstDevices(D &d)
{
    if constexpr (requires { d.RecordDeviceName; }) {
        d.RecordDeviceID = 0;
        d.RecordDeviceName = InputDeviceName(0);
    }
    if constexpr (requires { d.PlaybackDeviceName; }) {
        d.PlaybackDeviceID = 0;
        d.PlaybackDeviceName = OutputDeviceName(0);
    }
}

// Every kind with every field set, limited to what a window can hold: valid and unique names, real
// devices (an instrument falls back to another device when its own is missing), a placement on the
// screen, nothing that starts (no Immediate mode, no request server), and data blocks the instruments
// accept.
SetFile WindowSet()
{
    SetFile set = RichSet(3);
    for (std::size_t i = 0; i < set.instruments.size(); ++i) {
        // A reference, not a copy: the edits below must land in the set that is returned.
        SetInstrument &r = set.instruments[i];
        const qint32 kind = r.Kind();
        const int n = int(i);
        r.Name = kind == 100 ? QStringLiteral("OperatorPanel") : QStringLiteral("Window%1").arg(n);
        // Start mode 2 makes an analyzer start as soon as its set is loaded, so kinds other than 1
        // and 2 get only 0 or 1, alternating with the index.
        r.StartMode = kind == 1 || kind == 2 ? 2 : n % 2; // 2 is Linked there: nothing starts
        r.WindowState = 0;
        // Size and position grow with the index, so two windows that changed places would show.
        // Record 0 gets 320 x 220 at 0, 0, which the round trip test checks literally.
        r.Width = 320 + 10 * n;
        r.Height = 220 + 5 * n;
        r.Left = 4 * n;
        r.Top = 3 * n;
        // The lambda is compiled once for each block type. Tests for a member reach every block
        // that has it, tests on B only the named type, so a new block type with devices or
        // overlays is covered without a change here.
        std::visit(
            [&](auto &b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (requires { b.devices; })
                    UseFirstDevices(b.devices);
                if constexpr (requires { b.device; })
                    UseFirstDevices(b.device);
                // The two visibility flags get opposite values, so a load or save that mixes up
                // the traces is noticed.
                if constexpr (requires { b.overlays; }) {
                    for (SetOverlay &o : b.overlays) {
                        o.trace1.visible = 1;
                        o.trace2.visible = 0;
                    }
                }
                if constexpr (std::is_same_v<B, SetMultimeterBlock>)
                    b.phaseScale = r.subkind == 50 ? 1 : 0; // an index the phase meter keeps

                if constexpr (std::is_same_v<B, SetImpulseBlock>)
                    b.impulseDelay = 2.5;
                // The output and input levels are the devices' mixer levels, shared by every
                // window on a device and whole numbers.
                if constexpr (std::is_same_v<B, SetGeneratorBlock> || std::is_same_v<B, SetPlayRecBlock>)
                    b.outputLevel = r.subkind == 2 ? 0 : 40000;
                // Together with the line above, a play/record block carries just one level that
                // isn't zero: subkind 2 has input 30000 and output 0, the others have output 40000
                // and input 0.
                if constexpr (std::is_same_v<B, SetPlayRecBlock>)
                    b.inputLevel = r.subkind == 2 ? 30000 : 0;
                // The generator keeps one level: the whole dB is the exact one rounded.
                if constexpr (std::is_same_v<B, SetGeneratorBlock>)
                    b.exactOutputLevelDbfs = b.outputLevelDbfs + 0.25;
                // A window gives its file names back whole beside their fixed fields.
                if constexpr (requires { b.correction; })
                    b.correction.exactFileName = b.correction.MicrophoneFRCompensationFileName;
                if constexpr (std::is_same_v<B, SetPlayRecBlock>)
                    b.exactFileName = b.fileName;
                if constexpr (std::is_same_v<B, SetOperatorPanelBlock>)
                    b.tcpIpServer = 0;
                if constexpr (std::is_same_v<B, SetAnalyzerBlock>) {
                    // A whole block of A, B pairs and its average (a power: positive, 0 above N / 2).
                    b.rawLastIndex = r.subkind == 0 ? 0 : 2 * b.FFTSize - 1;
                    // rawLastIndex is an index, not a count, so the size is one more: an FFTSize
                    // of 1024 gives last index 2047 and 2048 values, which are 1024 pairs. A last
                    // index of 0 stands for no samples, not for one.
                    b.rawSamples.assign(std::size_t(b.rawLastIndex > 0 ? b.rawLastIndex + 1 : 0), 0);
                    // A repeatable pattern between -10000 and 9999 that starts -10000, -2081,
                    // 5838. Neighbours differ widely, so a shifted or swapped sample doesn't pass
                    // unnoticed.
                    for (std::size_t s = 0; s < b.rawSamples.size(); ++s)
                        b.rawSamples[s] = qint32((s * 7919) % 20000) - 10000;
                    // Emptied first, because the averages already in the block may not fit the
                    // sample count just chosen. They stay empty without raw samples or with an
                    // AverageNumber of 1 or less.
                    b.averageA.clear();
                    b.averageB.clear();
                    if (b.rawLastIndex > 0 && b.AverageNumber > 1) {
                        // Space for FFTSize + 1 values, though only the lower half is filled
                        // below. With an FFTSize of 1024 that is 1025 values, of which 0 to 512
                        // are set and 513 to 1024 stay zero.
                        b.averageA.assign(std::size_t(b.FFTSize) + 1, 0.0f);
                        b.averageB.assign(std::size_t(b.FFTSize) + 1, 0.0f);
                        // The bound is inclusive: bin N / 2 holds a value too. B is one above A in
                        // each bin, so swapped channels differ everywhere in this range.
                        for (int m = 0; m <= b.FFTSize / 2; ++m) {
                            b.averageA[std::size_t(m)] = 1.0f + float(m);
                            b.averageB[std::size_t(m)] = 2.0f + float(m);
                        }
                    }
                }
            },
            r.block);
    }
    return set;
}

// The calibration an instrument shows after a load is the registry's for its devices, not the file's.
SetFile WithoutCalibration(SetFile set)
{
    // The set came in by value, so the caller's own is untouched. Both sides of a comparison must
    // go through here, or the cleared fields would differ from the ones left alone.
    for (SetInstrument &r : set.instruments) {
        std::visit(
            [](auto &b) {
                if constexpr (requires { b.calibration; })
                    b.calibration = {};
                if constexpr (requires { b.channelDifference; })
                    b.channelDifference = {};
            },
            r.block);
    }
    return set;
}

class SetFileRoundTrip : public FrameTest
{
  protected:
    // The windows close the way the program closes them before the frame goes.
    void TearDown() override
    {
        // Must come before the base class's TearDown, which ends the frame these windows live in.
        // It also runs after tests that have closed their set themselves.
        frame->CloseMeasurementSet();
        FrameTest::TearDown();
    }
    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Asks the frame anew at each call, so a list kept from an earlier call is a snapshot that can
    // be compared with the present windows.
    QList<TBaseIxoInstrumentForm *> Windows() const { return frame->InstrumentWindows(); }
};

// Two checks in turn: the fields gathered from the windows must equal the source, then a save,
// close, load and save must give identical bytes. The first finds fields that a window loses, the
// second anything that changes on the way through the file.
TEST_F(SetFileRoundTrip, EveryKindComesBackAsItWasAndSavesIntoTheSameBytes)
{
    const SetFile source = WindowSet();
    ASSERT_EQ(OpenDecodedSet(*frame, source, Path("source.ixm")), 0);
    ASSERT_EQ(Windows().size(), qsizetype(source.instruments.size()));

    // Every stored field has its place in the window: what the windows give back is what went in.
    ExpectSameSet(WithoutCalibration(GatherSetFile(*frame)), WithoutCalibration(source));
    // Saved without an extension on purpose: the next line expects ".ixm" to be added. The second
    // save below passes the full name and must not get it twice.
    ASSERT_TRUE(SaveMeasurementSet(*frame, Path("first")));
    EXPECT_EQ(frame->Mset.fileName, Path("first.ixm"));
    EXPECT_FALSE(frame->Mset.modified);
    const QByteArray first = FileBytes(Path("first.ixm"));
    // Without this, two failed reads would both be empty and the byte comparison at the end would
    // pass.
    ASSERT_FALSE(first.isEmpty());

    frame->CloseMeasurementSet();
    ASSERT_TRUE(Windows().isEmpty());
    // Set by hand so that the check after the load proves that loading clears the flag, not that
    // it was clear already.
    frame->Mset.modified = true;

    ASSERT_EQ(LoadMeasurementSet(*frame, Path("first.ixm")), 0);
    EXPECT_TRUE(frame->Mset.isOpen);
    EXPECT_FALSE(frame->Mset.modified);
    EXPECT_EQ(frame->Mset.fileName, Path("first.ixm"));
    ASSERT_EQ(Windows().size(), qsizetype(source.instruments.size()));
    // The last record is on top, as the window that was on top when it was saved.
    EXPECT_EQ(frame->ActiveInstrument()->Name(), source.instruments.back().Name);
    const TBaseIxoInstrumentForm *sine = Windows().first();
    EXPECT_EQ(sine->windowTitle(), sine->Name() + QStringLiteral(" - ") + sine->Title);
    // The position belongs to the subwindow around the form, hence parentWidget(). The numbers are
    // those WindowSet gives record 0.
    EXPECT_EQ(sine->parentWidget()->geometry(), QRect(0, 0, 320, 220));
    EXPECT_EQ(sine->limitMode, 1) << "limit lines are shown after a load";

    ASSERT_TRUE(SaveMeasurementSet(*frame, Path("second.ixm")));
    EXPECT_EQ(FileBytes(Path("second.ixm")), first);
}

TEST_F(SetFileRoundTrip, CalibrationComesFromTheRegistryForTheDevicesInUse)
{
    const QString section = QStringLiteral("Calibrations\\Input\\") + InputDeviceName(0);
    // Stored before the set is opened, and different from what the file will say: status 1 and
    // -3.5 here against 0 and 7 there, so the checks tell which source won.
    Config().WriteInteger(section, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    Config().WriteFloat(section, QStringLiteral("ChannelALevelCalibrationValue"), -3.5);
    SetFile set = WindowSet();
    // Relies on record 3 being the analyzer; std::get throws for any other block type.
    // Windows().at(3) below relies on the same order.
    auto &analyzer = std::get<SetAnalyzerBlock>(set.instruments[3].block);
    analyzer.calibration.ChannelALevelCalibrationStatus = 0;
    analyzer.calibration.ChannelALevelCalibrationValue = 7;
    ASSERT_EQ(OpenDecodedSet(*frame, set, Path("cal.ixm")), 0);
    const TBaseIxoInstrumentForm *form = Windows().at(3);
    ASSERT_EQ(form->kind, 3);
    EXPECT_EQ(form->calibration.ChannelALevelCalibrationStatus, 1);
    EXPECT_EQ(form->calibration.ChannelALevelCalibrationValue, -3.5);
}

TEST_F(SetFileRoundTrip, OverlaysAreSavedOnlyWhenTheSetSaysSo)
{
    SetFile source = WindowSet();
    // The flag governs what is gathered for saving, not what is loaded: the windows must still
    // show two overlays each, while the set gathered from them must have none.
    source.header.saveMemoryData = 0;
    ASSERT_EQ(OpenDecodedSet(*frame, source, Path("source.ixm")), 0);
    for (TBaseIxoInstrumentForm *form : Windows()) {
        if (form->kind <= 3) {
            EXPECT_EQ(form->MemoryCount(), 2) << "a set file's overlays are read whatever it says";
        }
    }
    for (const SetInstrument &r : GatherSetFile(*frame).instruments) {
        std::visit(
            [](const auto &b) {
                // Blocks without overlays are passed over. The limit lines must still be there,
                // which shows that the flag drops the overlays alone.
                if constexpr (requires { b.overlays; }) {
                    EXPECT_TRUE(b.overlays.empty());
                    EXPECT_EQ(b.limits.size(), 2u);
                }
            },
            r.block);
    }
}

// Builds a small valid set of two analyzers in the order of the names; the block's type decides
// the kind. Both windows are 300 x 200, and callers change single fields to get the case they
// need.
SetFile TwoWindows(const char *first, const char *second)
{
    SetFile set;
    set.header.name = QStringLiteral("Small");
    for (const char *name : {first, second}) {
        SetInstrument r;
        r.subkind = 1;
        r.Name = QString::fromLatin1(name);
        r.Width = 300;
        r.Height = 200;
        r.block = SetAnalyzerBlock{};
        set.instruments.push_back(r);
    }
    return set;
}

TEST_F(SetFileRoundTrip, RefusedFilesChangeNothing)
{
    ASSERT_EQ(OpenDecodedSet(*frame, TwoWindows("Left", "Right"), Path("open.ixm")), 0);
    // Name and flag are moved away from what the open file gave ("Small", unmodified), so a
    // refused load that reset either of them would show.
    frame->Mset.name = QStringLiteral("Work");
    frame->Mset.modified = true;
    // The list holds pointers, so comparing it later proves that the very same windows are still
    // there, not new ones with the same names.
    const QList<TBaseIxoInstrumentForm *> before = Windows();

    const QByteArray good = Encode(TwoWindows("A1", "B1"));
    SetFile badResolution;
    SetInstrument sine;
    sine.subkind = 1;
    sine.Name = QStringLiteral("Sine1");
    SetSineBlock block;
    // The file is encoded properly and only this value is unacceptable, so the refusal must come
    // from checking the value, not from a damaged layout.
    block.SweepMeasurementResolution = 4;
    sine.block = block;
    badResolution.instruments.push_back(sine);
    QByteArray badTag = good;
    // Two bytes replaced by two: length and all later offsets stay the same, and only the tag is
    // wrong.
    badTag.replace(badTag.indexOf("IC"), 2, "IX");

    // Each entry breaks one thing. "wrong magic" puts seven characters and a zero in place of the
    // first 8 bytes and keeps the rest; "Twin" and "twin" clash because names are compared without
    // regard to case.
    const std::pair<const char *, QByteArray> files[] = {
        {"empty", QByteArray()},
        {"not a set", QByteArray("hello, this is no set file at all")},
        {"wrong magic", QByteArray("IXO IXN").append('\0') + good.mid(8)},
        {"cut short", good.left(good.size() / 2)},
        {"tag mismatch", badTag},
        {"resolution outside its table", Encode(badResolution)},
        {"one name twice", Encode(TwoWindows("Twin", "twin"))},
        {"invalid name", Encode(TwoWindows("1st", "Second"))},
        {"a name the frame uses", Encode(TwoWindows("A1", "actNew"))},
    };
    for (const auto &[what, bytes] : files) {
        const QString path = WriteFile(QStringLiteral("bad.ixm"), bytes);
        EXPECT_EQ(LoadMeasurementSet(*frame, path), 1) << what;
        EXPECT_EQ(Windows(), before) << what;
        EXPECT_EQ(frame->Mset.name, QStringLiteral("Work")) << what;
        EXPECT_TRUE(frame->Mset.modified && frame->Mset.isOpen) << what;
        EXPECT_EQ(frame->Mset.fileName, Path("open.ixm")) << what;
    }
    // A file that doesn't exist gets the same result, 1, as one with bad contents, and leaves the
    // windows alone as well.
    EXPECT_EQ(LoadMeasurementSet(*frame, Path("missing.ixm")), 1);
    EXPECT_EQ(Windows(), before);

    // The names of the windows that the load replaces may come back.
    EXPECT_EQ(LoadMeasurementSet(*frame,
                                 WriteFile(QStringLiteral("same.ixm"), Encode(TwoWindows("right", "Left")))),
              0);
    // Two, not four: the loaded windows took the place of the old ones, although "right" and
    // "Left" match names that were in use when the load began.
    EXPECT_EQ(Windows().size(), 2);
}

TEST_F(SetFileRoundTrip, TheRecordPlacesItsWindow)
{
    // Stored state 2 is maximised. If it won over the record, the window "Normal" would open
    // maximised and the checks on it would fail.
    Config().WriteInteger(QStringLiteral("Analyzer"), QStringLiteral("LastState"), 2); // the class's own
    SetFile set = TwoWindows("Normal", "Maximized");
    set.instruments[0].Left = 30;
    set.instruments[0].Top = 40;
    // 0x102 has the low byte 2, so the window opens maximised; gathered again below, the state is
    // plain 2 without the upper byte.
    set.instruments[1].WindowState = 0x102; // only the low byte counts
    ASSERT_EQ(OpenDecodedSet(*frame, set, Path("placed.ixm")), 0);
    const QWidget *normal = Windows().at(0)->parentWidget();
    EXPECT_FALSE(normal->isMaximized());
    EXPECT_EQ(normal->geometry(), QRect(30, 40, 300, 200));
    EXPECT_TRUE(Windows().at(1)->parentWidget()->isMaximized());
    const SetFile back = GatherSetFile(*frame);
    EXPECT_EQ(back.instruments[0].WindowState, 0);
    EXPECT_EQ(back.instruments[1].WindowState, 2);
}

// A window minimised or maximised when the set is saved comes back so, and a restore puts it where it
// stood before, at its own size: not at its icon's or the workspace's.
TEST_F(SetFileRoundTrip, AMinimisedOrMaximisedWindowIsRestoredToItsOwnPlace)
{
    // The size must match the 300 x 200 that TwoWindows gives; only the position is copied into
    // the record.
    const QRect own(30, 40, 300, 200);
    for (const qint32 state : {1, 2}) {
        SCOPED_TRACE(state);
        SetFile set = TwoWindows("Placed", "Other");
        set.instruments[0].Left = own.x();
        set.instruments[0].Top = own.y();
        ASSERT_EQ(OpenDecodedSet(*frame, set, Path("open.ixm")), 0);
        QWidget *window = Windows().at(0)->parentWidget();
        ASSERT_EQ(window->geometry(), own);
        if (state == 1)
            window->showMinimized();
        else
            window->showMaximized();
        // Makes sure the window really left its place. Otherwise the last geometry check could
        // pass without the normal position ever having been stored.
        ASSERT_NE(window->geometry(), own);
        ASSERT_TRUE(SaveMeasurementSet(*frame, Path("placed.ixm")));
        frame->CloseMeasurementSet();

        ASSERT_EQ(LoadMeasurementSet(*frame, Path("placed.ixm")), 0);
        // Looked up by name, so the test doesn't depend on the order in which the saved records
        // come back.
        TBaseIxoInstrumentForm *placed = nullptr;
        for (TBaseIxoInstrumentForm *form : Windows())
            if (form->Name() == QStringLiteral("Placed"))
                placed = form;
        ASSERT_NE(placed, nullptr);
        window = placed->parentWidget();
        EXPECT_EQ(window->isMinimized(), state == 1);
        EXPECT_EQ(window->isMaximized(), state == 2);
        // Only the restore shows which normal geometry travelled with the file; until then the
        // window has its minimised or maximised one.
        window->showNormal();
        EXPECT_EQ(window->geometry(), own);
        frame->CloseMeasurementSet();
    }
}

// An analyzer that notes how many windows exist when it is started.
class StartProbe : public Probe<TAnalyzerForm>
{
  public:
    using Probe::Probe;
    // Counts after the base class has handled the start. The owner must be the main frame: the
    // cast result is used without a null check.
    void Start(QObject *sender) override
    {
        Probe::Start(sender);
        windowsAtStart = qobject_cast<TIxoForm *>(Owner())->InstrumentWindows().size();
    }
    // -1 marks a probe that was never started, as distinct from a start with no windows.
    qsizetype windowsAtStart = -1;
};

TEST_F(SetFileRoundTrip, ImmediateInstrumentsStartOnceTheWholeSetIsIn)
{
    SetFile set = TwoWindows("Immediate", "Normal");
    // The first record is the one to start. Started as soon as it was made, it would count one
    // window; 3 proves that the start waits for the whole set.
    set.instruments[0].StartMode = 2;
    SetInstrument linked;
    linked.subkind = 1;
    linked.Name = QStringLiteral("Linked");
    linked.StartMode = 2;
    linked.block = SetSineBlock{};
    set.instruments.push_back(linked);

    std::vector<StartProbe *> analyzers;
    std::vector<Probe<TSineMeasureForm> *> sines;
    // Stands in for the usual constructor function so that the test can keep typed pointers to the
    // windows. The loader gets the same pointers back and uses them as its instruments.
    const InstrumentConstructor make = [&](QWidget *, TBaseIxoForm *, int kind, int subkind,
                                           const QString &name, mset *) -> TBaseIxoInstrumentForm * {
        if (kind == 3)
            return analyzers.emplace_back(new StartProbe(*frame, kind, subkind, name));
        return sines.emplace_back(new Probe<TSineMeasureForm>(*frame, kind, subkind, name));
    };
    ASSERT_EQ(OpenDecodedSet(*frame, set, Path("probe.ixm"), make), 0);
    ASSERT_EQ(analyzers.size(), 2u);
    EXPECT_EQ(analyzers[0]->starts, 1);
    EXPECT_EQ(analyzers[0]->windowsAtStart, 3);
    EXPECT_EQ(analyzers[1]->starts, 0) << "start mode 0";
    EXPECT_EQ(sines[0]->starts, 0) << "start mode 2 of a swept-sine measurement is Linked";
    EXPECT_FALSE(frame->Mset.modified);
}

TEST_F(SetFileRoundTrip, AWindowThatCannotBeMadeLeavesNoSet)
{
    int made = 0;
    const InstrumentConstructor failSecond = [&](QWidget *owner, TBaseIxoForm *window, int kind, int subkind,
                                                 const QString &name, mset *set) -> TBaseIxoInstrumentForm * {
        // Fails on the second call, when one window already exists. The load must catch the
        // exception, return 1 and remove that first window too.
        if (++made == 2)
            throw std::runtime_error("no resources");
        return ConstructInstrument(owner, window, kind, subkind, name, set);
    };
    EXPECT_EQ(OpenDecodedSet(*frame, TwoWindows("A1", "B1"), Path("x.ixm"), failSecond), 1);
    EXPECT_TRUE(Windows().isEmpty());
    EXPECT_FALSE(frame->Mset.isOpen);
}

TEST_F(SetFileRoundTrip, ASetFileOffersItsSpectraAsProcessingOperands)
{
    SetFile set;
    set.header.name = QStringLiteral("Reference");
    for (const char *name : {"Imp1", "Imp2"}) {
        SetInstrument r;
        r.Name = QString::fromLatin1(name);
        SetImpulseBlock b;
        // A length of 2 goes with spectra of 3 values, 0 to 2 inclusive; the operand read back
        // reports binCount 2 and all three values.
        b.impulseLength = 2;
        b.impulseResponse = {1, 2, 3};
        b.spectrumImA = {0.5f, 1.5f, 2.5f};
        b.spectrumReA = {4, 5, 6};
        r.block = b;
        set.instruments.push_back(r);
    }
    SetInstrument sine;
    sine.subkind = 2;
    sine.Name = QStringLiteral("Sine1");
    sine.block = SetSineBlock{};
    set.instruments.push_back(sine);
    const QString path = WriteFile(QStringLiteral("ref.ixm"), Encode(set));

    // The arguments after the path select kind and subkind: 2, 0 finds both impulse records and
    // leaves out the sine one.
    const auto impulses = ReadOperandSpectra(path, 2, 0);
    ASSERT_TRUE(impulses.has_value());
    ASSERT_EQ(impulses->size(), 2u);
    EXPECT_EQ((*impulses)[1].setName, QStringLiteral("Reference"));
    EXPECT_EQ((*impulses)[1].instrumentName, QStringLiteral("Imp2"));
    EXPECT_EQ((*impulses)[1].binCount, 2);
    EXPECT_EQ((*impulses)[1].imaginaryA, (std::vector<float>{0.5f, 1.5f, 2.5f}));
    EXPECT_EQ((*impulses)[1].realA, (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(ReadOperandSpectra(path, 1, 2)->size(), 1u);
    // A readable set without a matching record gives an empty list, whereas a file that is no set
    // gives no value at all. Callers have to tell the two apart before they dereference the
    // result.
    EXPECT_TRUE(ReadOperandSpectra(path, 1, 1)->empty());
    EXPECT_FALSE(ReadOperandSpectra(WriteFile(QStringLiteral("no.ixm"), "nothing"), 2, 0).has_value());
}

} // namespace
