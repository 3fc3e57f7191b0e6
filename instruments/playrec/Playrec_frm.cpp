/*
 * Runs an instrument window that either plays a WAV file or records one, chosen by subkind: 2
 * records, any other value plays. Start checks the devices and creates one worker thread; its
 * audio messages come back through HandleCaptureBlock, which writes recorded blocks to a temporary
 * file or shows the playing position. Work on the window is handed from the worker to the GUI
 * thread. Both ways of ending, by the user or by the thread itself, meet in PlayerThreadTerminate
 * or CaptureThreadTerminate, which act only while the thread is still the current one. A recording
 * gets its WAV header after capture has ended and is saved after that, so that order must hold.
 */
#include "instruments/playrec/Playrec_frm.h"

#include "audio/Capturethread.h"
#include "audio/Playerthread.h"
#include "dsp/Resourceload.h"
#include "framework/Captureblock.h"
#include "framework/Capturefault.h"
#include "framework/Devicechoice.h"
#include "framework/Ixomessages.h"
#include "framework/Stopquestions.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/Meterbars.h"
#include "instruments/Outputlevel.h"
#include "instruments/Recordingsave.h"
#include "instruments/playrec/Playrecproperties.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

#include <QKeyEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {


const QString BoxTitle = QStringLiteral("Ixo");
const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");

// Puts the codes of ReadWavHeader and PlayableCheck into words. Codes without a case of their own,
// including -3 for too many channels, get the general format text, and CheckAudioFile adds the
// detail.
QString WavProblemText(int code, const QString &fileName)
{
    switch (code) {
    case -1:
        // The header reader says -1 both for no name and for a file without samples.
        if (fileName.isEmpty() || fileName == u"0")
            return QStringLiteral("No file name has been provided!");
        return QStringLiteral("The file holds no samples!");
    case -2:
        return QStringLiteral("File doesn't exist!");
    case -4:
        return QStringLiteral("Unsupported sample rate!");
    case -5:
        return QStringLiteral("Unsupported bit rate!");
    default:
        return QStringLiteral("Unsupported file format!");
    }
}

// A header read whole may still describe a file the player cannot play. Returns the code for
// wavCheck (-3 its channel count, -4 its sample rate, -5 a sample width the device refuses) with
// what is wrong in detail, or 0 when it plays.
int PlayableCheck(const wavinfo &info, qint32 deviceId, QString &detail)
{
    if (info.channels > TPlayerThread::MaxFileChannels) {
        detail = QStringLiteral("The file has %1 channels; the player plays files of 1 to %2 channels.")
                     .arg(info.channels)
                     .arg(TPlayerThread::MaxFileChannels);
        return -3;
    }
    // Only a format the device refuses is the file's fault; a device that cannot be asked is not.
    const auto refused = [deviceId](const wavinfo &format) {
        const WAVEFORMATEX pcm = TPlayerThread::DeviceFormat(format);
        // WAVE_FORMAT_QUERY only asks whether the format would be accepted and opens nothing, so
        // there is no handle to close. Any result other than WAVERR_BADFORMAT, such as a device in
        // use, counts as not refused.
        return waveOutOpen(nullptr, UINT(deviceId), &pcm, 0, 0, WAVE_FORMAT_QUERY) == WAVERR_BADFORMAT;
    };
    // Asking first with 16 bits tells a bad rate from a bad sample width. For a 24-bit file at
    // 96000 Hz, a refusal of 16 bits at 96000 Hz blames the rate (-4); if that passes and 24 bits
    // is refused, the width is blamed (-5).
    wavinfo sixteen = info;
    sixteen.bitsPerSample = 16;
    if (info.sampleRate > TPlayerThread::MaxSampleRate || refused(sixteen)) {
        detail = QStringLiteral("The file's sample rate of %1 Hz cannot be played.").arg(info.sampleRate);
        return -4;
    }
    if (refused(info)) {
        detail = QStringLiteral("The playback device does not play %1-bit samples.").arg(info.bitsPerSample);
        return -5;
    }
    return 0;
}

// The progress bar the user seeks on: every button press, move and release goes to the form.
class TSeekBar : public QProgressBar
{
public:
    explicit TSeekBar(TPlayRecForm *form) : QProgressBar(form), form_(form) {}

protected:
    // The bar's width goes along with x because the form turns the two into a share of the
    // duration; the bar itself keeps no seek state.
    void mousePressEvent(QMouseEvent *e) override { form_->ProgressBar1MouseDown(int(e->position().x()), width()); }
    void mouseMoveEvent(QMouseEvent *e) override { form_->ProgressBar1MouseMove(int(e->position().x()), width()); }
    void mouseReleaseEvent(QMouseEvent *) override { form_->ProgressBar1MouseUp(); }

private:
    TPlayRecForm *form_;
};

