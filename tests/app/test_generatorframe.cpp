// The signal generator through the main frame on the loopback: made by its ribbon commands, driven
// by Start and Stop and by its property rows, heard at the right frequency and level.
#include "Livetesthelpers.h"
#include "Smallfilesystem.h"
#include "audio/Siggenthread.h"
#include "audio/Sweepthread.h"
#include "dsp/Wavfile.h"
#include "instruments/generator/Siggen_frm.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <cerrno>
#include <cmath>

namespace {

using GeneratorFrame = LiveFrameTest;

}  // namespace

// A tone at its level on both channels; a new frequency reaches the running thread without a
// restart; the balance and the output volume change the captured level by the expected dB.
TEST_F(GeneratorFrame, ToneFrequencyBalanceAndVolumeReachTheLoopback)
{
    // The output calibrated, so the level row is the playback mixer's level.
    Config().WriteInteger(QStringLiteral("Calibrations\\Output\\") + LoopbackDeviceName(),
                          QStringLiteral("OutputLevelCalibrationStatus"), 1);
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    EXPECT_EQ(gen->windowTitle(), QStringLiteral("Tone - Waveform Generator"));
    EXPECT_EQ(Row(gen, 9)->caption, QStringLiteral("Output Level [Vrms]"));
    EXPECT_FALSE(Enabled("actStop"));

    Trigger("actStart");
    ASSERT_TRUE(gen->IsRunning());
    EXPECT_EQ(gen->StatusText(0), QStringLiteral(" Running..."));
    EXPECT_TRUE(Enabled("actStop"));
    const auto thread = gen->GeneratorThread();
    {
        LoopbackListener listener;
        const auto a = listener.Record(0, 4800);
        const auto b = listener.Channel(1, 4800, 4800);
        EXPECT_NEAR(Amplitude(a, 1000), 1.0, 0.01) << "0 dBFS";
        EXPECT_NEAR(Amplitude(b, 1000), 1.0, 0.01);
    }

    Edit(gen, 5, QStringLiteral("440"));
    EXPECT_EQ(gen->settings.ChAFrequency, 440);
    EXPECT_EQ(gen->GeneratorThread(), thread) << "no restart";
    Edit(gen, 10, QStringLiteral("30"));  // balance: channel A at 70 %
    Edit(gen, 9, QStringLiteral("32768"));  // mixer level at half
    {
        LoopbackListener listener;
        const auto a = listener.Record(0, 4800, 9600);
        const auto b = listener.Channel(1, 9600, 4800);
        EXPECT_NEAR(Db(Amplitude(a, 440)), Db(0.7 * 32768 / 65535), 0.1);
        EXPECT_LT(Amplitude(a, 1000), 0.01);
        EXPECT_NEAR(Db(Amplitude(b, 1000)), Db(32768.0 / 65535), 0.1);
    }

    Trigger("actStop");
    EXPECT_FALSE(gen->IsRunning());
    EXPECT_EQ(gen->StatusText(0), QStringLiteral(" Idle"));
}

// The face shows the level to the tenth of a dB the row sets it in, never the float's other digits;
// calibrated, the mixer level as a percentage to a tenth.
TEST_F(GeneratorFrame, TheFaceShowsTheLevelRounded)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    EXPECT_EQ(Row(gen, 9)->caption, QStringLiteral("Output Level [dB]"));
    Edit(gen, 9, QStringLiteral("-17.8"));
    EXPECT_FLOAT_EQ(gen->outputLevelDbfs, -17.8f);
    EXPECT_TRUE(gen->InfoLabel->text().contains(QStringLiteral("\nOutput -17.8 dBFS")))
        << gen->InfoLabel->text().toStdString();
    Edit(gen, 9, QStringLiteral("-0.3"));
    EXPECT_TRUE(gen->InfoLabel->text().contains(QStringLiteral("\nOutput -0.3 dBFS")))
        << gen->InfoLabel->text().toStdString();
}

