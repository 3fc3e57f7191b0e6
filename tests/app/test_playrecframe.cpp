// The player and recorder through the main frame on the loopback: a file played and recorded back
// sample for sample, seeking and loops, and every way a recording is stored, none of them losing it.
#include "Livetesthelpers.h"
#include "Smallfilesystem.h"
#include "audio/Capturethread.h"
#include "audio/Playerthread.h"
#include "audio/Siggenthread.h"
#include "dsp/Wavfile.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Meterbars.h"
#include "instruments/Recordingsave.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/playrec/Playrec_frm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

// Frame n of the numbered file: A = n % 30000 + 1, B = -(n / 30000) - 1; never silent.
qint16 NumberedA(qint64 n)
{
    return qint16(n % 30000 + 1);
}
qint16 NumberedB(qint64 n)
{
    return qint16(-(n / 30000) - 1);
}
qint64 FrameNumber(qint16 a, qint16 b)
{
    return qint64(-b - 1) * 30000 + a - 1;
}

void WriteNumberedWav(const QString &path, qint64 frames)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    wavinfo info;
    info.channels = 2;
    info.sampleRate = 48000;
    info.bitsPerSample = 16;
    info.frameCount = quint32(frames);
    WriteWavHeader(file, info);
    std::vector<qint16> samples(size_t(2 * frames));
    for (qint64 n = 0; n < frames; ++n) {
        samples[size_t(2 * n)] = NumberedA(n);
        samples[size_t(2 * n + 1)] = NumberedB(n);
    }
    file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
}

// The stereo 16-bit samples of a WAV file.
std::vector<qint16> Samples(const QString &path, wavinfo *format = nullptr)
{
    wavinfo info;
    if (ReadWavHeader(path, info) != 0)
        return {};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    file.seek(info.dataOffset);
    const QByteArray data = file.read(info.dataBytes);
    if (format)
        *format = info;
    std::vector<qint16> s(size_t(data.size() / 2));
    std::memcpy(s.data(), data.constData(), s.size() * 2);
    return s;
}

class PlayRecFrame : public LiveFrameTest
{
protected:
    void Activate(TBaseIxoInstrumentForm *form)
    {
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
    }
    void StartFromRibbon(TBaseIxoInstrumentForm *form)
    {
        Activate(form);
        Trigger("actStart");
    }
    void StopFromRibbon(TBaseIxoInstrumentForm *form)
    {
        Activate(form);
        Trigger("actStop");
    }
    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList Boxes() const
    {
        QStringList texts;
        for (const auto &c : rui->log)
            if (c.kind == TScriptedModalUi::Kind::MessageBox)
                texts << c.text;
        return texts;
    }
    // A recorder named name storing into file (empty: asked for) as type 0 WAV or 1 MP3.
    TPlayRecForm *Recorder(const QString &name, const QString &file, int type = 0)
    {
        auto *recorder = Make<TPlayRecForm>("actRecorder", name);
        if (!recorder)
            return nullptr;
        Edit(recorder, 6, QString::number(type));
        if (!file.isEmpty())
            Edit(recorder, 5, file);
        return recorder;
    }
    // A 1 kHz tone at -6 dBFS on the loopback for as long as the test needs it.
    TSignalGeneratorForm *Tone()
    {
        auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
        if (gen) {
            Edit(gen, 9, QStringLiteral("-6"));
            StartFromRibbon(gen);
        }
        return gen;
    }
};

}  // namespace