// A height of 0 or less leaves the height to the layout.
QFrame *Panel(QWidget *parent, int height, bool border)
{
    auto *panel = new QFrame(parent);
    if (border)
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (height > 0)
        panel->setFixedHeight(height);
    return panel;
}

}  // namespace

TPlayRecForm::TPlayRecForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                           const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = true;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = canPrint =
        false;
    // Any subkind but 2 makes a player. The progress bar and the state label are both created in
    // either case and only one is shown, so other methods can use them without a null check.
    const bool player = subkind != 2;
    Title = player ? QStringLiteral("Player") : QStringLiteral("Recorder");

    QFrame *top = Panel(this, 40, true);
    InfoLabel = new QLabel(top);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setTextFormat(Qt::PlainText);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(6, 2, 6, 2);
    topLayout->addWidget(InfoLabel);
    ClientLayout()->addWidget(top);

    QFrame *middle = Panel(this, 60, false);
    meter = new TMeterBars(middle, 5, 5, 360, 50, -100, 0);
    ClientLayout()->addWidget(middle, 1);

    QFrame *bottom = Panel(this, 45, true);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 4, 4, 4);
    ProgressBar1 = new TSeekBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range to start with; UpdateSettings sets the maximum to the file's duration, after which
    // one step of the bar is one second.
    ProgressBar1->setRange(0, 10);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(15);
    ProgressBar1->setVisible(player);
    bottomLayout->addWidget(ProgressBar1);
    StateLabel = new QLabel(bottom);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    StateLabel->setFixedHeight(15);
    StateLabel->setVisible(!player);
    StateLabel->setText(QStringLiteral("Idle"));
    bottomLayout->addWidget(StateLabel);
    ClientLayout()->addWidget(bottom);

    Saver = new TRecordingSave(this);
    // Saving reports to the status bar and, on a recorder, to the state label as well.
    Saver->OnStatus = [this](const QString &text) {
        SetStatusText(0, text);
        SetState(text);
    };
    setFocusPolicy(Qt::StrongFocus);  // keys reach the form: F10 cancels an encoding

    RouteStartStop();
    RouteTriggerMessages(true);
    // The form handles the block before the default handler gets the same message.
    RouteMessage(WM_AUDIO_DATA, [this](quintptr w, qintptr l) {
        HandleCaptureBlock(w, l);
        return DefaultHandler(WM_AUDIO_DATA, w, l);
    });
    RouteMessage(MM_MIXM_CONTROL_CHANGE, [this](quintptr w, qintptr l) {
        MixerControlChange();
        return DefaultHandler(MM_MIXM_CONTROL_CHANGE, w, l);
    });
    RouteWindowMessages();

    // Comes after the meter and the labels exist, since loading the devices also sets the meter's
    // sample rate.
    LoadSettings(QString());
    meter->DeviceName = recordDeviceName;
    UpdateCaption(this);
    // The player and recorder keep no placement of their own.
    ShowAsMdiChild(this, QString(), 390, 235);
    ShowPropertiesWhenActivated(this);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TPlayRecForm::~TPlayRecForm()
{
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

bool TPlayRecForm::Measuring() const
{
    // The pointers double as the running state: they are set just before a thread is started and
    // cleared when it has ended or failed to start.
    return playerThread_ != nullptr || captureThread_ != nullptr;
}

// Posts the sequencer its next step after a start or a stop. Nothing is posted without a sequencer
// or when StartMode is 1.
void TPlayRecForm::TellSequencer()
{
    // A start made by the trigger wait: the wait tells the sequencer itself.
    if (startedByTrigger == 1) {
        // The mark counts for one call only; the next start or stop is reported as usual.
        startedByTrigger = 0;
        return;
    }
    // Read once, so the id that is tested is also the one posted to, even if ApplyPropertyList
    // swaps it for 0.
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0 && StartMode != 1)
        PostThreadMessage(sequencer, TM_NEXT_STEP, 0, 0);
}

void TPlayRecForm::StartFailed(const QString &why)
{
    startFailure_.Record(*this, why);
}

void TPlayRecForm::SetState(const QString &text)
{
    if (subkind == 2)
        StateLabel->setText(text);
}