// The level comes back with a set as it was set, to the tenth of a dB: -11.2 dBFS is played at
// -11.2 dBFS after saving, closing and opening the set, not at a whole -11.
TEST_F(GeneratorFrame, TheLevelPlayedComesBackFromASet)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    Edit(gen, 9, QStringLiteral("-11.2"));
    ASSERT_FLOAT_EQ(gen->outputLevelDbfs, -11.2f);

    auto *back = SaveAndOpen<TSignalGeneratorForm>(QStringLiteral("level.ixm"), QStringLiteral("Tone"));
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->outputLevelDbfs, -11.2f);
    // Shown in the property window at its step, and kept there.
    TPropertyRow *row = Row(back, 9);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->caption, QStringLiteral("Output Level [dB]"));
    EXPECT_EQ(row->PropBar->value(), -112);
    EXPECT_FLOAT_EQ(back->outputLevelDbfs, -11.2f);
    Activate(back);
    Trigger("actStart");
    ASSERT_TRUE(back->IsRunning());
    {
        LoopbackListener listener;
        const auto a = listener.Record(0, 4800);
        EXPECT_NEAR(Db(Amplitude(a, 1000)), -11.2, 0.02);
    }
    Trigger("actStop");
}

// Turning the system's playback volume moves the calibrated level row at once, and rebuilding the
// list shows the balance in force.
TEST_F(GeneratorFrame, MixerChangesFollowTheCalibratedLevelRow)
{
    Config().WriteInteger(QStringLiteral("Calibrations\\Output\\") + LoopbackDeviceName(),
                          QStringLiteral("OutputLevelCalibrationStatus"), 1);
    auto *gen = Make<TSignalGeneratorForm>("actSignalNoise", QStringLiteral("Noise"));
    ASSERT_TRUE(gen);
    const int level = 6;
    ASSERT_TRUE(Row(gen, level));
    waveOutSetVolume(LoopbackOutputDeviceId(), 0x20002000);
    ASSERT_TRUE(Until([&] { return gen->settings.outputLevel == 0x2000; }));
    EXPECT_EQ(gen->PropertyValues[level], QStringLiteral("8192"));
    ASSERT_TRUE(Until([&] { return Row(gen, level)->PropBar->value() == 0x2000; }));

    Edit(gen, level + 1, QStringLiteral("-40"));
    EXPECT_EQ(gen->settings.balance, -40);
    SendMessage(gen->Handle(), WM_REFRESH_PROPERTIES, 0, 0);
    EXPECT_EQ(gen->settings.balance, -40);
    EXPECT_EQ(gen->PropertyValues[level + 1], QStringLiteral("-40"));
}

// Noise at its level: one noise on both channels, or two independent ones.
TEST_F(GeneratorFrame, NoiseIsOneSignalOrTwoIndependentOnes)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalNoise", QStringLiteral("Noise"));
    ASSERT_TRUE(gen);
    Edit(gen, 4, QStringLiteral("1"));  // white
    Edit(gen, 6, QStringLiteral("-20"));
    Trigger("actStart");
    {
        LoopbackListener listener;
        const auto a = listener.Record(0, 24000);
        const auto b = listener.Channel(1, 4800, 24000);
        EXPECT_EQ(a, b) << "monophonic";
        const double rms = Rms(a);
        EXPECT_GT(rms, 0.01);
        EXPECT_LT(rms, 0.1) << "below -20 dBFS peaks";
        // White: successive samples unrelated, so their difference has twice the power.
        std::vector<double> d(a.size() - 1);
        for (size_t i = 1; i < a.size(); ++i)
            d[i - 1] = a[i] - a[i - 1];
        EXPECT_NEAR(Rms(d) / rms, std::sqrt(2.0), 0.1);
    }
    const auto thread = gen->GeneratorThread();
    Edit(gen, 5, QStringLiteral("1"));  // dual channel: a restart
    EXPECT_NE(gen->GeneratorThread(), thread);
    ASSERT_TRUE(gen->IsRunning());
    {
        LoopbackListener listener;
        const auto a = listener.Record(0, 24000);
        const auto b = listener.Channel(1, 4800, 24000);
        double ab = 0;
        for (size_t i = 0; i < a.size(); ++i)
            ab += a[i] * b[i];
        EXPECT_LT(std::fabs(ab / double(a.size())) / (Rms(a) * Rms(b)), 0.1) << "independent";
    }
    Trigger("actStop");
}