// What the player plays reaches the recorder sample for sample, and the take is stored under the
// name from the properties.
TEST_F(PlayRecFrame, PlayedFileIsRecordedBackSampleExact)
{
    WriteNumberedWav(Path("numbered.wav"), 48000);
    auto *recorder = Recorder(QStringLiteral("Rec"), Path("take"));
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(recorder && player);
    EXPECT_EQ(player->windowTitle(), QStringLiteral("Play - Player"));
    Edit(player, 4, Path("numbered.wav"));
    EXPECT_EQ(player->InfoLabel->text(), QStringLiteral("numbered.wav\nInfo: 48KHz 16 bit stero"));
    EXPECT_EQ(player->StatusText(1), QStringLiteral("00:00:00 - 00:00:01"));

    // Paced as a sound card is; the recorder takes its buffers before the play begins, as a
    // recording started on a real device does, so no frame of the play is lost.
    SetLoopbackClock({false, 1.0, 250});
    StartFromRibbon(recorder);
    ASSERT_TRUE(recorder->IsRunning());
    EXPECT_EQ(recorder->StateLabel->text(), QStringLiteral(" Recording..."));
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) == QStringLiteral("00:00:01"); }));
    StartFromRibbon(player);
    ASSERT_TRUE(player->IsRunning());
    EXPECT_EQ(player->StatusText(0), QStringLiteral(" Playing..."));
    ASSERT_TRUE(Until([&] { return !player->IsRunning(); }));
    EXPECT_EQ(player->StatusText(0), QStringLiteral("Idle"));
    EXPECT_EQ(player->ProgressBar1->value(), 0);
    // The last frames reach the recorder: a second more of recording holds them whatever its
    // buffers are.
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) >= QStringLiteral("00:00:03"); }));
    StopFromRibbon(recorder);
    EXPECT_EQ(recorder->StateLabel->text(), QStringLiteral("Idle"));
    EXPECT_EQ(recorder->audioFileName, Path("take.wav"));

    const std::vector<qint16> take = Samples(Path("take.wav"));
    size_t start = 0;
    while (start < take.size() && take[start] == 0)
        start += 2;
    ASSERT_LT(start + 1, take.size());
    // From the first frame taken on, every frame is the file's, in order, to the last; a machine too
    // busy to serve the paced clock may cost the very start.
    const qint64 first = FrameNumber(take[start], take[start + 1]);
    EXPECT_LT(first, 480) << "at most 10 ms of the start";
    ASSERT_GE(qint64(take.size()), qint64(start) + 2 * (48000 - first));
    for (qint64 n = first; n < 48000; ++n) {
        const size_t at = start + size_t(2 * (n - first));
        ASSERT_EQ(FrameNumber(take[at], take[at + 1]), n);
    }
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(recorder->tempRecordName));
}

// A press on the progress bar holds playing; the release plays on from the chosen second. With a
// loop count of 1 (set in the loop dialog) the file plays twice in all.
TEST_F(PlayRecFrame, SeekAndLoop)
{
    // Paced at real time, so the press comes while the first play runs: the test's thread may be
    // held up for more than two seconds of a loaded machine before it presses.
    SetLoopbackClock({false, 1.0, 250});
    WriteNumberedWav(Path("three.wav"), 3 * 48000);
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(player);
    Edit(player, 4, Path("three.wav"));
    EXPECT_EQ(player->ProgressBar1->maximum(), 3);

    QTimer::singleShot(0, [] {
        auto *sheet = qobject_cast<TSubSetupForm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Loop"));
        sheet->ScrollBox1->Row(1)->SetValueText(QStringLiteral("1"));
        sheet->ScrollBox1->Row(2)->SetValueText(QStringLiteral("1"));
        sheet->ScrollBox1->Row(2)->CommitValue();
        sheet->btn_OkClick();
    });
    Row(player, 5)->Activate();  // "Loop" "Setup"
    EXPECT_EQ(player->loopMode, 1);
    EXPECT_EQ(player->loopCount, 1);

    LoopbackListener listener;
    // The file's frames the listener heard, by their numbers; read on as the listener records.
    std::vector<qint64> played;
    size_t scanned = 0;
    const auto playedFrames = [&]() -> const std::vector<qint64> & {
        const size_t frames = listener.Frames();
        const auto a = listener.Channel(0, scanned, frames - scanned);
        const auto b = listener.Channel(1, scanned, frames - scanned);
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != 0)
                played.push_back(FrameNumber(qint16(std::lround(a[i] * 32767)), qint16(std::lround(b[i] * 32767))));
        scanned = frames;
        return played;
    };
    StartFromRibbon(player);
    ASSERT_TRUE(Until([&] { return playedFrames().size() > 12000; }));
    // Press at two thirds of the bar: second 2.
    QProgressBar *bar = player->ProgressBar1;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() * 2 / 3 + 1, 5));
    EXPECT_TRUE(player->dragging);
    EXPECT_EQ(bar->value(), 3) << "the chosen second, rounded up";
    EXPECT_EQ(player->StatusText(1).left(11), QStringLiteral("00:00:02 - "));
    // Frames the player still had in the device may arrive until its thread has taken the hold;
    // then nothing more of the file, measured in the loopback's time, not the test's.
    const auto framesAfter = [&](size_t count) {
        const size_t until = listener.Frames() + count;
        return Until([&] { return listener.Frames() >= until; });
    };
    size_t held = playedFrames().size(), quietSince = listener.Frames();
    ASSERT_TRUE(Until([&] {
        if (playedFrames().size() != held) {
            held = played.size();
            quietSince = listener.Frames();
        }
        return listener.Frames() >= quietSince + 48000;
    })) << "the player holds";
    ASSERT_TRUE(framesAfter(96000));
    EXPECT_EQ(playedFrames().size(), held) << "no progress while held";
    EXPECT_TRUE(player->IsRunning());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 2 / 3 + 1, 5));
    EXPECT_FALSE(player->dragging);
    ASSERT_TRUE(Until([&] { return !player->IsRunning(); }));
    // The play's last frames are in the listener's buffers by now.
    ASSERT_TRUE(listener.Settle());
    playedFrames();

    // Every frame the player played, in order: the start, then second 2 onwards, then the repeat
    // of the whole file. The listener lost nothing, so any frame missing is the player's.
    EXPECT_EQ(listener.Lost(), 0u);
    size_t jump = 1;
    while (jump < played.size() && played[jump] == played[jump - 1] + 1)
        ++jump;
    ASSERT_LT(jump, played.size());
    EXPECT_EQ(played[jump], 2 * 48000);
    EXPECT_EQ(played.size() - jump, size_t(48000 + 3 * 48000));
}