// Each way through, a failed one included, reaches TellSequencer and the state update, so a
// sequence does not hang on an instrument that could not start.
void TPlayRecForm::Start(QObject *)
{
    if (!OpenAudioDevices()) {
        StartFailed(DeviceProblemText);
    } else if (subkind == 2) {
        StartRecorder();
    } else {
        StartPlayer();
    }
    // A driven start goes on with the sequence whatever came of it.
    TellSequencer();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Does nothing while a player runs. The file is checked again on each start, which refreshes
// wavFormat before the thread and the start offset use it.
void TPlayRecForm::StartPlayer()
{
    if (playerThread_)
        return;
    if (const QString problem = CheckAudioFile(); !problem.isEmpty()) {
        ModalUi().MessageBox(BoxTitle, problem, IModalUi::OkOnly, IModalUi::Error);
        InfoLabel->clear();
        StartFailed(problem);
        return;
    }
    const TPlayerLoop loop{loopMode, loopCount};
    auto thread = std::make_shared<TPlayerThread>(true, playbackDeviceId, 15, 32, audioFileName, wavFormat, loop,
                                                  Handle());
    if (thread->Failed()) {
        ModalUi().MessageBox(BoxTitle, DeviceProblemText + QStringLiteral("\n\n") + thread->LastError(),
                             IModalUi::OkOnly, IModalUi::Error);
        StartFailed(thread->LastError());
        return;
    }
    const quint64 frameBytes = quint64(wavFormat.channels) * (wavFormat.bitsPerSample / 8);
    // The bar holds seconds, the thread wants bytes of sample data: at 10 s, 16-bit stereo at
    // 44100 Hz gives 10 * 4 * 44100 = 1764000. The product is formed in 64 bits and capped, as
    // startOffset has only 32. This is also how a seek made while idle takes effect.
    thread->startOffset = quint32(std::min<quint64>(quint64(ProgressBar1->value()) * frameBytes * wavFormat.sampleRate,
                                                    0xFFFFFFFFu));
    // The form holds the thread through a shared pointer and still reads its error after it ends,
    // so the thread must not free itself.
    thread->FreeOnTerminate = false;
    thread->setPriority(ThreadPriority::TimeCritical);
    thread->OnTerminate = [this](TWorkerThread *t) { PlayerThreadTerminate(t); };
    // Position updates queued during an earlier play carry the old number and are dropped by
    // ShowPosition.
    ++playGeneration_;
    playerThread_ = thread;
    SetStatusText(0, QStringLiteral(" Playing..."));
    if (!thread->Start()) {
        // The thread never ran, so its end handler is taken off before the pointer is released and
        // the failure is reported here instead.
        thread->OnTerminate = nullptr;
        playerThread_.reset();
        SetStatusText(0, QStringLiteral("Idle"));
        StartFailed(QStringLiteral("The player could not start"));
        return;
    }
    startFailure_.Clear(*this);
}

// Returns an empty text when the file can be played. It also leaves its result in wavCheck and
// wavFormat, which seeking, the labels and StartPlayer rely on; a nonzero wavCheck turns seeking
// off.
QString TPlayRecForm::CheckAudioFile()
{
    wavCheck = ReadWavHeader(audioFileName, wavFormat);
    QString detail;
    if (wavCheck == 0)
        wavCheck = PlayableCheck(wavFormat, playbackDeviceId, detail);
    if (wavCheck == 0)
        return QString();
    const QString text = WavProblemText(wavCheck, audioFileName);
    return detail.isEmpty() ? text : text + u'\n' + detail;
}

// Everything the capture thread reads, the stream, the format, the counters and the open file, is
// prepared before that thread starts. Each failure on the way closes and removes the temporary
// file.
void TPlayRecForm::StartRecorder()
{
    SetStatusText(1, QStringLiteral("00:00:00"));
    if (captureThread_)
        return;
    const int rate = DeviceSampleRate(sampleRateIndex);
    const int bits = DeviceBitsPerSample(bitsPerSampleIndex);
    captureStream.deviceId = recordDeviceId;
    captureStream.sampleRate = rate;
    captureStream.bitsPerSample = bits;
    captureStream.channels = 2;
    captureStream.lastBuffer = 7;
    // Room for 1024 stereo frames: 16 bits gives 2 * 2 * 1024 = 4096 bytes, 24 bits gives 6144.
    captureStream.bufferSize = bits / 8 * 2 * 1024;
    wavFormat = wavinfo{};
    wavFormat.channels = 2;
    wavFormat.sampleRate = quint32(rate);
    wavFormat.bitsPerSample = quint32(bits);
    wavFormat.bytesPerSample = bits / 8;
    // Whole frames that the WAV size fields can still describe (a smaller limit set by the owner
    // stays).
    const quint64 frameBytes = quint64(2 * bits / 8);
    // The RIFF size field has 32 bits and counts 36 header bytes besides the samples. For 16-bit
    // stereo the limit is 4294967259 rounded down to whole 4-byte frames, 4294967256.
    maxRecordBytes = std::min<quint64>(maxRecordBytes, (0xFFFFFFFFull - 36) / frameBytes * frameBytes);
    recordedBytes_ = 0;
    recordStopping_ = false;
    shownSecond_ = 0;
    takeFault_ = {};
    lostSeen_ = 0;
    SetCaptureFault(takeFault_);

    // A recording that could not be written is refused before it starts, never lost after.
    QString noTemporary;
    tempRecordName = MakeTempFileName(QStringLiteral("~"), &noTemporary);
    // Writing begins at byte 44, which leaves room for the header; FinishRecordFile fills it in
    // once the number of frames is known.
    recordFile_.setFileName(tempRecordName);
    // Unbuffered: what a write took is in the file, so a disk that fills up during the take loses
    // nothing the header then counts.
    if (tempRecordName.isEmpty() ||
        !recordFile_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !recordFile_.seek(44)) {
        const QString why =
            tempRecordName.isEmpty()
                ? QStringLiteral("Unable to create the recording file in the temporary folder %1:\n%2")
                      .arg(QDir::toNativeSeparators(QDir::tempPath()), noTemporary)
                : QStringLiteral("Unable to create the recording file %1:\n%2").arg(tempRecordName, recordFile_.errorString());
        // The text in why is made before this, while the file still holds its error. Closing also
        // has to come before removing, because Windows does not normally delete an open file.
        recordFile_.close();
        if (!tempRecordName.isEmpty())
            QFile::remove(tempRecordName);
        ModalUi().MessageBox(BoxTitle, why, IModalUi::OkOnly, IModalUi::Error);
        StartFailed(why);
        return;
    }
    auto thread = std::make_shared<TCaptureThread>(true, 0, captureStream, this, &CaptureBlockCallback);
    if (thread->Failed()) {
        recordFile_.close();
        QFile::remove(tempRecordName);
        ModalUi().MessageBox(BoxTitle, DeviceProblemText + QStringLiteral("\n\n") + thread->LastError(), IModalUi::OkOnly,
                             IModalUi::Error);
        StartFailed(thread->LastError());
        return;
    }
    thread->FreeOnTerminate = false;
    thread->OnTerminate = [this](TWorkerThread *t) { CaptureThreadTerminate(t); };
    // Set before Start because the first blocks may arrive at once, and EndRecordingEarly copies
    // this pointer from the capture thread to name the take it wants stopped.
    captureThread_ = thread;
    SetStatusText(0, QStringLiteral(" Recording..."));
    SetState(QStringLiteral(" Recording..."));
    if (!thread->Start()) {
        thread->OnTerminate = nullptr;
        captureThread_.reset();
        recordFile_.close();
        QFile::remove(tempRecordName);
        SetStatusText(0, QStringLiteral("Idle"));
        SetState(QStringLiteral("Idle"));
        StartFailed(QStringLiteral("The recorder could not start"));
        return;
    }
    startFailure_.Clear(*this);
}

// Ends whatever is running, the trigger wait included, and returns the bar to its start. The
// sequencer is told only after the threads have been waited for.
void TPlayRecForm::Stop(QObject *)
{
    seekSeconds = 0;
    StopPlayer();
    StopRecorder();
    Perform(Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    ProgressBar1->setValue(ProgressBar1->minimum());
    TellSequencer();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TPlayRecForm::StopPlayer()
{
    // A copy of its own keeps the thread object alive, since PlayerThreadTerminate clears the
    // member.
    const std::shared_ptr<TPlayerThread> thread = playerThread_;
    if (!thread)
        return;
    // The end handler's work is done here once the thread has ended, not while waiting for it.
    thread->OnTerminate = nullptr;
    // WM_QUIT ends the thread's message loop; WaitFor then returns when the thread has finished.
    PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
    thread->WaitFor();
    PlayerThreadTerminate(thread.get());
}

// Same steps as StopPlayer, and for the GUI thread only: called on the capture thread, WaitFor
// would wait for itself. The closing call finishes the file and arranges the saving.
void TPlayRecForm::StopRecorder()
{
    const std::shared_ptr<TCaptureThread> thread = captureThread_;
    if (!thread)
        return;
    thread->OnTerminate = nullptr;
    PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
    thread->WaitFor();
    CaptureThreadTerminate(thread.get());
}

void TPlayRecForm::PlayerThreadTerminate(TWorkerThread *thread)
{
    // An end notice for a thread that is no longer the current one is ignored, so the clean-up
    // runs once per thread and cannot touch a later play.
    if (!playerThread_ || playerThread_.get() != thread)
        return;
    // The member is emptied before any message box opens, so Measuring already says no while the
    // user reads it, and ended keeps the error text available.
    const std::shared_ptr<TPlayerThread> ended = std::move(playerThread_);
    playerThread_.reset();
    ++playGeneration_;  // positions still on their way are not shown any more
    SetStatusText(0, QStringLiteral("Idle"));
    // The duration is meaningful only for a file that passed the check.
    if (wavCheck == 0) {
        ProgressBar1->setValue(0);
        SetStatusText(1, QStringLiteral("00:00:00 - ") + TimeText(qint64(wavFormat.duration)));
    }
    if (ended->Failed())
        ModalUi().MessageBox(BoxTitle, QStringLiteral("Playing stopped:\n") + ended->LastError(), IModalUi::OkOnly,
                             IModalUi::Warning);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TPlayRecForm::CaptureThreadTerminate(TWorkerThread *thread)
{
    if (!captureThread_ || captureThread_.get() != thread)
        return;
    // The error is copied before the thread is released, and a header problem is added on a new
    // line, so the user sees both in one box.
    QString error;
    if (captureThread_->Failed())
        error = captureThread_->LastError();
    captureThread_.reset();
    // The capture has ended: the file is the GUI thread's again.
    if (const QString why = FinishRecordFile(); !why.isEmpty())
        error += (error.isEmpty() ? QString() : QStringLiteral("\n")) + why;
    SetStatusText(0, QStringLiteral("Idle"));
    SetState(QStringLiteral("Idle"));
    // The take is stored once every instrument that Stop all stops has stopped.
    TStopQuestions::Ask(this, [this, error] {
        if (!error.isEmpty())
            ModalUi().MessageBox(BoxTitle, QStringLiteral("Recording stopped:\n") + error, IModalUi::OkOnly,
                                 IModalUi::Warning);
        SaveRecording();
        SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    });
}

// Closing differs from stopping: the capture is ended here without CaptureThreadTerminate, so the
// question about the take is asked at once and not queued through TStopQuestions. Answering No
// deletes the temporary file.
void TPlayRecForm::StopThreads()
{
    StopPlayer();
    if (const std::shared_ptr<TCaptureThread> thread = captureThread_) {
        thread->OnTerminate = nullptr;
        PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
        captureThread_.reset();
        const QString why = FinishRecordFile();
        // A take is never dropped without the user's word.
        const IModalUi::Button answer = ModalUi().MessageBox(
            BoxTitle,
            QStringLiteral("The recorder \"%1\" is closing while it records.\n%2Save the recording?")
                .arg(Name(), why.isEmpty() ? QString() : why + u'\n'),
            IModalUi::YesNo, IModalUi::Question);
        if (answer == IModalUi::Yes)
            SaveRecording();
        else
            QFile::remove(tempRecordName);
    }
    // After the question above, because SaveRecording may still need the saver.
    if (Saver)
        Saver->Close();
    if (meter)
        meter->StopMeter();
    TBaseIxoInstrumentForm::StopThreads();
}

// --- the worker threads' messages --------------------------------------------------------------------

void TPlayRecForm::HandleCaptureBlock(quintptr wParam, qintptr lParam)
{
    // The two uses give lParam different meanings: for a recorder it is the address of a block
    // header, for a player a position in the file, with the total seconds in wParam.
    if (subkind == 2)
        RecordBlock(reinterpret_cast<const WAVEHDR *>(lParam));
    else
        ShowPosition(wParam, lParam);
}

QString TPlayRecForm::FinishRecordFile()
{
    const quint64 frameBytes = quint64(wavFormat.channels) * (wavFormat.bitsPerSample / 8);
    // The frame count comes from the bytes counted, not from the file size: 1764000 bytes of
    // 4-byte frames are 441000 frames. It is set even when the file is not open.
    wavFormat.frameCount = frameBytes == 0 ? 0 : quint32(recordedBytes_ / frameBytes);
    if (!recordFile_.isOpen())
        return QString();
    // The error text is taken while the file is open. The header is written before the file is cut
    // to length, so it describes exactly the frames that stay.
    const QString why = WriteWavHeader(recordFile_, wavFormat)
                            ? QString()
                            : QStringLiteral("The recording's WAV header could not be written: %1")
                                  .arg(recordFile_.errorString());
    // A write that failed may have left part of a frame after the frames counted.
    const qint64 end = 44 + qint64(wavFormat.frameCount) * qint64(frameBytes);
    if (recordFile_.size() > end)
        recordFile_.resize(end);
    recordFile_.close();
    return why;
}

// Runs on the capture thread for each filled block. recordedBytes_ grows by whole frames only, so
// the size check, the elapsed time and the header agree.
void TPlayRecForm::RecordBlock(const WAVEHDR *header)
{
    // Once an early end has been asked for, blocks still coming in are dropped; otherwise they
    // would follow a gap or pass the limit before the GUI thread has stopped the capture.
    if (!header || recordStopping_)
        return;
    const quint64 frameBytes = quint64(wavFormat.channels) * (wavFormat.bitsPerSample / 8);
    // Rounds down to whole frames: with 4-byte frames, 4098 bytes count as 4096. Taking the
    // smaller of the two lengths keeps the read inside the buffer.
    const quint64 bytes = std::min(header->dwBytesRecorded, header->dwBufferLength) / frameBytes * frameBytes;
    // Tested before writing, so a block that would pass the limit is left out entirely and the
    // take so far stays complete.
    if (recordedBytes_ + bytes > maxRecordBytes) {
        EndRecordingEarly(QStringLiteral("The recording has reached the largest size a WAV file can hold and was "
                                         "stopped."));
        return;
    }
    if (recordFile_.isOpen()) {
        // A write cut short (the disk filled up) gives no reason; the next one does.
        qint64 written = 0;
        for (qint64 n = 0; written < qint64(bytes); written += n)
            if ((n = recordFile_.write(header->lpData + written, qint64(bytes) - written)) <= 0)
                break;
        if (written != qint64(bytes)) {
            // The whole frames that reached the file are the take's; the header counts them.
            recordedBytes_ += quint64(written) / frameBytes * frameBytes;
            EndRecordingEarly(QStringLiteral("The recording was stopped: %1").arg(recordFile_.errorString()));
            return;
        }
    }
    recordedBytes_ += bytes;
    // A take that lost frames or clipped is kept as it was recorded, and told.
    takeFault_ |= CaptureBlockFault(*header, captureStream, int(bytes / frameBytes), lostSeen_);
    SetCaptureFault(takeFault_);
    // The divisor is at least 1, which avoids a division by zero.
    const qint64 second = qint64(recordedBytes_ / frameBytes / std::max<quint32>(wavFormat.sampleRate, 1));
    // The exchange lets the text change only when the second does. At 44100 Hz, blocks of 1024
    // frames arrive about 43 times a second.
    if (shownSecond_.exchange(second) != second)
        SetStatusText(1, TimeText(second));
}

void TPlayRecForm::EndRecordingEarly(const QString &why)
{
    // Capture thread: the GUI thread stops the capture (which cannot wait for itself) and saves.
    if (recordStopping_.exchange(true))
        return;
    // The request may run after the form is gone; the pointer is then null and nothing happens.
    QPointer<TPlayRecForm> self(this);
    const std::shared_ptr<TCaptureThread> thread = captureThread_;
    // The thread is captured to identify the take: if the user has already stopped it and begun
    // another, the comparison fails and the new recording goes on.
    PostToGuiThread([self, thread, why] {
        if (!self || self->captureThread_ != thread)
            return;
        self->StopRecorder();
        SendMessage(self->OwnerHandle(), WM_UPDATE_STATE, 0, 0);
        // Shown last, so the capture has been stopped and its file finished before the box waits
        // for the user.
        ModalUi().MessageBox(BoxTitle, why, IModalUi::OkOnly, IModalUi::Warning);
    });
}

void TPlayRecForm::ShowPosition(quintptr totalSeconds, qintptr filePosition)
{
    // Player thread: the position of the last frame read within the file; 0, 0 when it ends.
    if (totalSeconds == 0 && filePosition == 0)
        return;
    const quint64 frameBytes = quint64(wavFormat.channels) * (wavFormat.bitsPerSample / 8);
    // Positions count from the start of the file, so the header is taken off first; a position
    // inside it gives 0. With data at 44 and 4-byte frames at 44100 Hz, position 352844 leaves
    // 352800 bytes, which is 2 s.
    const quint64 inData = quint64(filePosition) > wavFormat.dataOffset ? quint64(filePosition) - wavFormat.dataOffset : 0;
    const qint64 seconds = frameBytes && wavFormat.sampleRate ? qint64(inData / frameBytes / wavFormat.sampleRate) : 0;
    // Taken on the player thread and compared again on the GUI thread, so an update that was
    // overtaken by a stop or a new start is not shown.
    const int generation = playGeneration_;
    QPointer<TPlayRecForm> self(this);
    PostToGuiThread([self, generation, seconds, totalSeconds] {
        if (!self || self->playGeneration_ != generation || !self->playerThread_)
            return;
        // While the user drags, the bar belongs to the mouse; playback must not pull it back.
        if (!self->dragging)
            self->ProgressBar1->setValue(int(std::min<qint64>(seconds, self->ProgressBar1->maximum())));
        self->SetStatusText(1, TimePair(seconds, qint64(totalSeconds)));
    });
}

// --- seeking ---------------------------------------------------------------------------------------

void TPlayRecForm::SeekTo(int x, int width)
{
    const double duration = wavFormat.duration;
    // The share of the width times the bar's maximum: x = 90 on a bar 360 wide with a maximum of
    // 200 gives 50 s. A width of 0 gives the start.
    seekSeconds = width > 0 ? double(ProgressBar1->maximum()) * x / width : 0;
    // The mouse can be dragged past either end of the bar, so the result is held between 0 and the
    // duration.
    seekSeconds = std::clamp(seekSeconds, 0.0, std::max(duration, 0.0));
    SetStatusText(1, TimePair(qint64(seekSeconds), qint64(duration)));
    ProgressBar1->setValue(int(std::ceil(seekSeconds)));
}

void TPlayRecForm::ProgressBar1MouseDown(int x, int width)
{
    // A second button press during a drag is ignored, and so is any press without a playable file.
    if (dragging || wavCheck != 0)
        return;
    SeekTo(x, width);
    // Playing holds still while the user drags; the thread itself goes on serving messages.
    if (playerThread_)
        PostThreadMessage(playerThread_->ThreadID(), TM_PLAYER_HOLD, 0, 1);
    // Set with or without a running player: when idle, the drag just places the bar, and
    // StartPlayer begins from there.
    dragging = true;
}

void TPlayRecForm::ProgressBar1MouseMove(int x, int width)
{
    if (dragging && wavCheck == 0)
        SeekTo(x, width);
}

void TPlayRecForm::ProgressBar1MouseUp()
{
    // The seek is sent once, on release, in whole seconds: 50.7 goes out as 50.
    if (playerThread_ && dragging)
        PostThreadMessage(playerThread_->ThreadID(), TM_PLAYER_SEEK, 0, qintptr(seekSeconds));
    dragging = false;
}

// --- settings and properties -----------------------------------------------------------------------

quint32 TPlayRecForm::MixerLevelOf(bool input) const
{
    // A missing mixer and a failed query both read as level 0, so callers that must tell them
    // apart test the mixer handle first.
    quint32 level = 0;
    const HMIXER mixer = input ? inputMixer : outputMixer;
    if (mixer == 0 || MixerGetLevel(mixer, &level) != MMSYSERR_NOERROR)
        return 0;
    return level;
}

// An empty section loads everything; a named one reloads only that part.
void TPlayRecForm::LoadSettings(const QString &section)
{
    const bool all = section.isEmpty();
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        // The devices are opened before the mixer levels are read, because the reads below depend
        // on the mixer handles.
        OpenAudioDevices();
        // The bars meter the input at the rate the recorder records it.
        if (meter)
            meter->SampleRate = DeviceSampleRate(sampleRateIndex);
        if (outputMixer != 0)
            outputLevel = MixerLevelOf(false);
        if (inputMixer != 0)
            inputLevel = MixerLevelOf(true);
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

// Carries the current values to the devices and the labels. A recorder only needs its input level
// set; the rest concerns the player's file.
void TPlayRecForm::UpdateSettings()
{
    OpenAudioDevices();
    UpdateCaption(this);
    if (subkind == 2) {
        // The level is kept as a floating-point number; it is cut to a whole one and held to 0 to
        // 65535 before the conversion to unsigned, which is undefined for values out of range.
        if (inputMixer != 0)
            MixerSetLevel(inputMixer, quint32(std::clamp(std::trunc(inputLevel), 0.0, 65535.0)));
        return;
    }
    ApplyOutputLevel(*this, outputLevel, balance);
    // A running player is working from wavFormat, so the header is not read again and the bar is
    // not reset under it.
    if (playerThread_)
        return;
    CheckAudioFile();
    ProgressBar1->setMinimum(0);
    ProgressBar1->setValue(0);
    if (wavCheck != 0) {
        InfoLabel->clear();
        SetStatusText(1, QStringLiteral("00:00:00 - 00:00:00"));
        return;
    }
    InfoLabel->setText(WavInfoText(audioFileName, wavFormat));
    // The bar takes an int, so a longer duration is cut to the largest int before the conversion.
    ProgressBar1->setMaximum(int(std::min(wavFormat.duration, 2147483647.0)));
    SetStatusText(1, QStringLiteral("00:00:00 - ") + TimeText(qint64(wavFormat.duration)));
}

PlayRecListValues TPlayRecForm::ListValues() const
{
    PlayRecListValues v;
    v.name = Name();
    v.title = Title;
    v.startMode = StartMode;
    v.audioFileName = audioFileName;
    v.fileNameMode = fileNameMode;
    v.fileType = fileType;
    v.outputLevel = outputLevel;
    v.inputLevel = inputLevel;
    v.balance = balance;
    return v;
}

void TPlayRecForm::BuildPropertyList()
{
    // Rebuilt rows show the values in force: the file-naming mode and the balance are kept (a
    // rebuilt list must neither turn automatic naming into a save dialog nor show a balance the
    // device does not play), the levels are the mixers'.
    outputLevel = 0;
    // Read again from the mixer on each rebuild, since the level may have been changed outside
    // this window.
    if (subkind != 2 && outputMixer != 0)
        outputLevel = MixerLevelOf(false);
    if (subkind == 2 && inputMixer != 0)
        inputLevel = MixerLevelOf(true);
    BuildPlayRecList(subkind, ListValues(), StartModeChoices(this), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

void TPlayRecForm::ApplyPropertyList(TPropertyRow *, int apply1, int)
{
    // A restart for a new file; a driving sequencer is not told of it.
    const ThreadId sequencer = sequencerThreadId.exchange(0);
    const bool restart = apply1 != 0 && Measuring();
    // Stopped before the new values are taken over, so the old play or take ends under its own
    // file name and settings.
    if (restart)
        Stop(this);
    // The current values go in as the fallback, and the fields are then replaced together before
    // UpdateSettings applies them.
    const PlayRecListValues v = ReadPlayRecList(subkind, PropertyValues, ListValues());
    setObjectName(v.name);
    Title = v.title;
    StartMode = v.startMode;
    audioFileName = v.audioFileName;
    fileNameMode = v.fileNameMode;
    fileType = v.fileType;
    outputLevel = v.outputLevel;
    inputLevel = v.inputLevel;
    balance = v.balance;
    UpdateSettings();
    if (restart)
        Start(this);
    sequencerThreadId = sequencer;
}

// Shows the loop rows in a modal sheet. Edits come back through UpdateLoopData, which the sheet
// knows by name only, so renaming that method means changing the text here too.
void TPlayRecForm::SetLoopData(QObject *)
{
    auto *sheet = new TSubSetupForm(this);
    subSetupForm = sheet;
    sheet->setWindowTitle(QStringLiteral("Loop"));
    BuildLoopSheet(loopMode, loopCount, sheet->PropertyRows, sheet->PropertyValues);
    sheet->UpdateMethodName = QStringLiteral("UpdateLoopData");
    sheet->ShowModal();
    delete sheet;
}

void TPlayRecForm::UpdateLoopData(QObject *)
{
    if (subSetupForm) {
        // Read into plain locals first, starting from the present values, and stored afterwards in
        // one step each.
        int mode = loopMode, count = loopCount;
        ReadLoopSheet(subSetupForm->PropertyValues, mode, count);
        loopMode = mode;
        loopCount = count;
    }
    // A running player takes them at the next end of the file.
    if (playerThread_) {
        playerThread_->loopMode = loopMode;
        playerThread_->loopCount = loopCount;
    }
}

// Follows a level changed elsewhere, for example in the system's volume control, and refreshes
// just that one property row. It only reads the mixer, so it sets off no further change.
void TPlayRecForm::MixerControlChange()
{
    const bool input = subkind == 2;
    if ((input ? inputMixer : outputMixer) == 0)
        return;
    const quint32 level = MixerLevelOf(input);
    (input ? inputLevel : outputLevel) = level;
    const int row = PlayRecLevelRow(subkind);
    // The property list may not have been built yet, in which case the row does not exist and only
    // the field is updated.
    if (row < PropertyValues.size()) {
        PropertyValues[row] = QString::number(level);
        if (PropertyWindow)
            SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, quintptr(row), qintptr(Handle()));
    }
}

void TPlayRecForm::keyPressEvent(QKeyEvent *event)
{
    // F10 is taken only while an encoding runs; at other times it goes to the base class like any
    // other key.
    if (event->key() == Qt::Key_F10 && Saver->IsEncoding()) {
        FormKeyDown(event->key());
        event->accept();
        return;
    }
    TBaseIxoInstrumentForm::keyPressEvent(event);
}

void TPlayRecForm::FormKeyDown(int key)
{
    if (key == Qt::Key_F10 && Saver->IsEncoding())
        Saver->CancelEncoding();
}

int TPlayRecForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    // Hands on what StartFailed recorded; a later successful start clears it, so an old failure is
    // not reported for a new run.
    return startFailure_.Report(*this, cycleNode, resultTree);
}