// A sweep plays once from its start to its stop frequency and ends by itself; a driving sequencer
// hears only of the start.
TEST_F(GeneratorFrame, SweepEndsByItselfAndTheSequencerHearsOnlyTheStart)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalSweep", QStringLiteral("Sweep"));
    ASSERT_TRUE(gen);
    Edit(gen, 5, QStringLiteral("200"));
    Edit(gen, 6, QStringLiteral("8000"));
    Edit(gen, 7, QStringLiteral("0.5"));
    gen->sequencerThreadId = SequencerQueue();
    LoopbackListener listener;
    Trigger("actStart");
    ASSERT_TRUE(gen->SweepThread());
    ASSERT_TRUE(Until([&] { return !gen->IsRunning(); }));
    EXPECT_EQ(gen->StatusText(0), QStringLiteral(" Idle"));
    const auto posted = Posted();
    EXPECT_EQ(Count(posted, TM_NEXT_STEP), 1);
    EXPECT_EQ(Count(posted, TM_INSTRUMENT_DONE), 0);
    gen->sequencerThreadId = 0;

    // The sweep's last frames are in the listener's buffers once the generator has ended.
    ASSERT_TRUE(listener.Settle());
    const auto a = listener.Channel(0, 0, listener.Frames());
    size_t first = 0, last = a.size();
    while (first < a.size() && a[first] == 0)
        ++first;
    while (last > first && a[last - 1] == 0)
        --last;
    ASSERT_NEAR(double(last - first), 24000, 480) << "half a second";
    const auto early = std::vector<double>(a.begin() + qint64(first), a.begin() + qint64(first + 2400));
    const auto late = std::vector<double>(a.begin() + qint64(last - 2400), a.begin() + qint64(last));
    // Zero crossings per 50 ms: about 2 x 10 Hz... for 200 Hz and 400 for 8 kHz.
    const auto crossings = [](const std::vector<double> &x) {
        int n = 0;
        for (size_t i = 1; i < x.size(); ++i)
            n += (x[i - 1] < 0) != (x[i] < 0);
        return n;
    };
    EXPECT_LT(crossings(early), 40);
    EXPECT_GT(crossings(late), 600);
}

// Start and Stop always answer a driving sequencer (Stop only when not Detached), also a Start of a
// running generator and one whose device cannot start; a failed start is its result.
TEST_F(GeneratorFrame, DrivenStartAlwaysAdvancesTheSequence)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    gen->sequencerThreadId = SequencerQueue();
    SendMessage(gen->Handle(), WM_INSTRUMENT_START, 0, 0);
    SendMessage(gen->Handle(), WM_INSTRUMENT_START, 0, 0);  // running: settings again only
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 2);
    SendMessage(gen->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1);
    gen->StartMode = 1;
    SendMessage(gen->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 0) << "Detached";

    // A start that cannot make its recording's temporary file refuses with the error, and the
    // sequence still goes on, with the failure as the instrument's result.
    gen->settings.saveToFile = 1;
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.filePath(QStringLiteral("no such folder")).toLocal8Bit());
    SendMessage(gen->Handle(), WM_INSTRUMENT_START, 0, 0);
    qputenv("TMPDIR", tmp);
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    EXPECT_FALSE(gen->IsRunning());
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1);
    EXPECT_EQ(LastCall().icon, IModalUi::Error);
    TResultNode cycle;
    EXPECT_EQ(gen->ReportResult(&cycle, nullptr), -1);
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].imageIndex, int(TResultNode::Failed));
    EXPECT_TRUE(gen->resultJson.contains("\"OverallResult\":0"));

    gen->settings.saveToFile = 0;
    SendMessage(gen->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_TRUE(gen->IsRunning());
    TResultNode next;
    EXPECT_EQ(gen->ReportResult(&next, nullptr), 0) << "a good start forgets the failure";
    EXPECT_TRUE(next.children.empty());
    EXPECT_TRUE(gen->resultJson.isEmpty());
    gen->sequencerThreadId = 0;
}