// The loop set in the loop dialog comes back with a set: a file with a loop count of 2 plays three
// times after saving, closing and opening the set.
TEST_F(PlayRecFrame, TheLoopComesBackFromASet)
{
    const qint64 frames = 12000;
    WriteNumberedWav(Path("quarter.wav"), frames);
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(player);
    Edit(player, 4, Path("quarter.wav"));
    OnSheet(player, QStringLiteral("Loop"), [](TSubSetupForm *sheet) {
        sheet->ScrollBox1->Row(1)->SetValueText(QStringLiteral("1"));
        sheet->ScrollBox1->Row(2)->SetValueText(QStringLiteral("2"));
        sheet->ScrollBox1->Row(2)->CommitValue();
        sheet->btn_OkClick();
    });
    ASSERT_EQ(player->loopCount, 2);

    auto *back = SaveAndOpen<TPlayRecForm>(QStringLiteral("loop.ixm"), QStringLiteral("Play"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->loopMode, 1);
    EXPECT_EQ(back->loopCount, 2);
    LoopbackListener listener;
    StartFromRibbon(back);
    ASSERT_TRUE(back->IsRunning());
    ASSERT_TRUE(Until([&] { return !back->IsRunning(); }));
    ASSERT_TRUE(listener.Settle());
    EXPECT_EQ(listener.Lost(), 0u);
    // Each play runs up the frame numbers; a step back is the next play.
    const auto a = listener.Channel(0, 0, listener.Frames());
    const auto b = listener.Channel(1, 0, listener.Frames());
    int plays = 0;
    qint64 last = frames;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == 0)
            continue;
        const qint64 n = FrameNumber(qint16(std::lround(a[i] * 32767)), qint16(std::lround(b[i] * 32767)));
        plays += n < last;
        last = n;
    }
    EXPECT_EQ(plays, 3);
}