// "Save to File" records what is played; the end of the run offers it: saved as WAV under the
// chosen name (".wav" added), or gone when the dialog is cancelled. Turning it on while running
// restarts the generator with a recording of its own.
TEST_F(GeneratorFrame, WhatWasPlayedIsOfferedForSaving)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    Edit(gen, 9, QStringLiteral("-6"));
    Trigger("actStart");
    const auto first = gen->GeneratorThread();
    Edit(gen, 11, QStringLiteral("1"));  // Save to File: a restart
    ASSERT_TRUE(gen->IsRunning());
    EXPECT_NE(gen->GeneratorThread(), first);
    const QString temp = gen->recordingFileName;
    EXPECT_TRUE(QFileInfo::exists(temp));
    ASSERT_TRUE(Until([&] { return gen->GeneratorThread()->RecordedFrames() > 48000; }));
    rui->saveFileAnswers.push_back(dir.filePath(QStringLiteral("played")));
    rui->saveFilterAnswers.push_back(0);
    Trigger("actStop");
    EXPECT_EQ(gen->saveFileName, dir.filePath(QStringLiteral("played.wav")));
    EXPECT_FALSE(QFileInfo::exists(temp));
    wavinfo info;
    ASSERT_EQ(ReadWavHeader(gen->saveFileName, info), 0);
    EXPECT_GE(info.frameCount, 48000u);
    EXPECT_EQ(gen->StatusText(0), QStringLiteral("Idle"));

    Trigger("actStart");
    const QString second = gen->recordingFileName;
    Trigger("actStop");  // the dialog cancelled
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(gen->StatusText(0), QString());

    Edit(gen, 11, QStringLiteral("0"));
    Trigger("actStart");
    EXPECT_EQ(gen->recordingFileName, QStringLiteral("0")) << "no file when saving is off";
    Trigger("actStop");
}

// A disk that fills up while the generator records stops it with the system's reason, and what
// reached the disk is offered: a WAV whose header counts exactly the frames kept, each the tone's
// sample at its place since the start.
TEST_F(GeneratorFrame, ARecordingThatFillsTheDiskKeepsWhatReachedIt)
{
    TSmallFileSystem fs(256);
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    Edit(gen, 5, QStringLiteral("1000"));
    Edit(gen, 6, QStringLiteral("1000"));
    Edit(gen, 9, QStringLiteral("-6"));
    Edit(gen, 11, QStringLiteral("1"));
    // The temporary recording goes to the small file system.
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(fs.Path()));
    Trigger("actStart");
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    ASSERT_TRUE(gen->IsRunning());
    EXPECT_TRUE(gen->recordingFileName.startsWith(fs.Path()));
    const QString saved = dir.filePath(QStringLiteral("full.wav"));
    rui->saveFileAnswers.push_back(saved);
    rui->saveFilterAnswers.push_back(0);
    const bool stoppedItself = Until([&] { return !gen->IsRunning(); });
    EXPECT_TRUE(stoppedItself) << "the full disk stops the generator";
    if (!stoppedItself)
        Trigger("actStop");
    QStringList boxes;
    for (const TScriptedModalUi::Call &c : rui->log)
        if (c.kind == TScriptedModalUi::Kind::MessageBox)
            boxes.append(c.text);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The signal generator stopped:\n")));
    EXPECT_TRUE(boxes[0].endsWith(SystemReason(ENOSPC))) << boxes[0].toStdString();

    wavinfo info;
    ASSERT_EQ(ReadWavHeader(saved, info), 0) << "what reached the disk is kept";
    EXPECT_EQ(gen->saveFileName, saved);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_EQ(QFileInfo(saved).size(), 44 + qint64(info.dataBytes)) << "the header counts every byte";
    EXPECT_EQ(info.dataBytes % 4, 0u);
    EXPECT_GT(info.dataBytes, 192u * 1024) << "what filled the disk is kept";
    // Frame n holds trunc(A sin(n w)) on both channels, w rounded to single precision.
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(info.dataOffset);
    const QByteArray data = file.read(info.dataBytes);
    const double a = std::trunc(32767 * std::pow(10.0, -6.0 / 20));
    const double w = float(2 * M_PI * 1000 / 48000);
    qint64 off = 0;
    const auto *s = reinterpret_cast<const qint16 *>(data.constData());
    for (qint64 n = 0; n < data.size() / 4; ++n) {
        const double expected = std::trunc(std::sin(double(n) * w) * a);
        off += std::abs(s[2 * n] - expected) > 1 || std::abs(s[2 * n + 1] - expected) > 1;
    }
    EXPECT_EQ(off, 0) << "frames that are not the tone's at their place";
}