// The recorder's stores: MP3 chosen in the dialog decodes to the tone and length recorded; a
// cancelled dialog leaves nothing; "Auto" names the take after the clock, and a rebuilt list keeps
// that mode.
TEST_F(PlayRecFrame, Mp3ByDialogCancelAndAutomaticNames)
{
    ASSERT_TRUE(Tone());
    auto *recorder = Recorder(QStringLiteral("Rec"), QString());
    ASSERT_TRUE(recorder);
    rui->saveFileAnswers.push_back(Path("tone"));
    rui->saveFilterAnswers.push_back(1);
    StartFromRibbon(recorder);
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) >= QStringLiteral("00:00:02"); }));
    StopFromRibbon(recorder);
    const QString take = recorder->tempRecordName;
    EXPECT_EQ(recorder->audioFileName, Path("tone.mp3"));
    ASSERT_TRUE(Until([&] { return !recorder->Saver->IsEncoding(); }));
    EXPECT_EQ(recorder->StateLabel->text(), QStringLiteral("Idle"));
    EXPECT_FALSE(QFileInfo::exists(take));
    if (DecodeMp3(Path("tone.mp3"), Path("decoded.wav"))) {
        wavinfo format;
        const auto s = Samples(Path("decoded.wav"), &format);
        EXPECT_EQ(format.frameCount, recorder->wavFormat.frameCount);
        std::vector<double> a;
        for (size_t i = 2 * 9600; i < 2 * 19200 && i < s.size(); i += 2)
            a.push_back(s[i] / 32767.0);
        // The encoder keeps the tone within half a decibel and adds nothing beside it.
        EXPECT_NEAR(Db(Amplitude(a, 1000)), -6, 0.6);
        EXPECT_LT(Amplitude(a, 1500), 0.005);
    }

    // The name stays for the next take; "Manual" with the dialog cancelled: nothing is left.
    recorder->audioFileName.clear();
    StartFromRibbon(recorder);
    StopFromRibbon(recorder);
    EXPECT_EQ(recorder->StatusText(0), QString());
    EXPECT_FALSE(QFileInfo::exists(recorder->tempRecordName));

    Edit(recorder, 4, QStringLiteral("1"));  // Auto
    SendMessage(recorder->Handle(), WM_REFRESH_PROPERTIES, 0, 0);
    EXPECT_EQ(recorder->fileNameMode, 1) << "a rebuilt list keeps the mode";
    Edit(recorder, 6, QStringLiteral("0"));
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (int i = 0; i < 2; ++i) {
        StartFromRibbon(recorder);
        StopFromRibbon(recorder);
    }
    QDir::setCurrent(current);
    const QStringList takes = QDir(dir.path()).entryList({QStringLiteral("*_*.wav")}, QDir::Files, QDir::Name);
    ASSERT_EQ(takes.size(), 2) << "two takes in one second keep both";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}(_2)?\\.wav$")).match(takes[0]).hasMatch());
}

// No take is lost: an unusable encoder keeps the WAV beside the chosen name, F10 stops an encoding
// and keeps the WAV too, a recording stops before the WAV size fields would overflow, and closing a
// recorder while it records asks first.
TEST_F(PlayRecFrame, NoTakeIsEverLost)
{
    ASSERT_TRUE(Tone());
    auto *recorder = Recorder(QStringLiteral("Rec"), Path("first.mp3"), 1);
    ASSERT_TRUE(recorder);
    recorder->Saver->LibraryFileName = Path("missing/lame_enc.so");
    StartFromRibbon(recorder);
    StopFromRibbon(recorder);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].startsWith(QStringLiteral("Waring!\nUnable to load lame_enc.dll")));
    wavinfo info;
    const int first = ReadWavHeader(Path("first.wav"), info);
    EXPECT_TRUE(first == 0 || first == -1) << "a WAV file, of no frames if the stop came first";

    // F10 while a long take encodes.
    recorder->Saver->LibraryFileName.clear();
    Edit(recorder, 5, Path("second.mp3"));
    StartFromRibbon(recorder);
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) >= QStringLiteral("00:00:30"); }));
    StopFromRibbon(recorder);
    ASSERT_TRUE(recorder->Saver->IsEncoding());
    QTest::keyClick(recorder, Qt::Key_F10);
    EXPECT_FALSE(recorder->Saver->IsEncoding());
    EXPECT_EQ(ReadWavHeader(Path("second.wav"), info), 0);
    EXPECT_GE(info.duration, 30);
    EXPECT_FALSE(QFileInfo::exists(Path("second.mp3")));

    // The size limit, made small: the recording stops with a message, and what fits is stored.
    Edit(recorder, 6, QStringLiteral("0"));
    Edit(recorder, 5, Path("third.wav"));
    recorder->sequencerThreadId = SequencerQueue();
    recorder->maxRecordBytes = 4 * 48000;
    StartFromRibbon(recorder);
    ASSERT_TRUE(Until([&] { return !recorder->IsRunning(); }));
    recorder->maxRecordBytes = 0xFFFFFFFFull;
    EXPECT_TRUE(Boxes().last().contains(QStringLiteral("largest size")));
    ASSERT_EQ(ReadWavHeader(Path("third.wav"), info), 0);
    EXPECT_LE(info.dataBytes, 4u * 48000);
    EXPECT_GT(info.dataBytes, 4u * 48000 - 4u * 2048 * 2);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1) << "only the start: the stop was no sequence step";

    // A temporary file that cannot be made refuses the start; a driving sequence goes on.
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", Path("no such folder").toLocal8Bit());
    StartFromRibbon(recorder);
    qputenv("TMPDIR", tmp);
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    EXPECT_FALSE(recorder->IsRunning());
    EXPECT_EQ(LastCall().icon, IModalUi::Error);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1);
    TResultNode cycle;
    EXPECT_EQ(recorder->ReportResult(&cycle, nullptr), -1);
    recorder->sequencerThreadId = 0;

    // Closing while recording asks; Yes stores the take.
    Edit(recorder, 5, Path("fourth.wav"));
    StartFromRibbon(recorder);
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) >= QStringLiteral("00:00:01"); }));
    rui->messageBoxAnswers.push_back(IModalUi::Yes);
    EXPECT_TRUE(recorder->CloseForm());
    EXPECT_EQ(LastCall().buttons, IModalUi::YesNo);
    EXPECT_EQ(ReadWavHeader(Path("fourth.wav"), info), 0);
}