// With no device to play on, Start tells the problem in the generator's own words, once, and a
// driving sequence goes on with the failure as the generator's result.
TEST_F(GeneratorFrame, NoDeviceIsToldInTheGeneratorsOwnWords)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    gen->sequencerThreadId = SequencerQueue();
    SetAudioBackends(NoDevices);
    rui->log.clear();
    Trigger("actStart");
    EXPECT_FALSE(gen->IsRunning());
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::MessageBox);
    EXPECT_EQ(LastCall().text, QStringLiteral("Audio device problem!\nCould not start the instrument, "
                                              "check configuration and retary"));
    EXPECT_EQ(LastCall().icon, IModalUi::Error);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1);
    EXPECT_EQ(gen->StartFailure(), QStringLiteral("No playback device"));
    gen->sequencerThreadId = 0;
}

// Above half the sample rate a tone would come out at its alias under the typed frequency's name:
// Start refuses it, saying what can be played, and a playing tone keeps its frequency when a new
// one is out of reach; a sweep may reach half the rate but no further.
TEST_F(GeneratorFrame, AFrequencyTheRateCannotCarryIsRefused)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(gen);
    Edit(gen, 5, QStringLiteral("30000"));
    Trigger("actStart");
    EXPECT_FALSE(gen->IsRunning());
    EXPECT_EQ(LastCall().icon, IModalUi::Warning);
    EXPECT_EQ(LastCall().text, QStringLiteral("The generator cannot play 30000 Hz at a sample rate of 48000 Hz.\n"
                                              "Set \"ChA Frequency\" above 0 Hz and below 24000 Hz (half the "
                                              "sample rate)."));
    EXPECT_EQ(gen->StartFailure(), LastCall().text);

    Edit(gen, 5, QStringLiteral("1000"));
    Trigger("actStart");
    ASSERT_TRUE(gen->IsRunning());
    const auto thread = gen->GeneratorThread();
    ASSERT_TRUE(Row(gen, 6) && Row(gen, 6)->PropText);
    const QString shown = Row(gen, 6)->PropText->text();
    Edit(gen, 6, QStringLiteral("24000"));
    EXPECT_TRUE(LastCall().text.startsWith(QStringLiteral("The generator cannot play 24000 Hz")));
    EXPECT_EQ(gen->GeneratorThread(), thread);
    EXPECT_EQ(gen->settings.ChBFrequency, 1000);
    EXPECT_EQ(thread->ChBFrequency.load(), 1000);
    EXPECT_EQ(Row(gen, 6)->PropText->text(), shown) << "the row shows the frequency that plays";
    Trigger("actStop");

    auto *sweep = Make<TSignalGeneratorForm>("actSignalSweep", QStringLiteral("Sweep"));
    ASSERT_TRUE(sweep);
    Edit(sweep, 6, QStringLiteral("24000.5"));
    Trigger("actStart");
    EXPECT_FALSE(sweep->IsRunning());
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("Set \"Sweep End Freq. [Hz]\" from 0 Hz up to 24000 Hz")));
    Edit(sweep, 6, QStringLiteral("24000"));
    Trigger("actStart");
    EXPECT_TRUE(sweep->IsRunning());
    Trigger("actStop");
}