// A disk that fills up during a take stops it with the system's reason, and the take keeps every
// frame that reached the disk, under a header that describes exactly them.
TEST_F(PlayRecFrame, ATakeThatFillsTheDiskKeepsWhatReachedIt)
{
    TSmallFileSystem fs(256);
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    ASSERT_TRUE(Tone());
    auto *recorder = Recorder(QStringLiteral("Rec"), Path("full.wav"));
    ASSERT_TRUE(recorder);
    // The temporary recording goes to the small file system.
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(fs.Path()));
    StartFromRibbon(recorder);
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    EXPECT_TRUE(recorder->tempRecordName.startsWith(fs.Path()));
    ASSERT_TRUE(Until([&] { return !recorder->IsRunning(); })) << "the full disk stops the take";
    EXPECT_TRUE(Boxes().contains(QStringLiteral("The recording was stopped: ") + SystemReason(ENOSPC)))
        << Boxes().join(QStringLiteral(" | ")).toStdString();

    wavinfo info;
    ASSERT_EQ(ReadWavHeader(Path("full.wav"), info), 0);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(QFileInfo(Path("full.wav")).size(), 44 + qint64(info.dataBytes))
        << "the header counts every byte";
    EXPECT_GT(info.dataBytes, 192u * 1024) << "what filled the disk is kept";
    // The tone to the last frame kept: its last 100 ms read -6 dBFS.
    const std::vector<qint16> s = Samples(Path("full.wav"));
    ASSERT_GE(s.size(), size_t(2 * 4800));
    std::vector<double> a;
    for (size_t i = s.size() - 2 * 4800; i < s.size(); i += 2)
        a.push_back(s[i] / 32767.0);
    EXPECT_NEAR(Db(Amplitude(a, 1000)), -6, 0.1);
}

// A name chosen in a save dialog that grows its type's extension onto the name of an existing file
// is asked about before that file is replaced: No asks for another name and keeps the file, Yes
// replaces it. The recorder's dialog and the generator's save alike.
TEST_F(PlayRecFrame, AnExtensionAddedToAChosenNameAsksBeforeReplacing)
{
    const QByteArray earlier("an earlier take");
    const auto writeEarlier = [&](const char *name) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    };
    const auto contents = [&](const char *name) {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?");
    writeEarlier("take.wav");
    auto *gen = Tone();
    ASSERT_TRUE(gen);
    auto *recorder = Recorder(QStringLiteral("Rec"), QString());
    ASSERT_TRUE(recorder);
    rui->saveFileAnswers = {Path("take"), Path("other")};
    rui->saveFilterAnswers = {0, 0};
    rui->messageBoxAnswers = {IModalUi::No};
    StartFromRibbon(recorder);
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) >= QStringLiteral("00:00:01"); }));
    StopFromRibbon(recorder);
    EXPECT_EQ(Boxes(), QStringList{question.arg(QStringLiteral("take.wav"))});
    EXPECT_EQ(contents("take.wav"), earlier) << "No keeps the earlier file";
    EXPECT_EQ(recorder->audioFileName, Path("other.wav"));
    wavinfo info;
    EXPECT_EQ(ReadWavHeader(Path("other.wav"), info), 0);

    // The generator's recording of what it played; Yes replaces the earlier file.
    writeEarlier("played.wav");
    Activate(gen);
    Edit(gen, 11, QStringLiteral("1"));  // Save to File: a restart with a recording
    ASSERT_TRUE(Until([&] {
        const auto thread = gen->GeneratorThread();
        return thread && thread->RecordedFrames() > 4800;
    }));
    rui->saveFileAnswers = {Path("played")};
    rui->saveFilterAnswers = {0};
    rui->messageBoxAnswers = {IModalUi::Yes};
    StopFromRibbon(gen);
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_EQ(Boxes().last(), question.arg(QStringLiteral("played.wav")));
    EXPECT_EQ(ReadWavHeader(Path("played.wav"), info), 0) << "the earlier file replaced by the recording";
}

// A temporary folder that takes no file (a read-only file system) refuses a take and a generator
// recording with the system's reason, where the recorder said there was no temporary folder.
TEST_F(PlayRecFrame, ATemporaryFolderThatTakesNoFileIsNamed)
{
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    ASSERT_TRUE(fs.SetReadOnly(true));
    auto *recorder = Recorder(QStringLiteral("Rec"), Path("never.wav"));
    ASSERT_TRUE(recorder);
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Saved"));
    ASSERT_TRUE(gen);
    Edit(gen, 11, QStringLiteral("1"));  // Save to File
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(fs.Path()));
    for (TBaseIxoInstrumentForm *form : {static_cast<TBaseIxoInstrumentForm *>(recorder),
                                         static_cast<TBaseIxoInstrumentForm *>(gen)}) {
        rui->log.clear();
        StartFromRibbon(form);
        EXPECT_FALSE(form->IsRunning()) << form->Name().toStdString();
        ASSERT_EQ(Boxes().size(), 1) << form->Name().toStdString();
        EXPECT_TRUE(Boxes()[0].endsWith(":\n" + SystemReason(EROFS))) << Boxes()[0].toStdString();
        EXPECT_TRUE(Boxes()[0].contains(QDir::toNativeSeparators(fs.Path()))) << "the folder named";
        EXPECT_FALSE(Boxes()[0].contains(QStringLiteral(" :"))) << "no empty name";
    }
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    fs.SetReadOnly(false);
}

// A take that clipped is stored as it was recorded and told on the status bar, during the take and
// after it, until the next take starts.
TEST_F(PlayRecFrame, ATakeThatClippedIsTold)
{
    LoopbackDut hot;
    hot.gainDb = 12;  // the -6 dBFS tone arrives 6 dB beyond full scale
    SetLoopbackDut(hot);
    ASSERT_TRUE(Tone());
    auto *recorder = Recorder(QStringLiteral("Rec"), Path("hot.wav"));
    ASSERT_TRUE(recorder);
    const QString overload = QStringLiteral("Input overload: channels A and B");
    StartFromRibbon(recorder);
    ASSERT_TRUE(Until([&] { return recorder->CaptureFaultStatus() == overload; }))
        << recorder->CaptureFaultStatus().toStdString();
    StopFromRibbon(recorder);
    EXPECT_EQ(recorder->CaptureFaultStatus(), overload);
    wavinfo info;
    EXPECT_EQ(ReadWavHeader(Path("hot.wav"), info), 0);

    SetLoopbackDut(LoopbackDut{});
    Edit(recorder, 5, Path("clean.wav"));
    StartFromRibbon(recorder);
    EXPECT_EQ(recorder->CaptureFaultStatus(), QString()) << "a new take starts clean";
    ASSERT_TRUE(Until([&] { return recorder->StatusText(1) >= QStringLiteral("00:00:01"); }));
    StopFromRibbon(recorder);
    EXPECT_EQ(recorder->CaptureFaultStatus(), QString());
}

// A player without a usable file says why, empties its file line, and still answers a driving
// sequence; a start while playing starts nothing new but answers again. The meter is the user's.
TEST_F(PlayRecFrame, UnusableFileAndTheSequence)
{
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(player);
    player->sequencerThreadId = SequencerQueue();
    StartFromRibbon(player);
    EXPECT_EQ(LastCall().text, QStringLiteral("No file name has been provided!"));
    EXPECT_TRUE(player->InfoLabel->text().isEmpty());
    EXPECT_FALSE(player->IsRunning());
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1);

    SetLoopbackClock({false, 1.0, 250});  // one second takes one second
    WriteNumberedWav(Path("long.wav"), 20 * 48000);
    Edit(player, 4, Path("long.wav"));
    SendMessage(player->Handle(), WM_INSTRUMENT_START, 0, 0);
    const auto thread = player->PlayerThread();
    ASSERT_TRUE(thread);
    SendMessage(player->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(player->PlayerThread(), thread);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 2);
    ASSERT_TRUE(Until([&] { return player->StatusText(1).startsWith(QStringLiteral("00:00:01 - 00:00:20")); }));
    player->StartMode = 1;
    SendMessage(player->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 0) << "Detached";
    player->sequencerThreadId = 0;

    EXPECT_EQ(player->meter->DeviceName, LoopbackDeviceName());
    // Nothing covers the bars, and where the mouse rests on them they say how they start.
    QWidget *top = player->window();
    EXPECT_EQ(top->childAt(player->meter->mapTo(top, player->meter->rect().center())), player->meter);
    EXPECT_TRUE(
        player->meter->toolTip().startsWith(QStringLiteral("Double click the bars to start or stop the level meter")));
    QTest::mouseDClick(player->meter, Qt::LeftButton);
    EXPECT_TRUE(player->meter->IsMeterRunning());
    QTest::mouseDClick(player->meter, Qt::LeftButton);
    EXPECT_FALSE(player->meter->IsMeterRunning());
}

// A file the player cannot play is blamed for what is wrong with it, in its own numbers, never the
// audio device; the header walk of many chunks ends at its bound.
TEST_F(PlayRecFrame, UnplayableFilesSayWhatIsWrongWithThem)
{
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(player);
    const auto wav = [](quint32 channels, quint32 rate, quint32 dataBytes, const QByteArray &between = {}) {
        QByteArray h(36, '\0');
        std::memcpy(h.data(), "RIFF", 4);
        std::memcpy(h.data() + 8, "WAVEfmt ", 8);
        qToLittleEndian(quint32(16), h.data() + 16);
        qToLittleEndian(quint16(1), h.data() + 20);
        qToLittleEndian(quint16(channels), h.data() + 22);
        qToLittleEndian(rate, h.data() + 24);
        qToLittleEndian(quint16(16), h.data() + 34);
        char size[4];
        qToLittleEndian(dataBytes, size);
        return h + between + "data" + QByteArray(size, 4) + QByteArray(qsizetype(dataBytes), '\1');
    };
    QByteArray junk;
    for (int i = 0; i < 2000; ++i)
        junk += QByteArray("JUNK\0\0\0\0", 8);
    struct Case {
        const char *file;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"empty.wav", wav(2, 48000, 0), QStringLiteral("The file holds no samples!")},
        {"many.wav", wav(33, 48000, 33 * 2 * 100),
         QStringLiteral("Unsupported file format!\nThe file has 33 channels; the player plays files of 1 to 32 channels.")},
        {"fast.wav", wav(2, 1000000, 4 * 100),
         QStringLiteral("Unsupported sample rate!\nThe file's sample rate of 1000000 Hz cannot be played.")},
        {"fastest.wav", wav(2, 4294967295u, 4 * 100),
         QStringLiteral("Unsupported sample rate!\nThe file's sample rate of 4294967295 Hz cannot be played.")},
        {"chunks.wav", wav(2, 48000, 4 * 100, junk), QStringLiteral("Unsupported file format!")},
    };
    for (const Case &c : cases) {
        QFile file(Path(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        Edit(player, 4, Path(c.file));
        EXPECT_TRUE(player->InfoLabel->text().isEmpty()) << c.file;
        StartFromRibbon(player);
        EXPECT_EQ(LastCall().text, c.message) << c.file;
        EXPECT_EQ(LastCall().icon, IModalUi::Error);
        EXPECT_FALSE(player->IsRunning()) << c.file;
    }
    // Within the bound, chunks before the data are walked over.
    QFile ok(Path("ok.wav"));
    ASSERT_TRUE(ok.open(QIODevice::WriteOnly));
    ok.write(wav(2, 48000, 4 * 48000, junk.left(8 * (WavMaxChunks - 2))));
    ok.close();
    Edit(player, 4, Path("ok.wav"));
    EXPECT_EQ(player->InfoLabel->text(), QStringLiteral("ok.wav\nInfo: 48KHz 16 bit stero"));
}
