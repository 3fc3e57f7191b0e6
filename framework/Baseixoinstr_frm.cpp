/*
 * Gives every instrument form its shared frame: status bar, audio devices with their mixers and
 * calibration, links to other instruments, message routes and an orderly end. Commands arrive as
 * window messages and lead to operations such as Start and Stop, which do nothing here; trigger,
 * overlay, limit, plot and zoom calls go on to free functions that take the form. Capture threads
 * may report status and faults: the values are kept under a mutex and the panels are changed on
 * the GUI thread. Finding devices comes before loading calibrations, which go by device name, and
 * Shutdown ends the threads before it releases buffers and mixers.
 */
#include "framework/Baseixoinstr_frm.h"

#include "framework/Calstore.h"
#include "framework/Correction.h"
#include "framework/Devicechoice.h"
#include "framework/Devicethreads.h"
#include "framework/Ixomessages.h"
#include "framework/Statuspanel.h"
#include "framework/Limits.h"
#include "framework/Mainframe.h"
#include "framework/Memdata.h"
#include "framework/Triggerwait.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"
#include "settings/Config.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const QString DevicesSection = QStringLiteral("Devices");
const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");

// The device name is a fixed array that need not hold a terminating zero when it is full, so the
// length is bounded by MAXPNAMELEN.
QString CapsName(const char (&name)[MAXPNAMELEN])
{
    return QString::fromLatin1(name, qsizetype(qstrnlen(name, MAXPNAMELEN)));
}

void ShowWarningPanel(QLabel *panel, const QString &text, const QString &toolTip)
{
    panel->setText(text);
    panel->setToolTip(toolTip);
    panel->setVisible(!text.isEmpty());
}

}  // namespace

QString AudioDeviceProblemText()
{
    return DeviceProblemText;
}

TBaseIxoInstrumentForm::TBaseIxoInstrumentForm(QWidget *owner, TBaseIxoForm *propertyWindow,
                                               int kind, int subkind, const QString &name,
                                               mset *measurementSet)
    : TBaseIxoForm(owner), Mset(measurementSet), PropertyWindow(propertyWindow), kind(kind),
      subkind(subkind), Title(name)
{
    // Name() returns this object name, and linked instruments compare their linkedName with it.
    setObjectName(name);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // An empty layout for the instrument's own content. Its stretch of 1 gives it the height that
    // the status bar leaves.
    clientLayout_ = new QVBoxLayout;
    clientLayout_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(clientLayout_, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // Panels of 100, 160 and 50 pixels at least while they hold a text (an empty one takes no
    // room); a longer text widens its panel, and where the window is too narrow for every text the
    // panels wrap theirs onto more lines rather than cut them. The last panel takes what is left.
    const int widths[3] = {100, 160, 50};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new TStatusPanel(StatusBar1);
        statusPanels_[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(statusPanels_[i], i == 2 ? 1 : 0);
    }
    statusPanels_[0]->setText(QStringLiteral("Idle"));
    statusPanels_[1]->hide();
    statusPanels_[2]->hide();
    // Warnings at the bar's right end, in red, shown only while there is one.
    for (QLabel **panel : {&correctionPanel_, &captureFaultPanel_}) {
        *panel = new TStatusPanel(StatusBar1);
        (*panel)->setStyleSheet(QStringLiteral("QLabel { color: #e03030; font-weight: bold; }"));
        (*panel)->hide();
        // Permanent widgets stand at the right and are not covered by the bar's temporary
        // messages.
        StatusBar1->addPermanentWidget(*panel);
    }
    correctionPanel_->setObjectName(QStringLiteral("CorrectionPanel"));
    captureFaultPanel_->setObjectName(QStringLiteral("CaptureFaultPanel"));
    // Beside the fault, in the bar's own colour: an overload the measurement is not made from.
    captureNotePanel_ = new TStatusPanel(StatusBar1);
    captureNotePanel_->setObjectName(QStringLiteral("CaptureNotePanel"));
    captureNotePanel_->hide();
    StatusBar1->addPermanentWidget(captureNotePanel_);
    outer->addWidget(StatusBar1);
}

// Derived parts are already destroyed here, so an override of theirs can no longer run. For a form
// that was closed before, Shutdown returns at once.
TBaseIxoInstrumentForm::~TBaseIxoInstrumentForm()
{
    Shutdown();
}

TLocked<TInstrumentData> TBaseIxoInstrumentForm::Data()
{
    return TLocked<TInstrumentData>(dataMutex_, data_);
}

TLocked<const TInstrumentData> TBaseIxoInstrumentForm::Data() const
{
    return TLocked<const TInstrumentData>(dataMutex_, data_);
}

void TBaseIxoInstrumentForm::SetStatusText(int panel, const QString &text)
{
    if (panel < 0 || panel > 2)
        return;
    if (!IsGuiThread()) {
        // The trigger wait reports from its capture thread.
        QPointer<TBaseIxoInstrumentForm> self(this);
        // The form may be destroyed before the request runs, so the lambda holds a guarded pointer
        // and its own copy of the text.
        PostToGuiThread([self, panel, text] {
            if (self)
                self->SetStatusText(panel, text);
        });
        return;
    }
    statusPanels_[panel]->setText(text);
    // An empty panel takes no room from the texts beside it.
    statusPanels_[panel]->setVisible(panel == 0 || !text.isEmpty());
}

QString TBaseIxoInstrumentForm::StatusText(int panel) const
{
    return panel >= 0 && panel <= 2 ? statusPanels_[panel]->text() : QString();
}

void TBaseIxoInstrumentForm::SetStatusToolTip(int panel, const QString &text)
{
    if (panel >= 0 && panel <= 2)
        statusPanels_[panel]->setToolTip(text);
}

void TBaseIxoInstrumentForm::SetCaptureFault(const capturefault &fault, quint32 unreadOverload)
{
    // A channel already reported as a fault is not repeated in the note: with fault.overload 1 and
    // unreadOverload 3, only bit 2 remains.
    unreadOverload &= ~fault.overload;
    {
        // The lock covers only the compare and the store. It must be released before
        // RefreshOnGuiThread, which on the GUI thread runs the refresh at once, and the refresh
        // takes the same mutex again.
        std::lock_guard lock(faultMutex_);
        // An unchanged state posts nothing, so a capture thread can report the same fault
        // repeatedly without flooding the GUI thread.
        if (fault == captureFault_ && unreadOverload == unreadOverload_)
            return;
        captureFault_ = fault;
        unreadOverload_ = unreadOverload;
    }
    RefreshOnGuiThread([](TBaseIxoInstrumentForm &f) {
        // Only the overload field is filled in, so the note's text comes from the unread channels'
        // overload alone. The values are read when the refresh runs, so a delayed request shows
        // the newest state, not the one that caused it.
        capturefault unread;
        {
            std::lock_guard lock(f.faultMutex_);
            unread.overload = f.unreadOverload_;
        }
        const QString text = CaptureFaultText(f.CaptureFault());
        ShowWarningPanel(f.captureFaultPanel_, text, text);  // the whole text where a narrow window cuts it
        const QString note = unread.overload != 0 ? CaptureFaultText(unread) + QStringLiteral(" (not measured)") : QString();
        ShowWarningPanel(f.captureNotePanel_, note,
                         note.isEmpty() ? QString()
                                        : QStringLiteral("The measurement is not made from this channel: its overload "
                                                         "does not fail it."));
    });
}

void TBaseIxoInstrumentForm::SetCorrectionWarning(const QString &text, const QString &detail)
{
    {
        std::lock_guard lock(faultMutex_);
        // Text and detail are compared together: a new detail under the same text still updates
        // the tool tip.
        if (correctionWarning_ == std::pair(text, detail))
            return;
        correctionWarning_ = {text, detail};
    }
    RefreshOnGuiThread([](TBaseIxoInstrumentForm &f) {
        std::pair<QString, QString> warning;
        {
            std::lock_guard lock(f.faultMutex_);
            warning = f.correctionWarning_;
        }
        ShowWarningPanel(f.correctionPanel_, warning.first, warning.second);
    });
}

QString TBaseIxoInstrumentForm::CorrectionWarningStatus() const
{
    // isVisibleTo asks whether the panel would show if the status bar did, so the answer is right
    // even while the whole window is hidden.
    return correctionPanel_->isVisibleTo(StatusBar1) ? correctionPanel_->text() : QString();
}

// refresh is a plain function pointer, so a lambda passed here cannot capture anything. It has to
// read its values from the form, under the mutex, when it runs.
void TBaseIxoInstrumentForm::RefreshOnGuiThread(void (*refresh)(TBaseIxoInstrumentForm &))
{
    if (IsGuiThread()) {
        refresh(*this);
        return;
    }
    QPointer<TBaseIxoInstrumentForm> self(this);
    PostToGuiThread([self, refresh] {
        if (self)
            refresh(*self);
    });
}

capturefault TBaseIxoInstrumentForm::CaptureFault() const
{
    std::lock_guard lock(faultMutex_);
    return captureFault_;
}

QString TBaseIxoInstrumentForm::CaptureFaultStatus() const
{
    return captureFaultPanel_->isVisibleTo(StatusBar1) ? captureFaultPanel_->text() : QString();
}

QString TBaseIxoInstrumentForm::CaptureNoteStatus() const
{
    return captureNotePanel_->isVisibleTo(StatusBar1) ? captureNotePanel_->text() : QString();
}

// --- operations the instruments override ---------------------------------------------------------

bool TBaseIxoInstrumentForm::IsRunning() const { return Measuring() || triggerThread != nullptr; }
// Until an instrument overrides this, IsRunning is true only while there is a trigger thread.
bool TBaseIxoInstrumentForm::Measuring() const { return false; }

QString TBaseIxoInstrumentForm::StartFailure() const { return {}; }
void TBaseIxoInstrumentForm::Start(QObject *) {}
void TBaseIxoInstrumentForm::Restart(QObject *) {}
void TBaseIxoInstrumentForm::Stop(QObject *) {}
void TBaseIxoInstrumentForm::Print(int) {}
void TBaseIxoInstrumentForm::LoadSettings(const QString &) {}
void TBaseIxoInstrumentForm::SaveSettings() {}
int TBaseIxoInstrumentForm::ReportResult(TResultNode *, TResultNode *) { return 0; }
void TBaseIxoInstrumentForm::BuildCursorMenu() {}
void TBaseIxoInstrumentForm::SetLimits(QObject *) {}
void TBaseIxoInstrumentForm::UpdateLimits(QObject *) {}
void TBaseIxoInstrumentForm::SetAppearance(QObject *) {}
void TBaseIxoInstrumentForm::UpdateAppearance(QObject *) {}
void TBaseIxoInstrumentForm::SetRanges(QObject *) {}
void TBaseIxoInstrumentForm::UpdateRanges(QObject *) {}
void TBaseIxoInstrumentForm::Redraw() {}
void TBaseIxoInstrumentForm::PaintToCanvas(QPainter *, int, int, bool) {}
int TBaseIxoInstrumentForm::ProcessData(TMemoryData *, const procparams *) { return 0; }
void TBaseIxoInstrumentForm::UndoProcessing() {}
void TBaseIxoInstrumentForm::ConfirmProcessing() {}
void TBaseIxoInstrumentForm::BeginProcessing() {}

// --- trigger wait, overlays, limit lines, plot buffers, zoom and correction files -----------------
// The base behaviour lives in Triggerwait, Memdata, Limits, Plotbuffer, Zoom and Correction.

void TBaseIxoInstrumentForm::StartTriggerWait(QObject *) { ::StartTriggerWait(*this); }
// The leading :: is needed in these wrappers: inside the class, the plain name finds the member
// function and hides the free one.
void TBaseIxoInstrumentForm::StopTriggerWait(QObject *) { ::StopTriggerWait(*this); }

// The base passes on only the name; the two integers are ignored.
HWND TBaseIxoInstrumentForm::MeasureToMemory(const QString &name, int, int)
{
    return ::MeasureToMemory(*this, name);
}
void TBaseIxoInstrumentForm::RecallMemory(HWND overlay) { ::RecallMemory(*this, overlay); }
void TBaseIxoInstrumentForm::DeleteMemory(HWND overlay) { ::DeleteMemory(*this, overlay); }
void TBaseIxoInstrumentForm::DeleteAllMemory() { ::DeleteAllMemory(*this); }
int TBaseIxoInstrumentForm::MemoryCount() { return ::MemoryCount(*this); }

void TBaseIxoInstrumentForm::DeleteLimit(int id) { ::DeleteLimit(*this, id); }
void TBaseIxoInstrumentForm::NewDefaultLimit(int id) { ::NewDefaultLimit(*this, id); }
int TBaseIxoInstrumentForm::LimitCount() { return ::LimitCount(*this); }
bool TBaseIxoInstrumentForm::HasLimit(int id) { return ::HasLimit(*this, id); }
int TBaseIxoInstrumentForm::CopyLimit(int sourceId, int newId, double levelOffset)
{
    return ::CopyLimit(*this, sourceId, newId, levelOffset);
}
int TBaseIxoInstrumentForm::CheckLimits(int mode) { return ::CheckLimits(*this, mode); }
void TBaseIxoInstrumentForm::SelectLimit(int id) { ::SelectLimit(*this, id); }
void TBaseIxoInstrumentForm::PickLimitPoint(double x, double y, bool xIsIndex)
{
    ::PickLimitPoint(*this, x, y, xIsIndex);
}
void TBaseIxoInstrumentForm::DragLimitPoint(int x, int y) { ::DragLimitPoint(*this, x, y); }

void TBaseIxoInstrumentForm::CreatePlotBuffers(int width, int height)
{
    ::CreatePlotBuffers(*this, width, height);
}
void TBaseIxoInstrumentForm::ResizePlotBuffers(int width, int height)
{
    ::ResizePlotBuffers(*this, width, height);
}

void TBaseIxoInstrumentForm::ZoomRectFromMouse(int phase, int x, int y)
{
    ::ZoomRectFromMouse(*this, phase, x, y);
}
void TBaseIxoInstrumentForm::ToggleZoomMode(QObject *) { ::ToggleZoomMode(*this); }
void TBaseIxoInstrumentForm::ZoomOut(QObject *) { ::ZoomOut(*this); }

int TBaseIxoInstrumentForm::LoadCorrectionFile(const QString &fileName, int linesToSkip, int fieldSeparator,
                                               int qualifier, int decimalSeparator, bool reportErrors)
{
    return ::LoadCorrectionFile(*this, fileName, linesToSkip, fieldSeparator, qualifier, decimalSeparator,
                                reportErrors);
}

void TBaseIxoInstrumentForm::HideDockPanels()
{
    if (IMainFrame *frame = MainFrame())
        frame->HideDockPanels();
}

void TBaseIxoInstrumentForm::FormMouseEnter(QObject *)
{
    HideDockPanels();
}

// --- devices and calibration ---------------------------------------------------------------------

void TBaseIxoInstrumentForm::LoadDeviceSettings()
{
    const Config config;
    // A missing key gives index 0, device 0 or an empty name. The device ids read below last only
    // until FindAudioDevices, which sets both to -1 and chooses again by name.
    sampleRateIndex = config.ReadInteger(DevicesSection, QStringLiteral("SamplingFrequency"), 0);
    bitsPerSampleIndex = config.ReadInteger(DevicesSection, QStringLiteral("BitxSample"), 0);
    // A side that the instrument does not use keeps the id and name it had.
    if (usePlaybackDevice) {
        playbackDeviceId = config.ReadInteger(DevicesSection, QStringLiteral("PlaybackDeviceID"), 0);
        playbackDeviceName = config.ReadString(DevicesSection, QStringLiteral("PlaybackDeviceName"), QString());
    }
    if (useRecordDevice) {
        recordDeviceId = config.ReadInteger(DevicesSection, QStringLiteral("RecordDeviceID"), 0);
        recordDeviceName = config.ReadString(DevicesSection, QStringLiteral("RecordDeviceName"), QString());
    }
}

// Keeps at most one mixer open per direction. With input device 2 open, asking for 2 again reuses
// the handle, while asking for 3 closes it and opens the other. A negative id just closes, and the
// MMSYSERR_BADDEVICEID it returns is then of no interest to the caller.
MMRESULT TBaseIxoInstrumentForm::OpenSideMixer(bool input, int deviceId)
{
    HMIXER &mixer = input ? inputMixer : outputMixer;
    int &owner = input ? inputMixerDevice_ : outputMixerDevice_;
    if (mixer != 0 && owner == deviceId)
        return MMSYSERR_NOERROR;
    if (mixer != 0)
        mixerClose(mixer);
    // Handle and device are reset together before the open, so after a failure the pair reads 0
    // and -1 and the next call tries again.
    mixer = 0;
    owner = -1;
    if (deviceId < 0)
        return MMSYSERR_BADDEVICEID;
    // The object flag makes mixerOpen take deviceId as a wave device number instead of a mixer
    // number. CALLBACK_WINDOW sends the mixer's change messages to this form's handle.
    const quint32 kindFlag = input ? MIXER_OBJECTF_WAVEIN : MIXER_OBJECTF_WAVEOUT;
    const MMRESULT status = mixerOpen(&mixer, UINT(deviceId), Handle(), 0, kindFlag | CALLBACK_WINDOW);
    if (status == MMSYSERR_NOERROR)
        owner = deviceId;
    else
        mixer = 0;
    return status;
}

void TBaseIxoInstrumentForm::CloseMixers()
{
    OpenSideMixer(true, -1);
    OpenSideMixer(false, -1);
}

bool TBaseIxoInstrumentForm::FindRecordDevice()
{
    // The lambda names device i, or gives nullopt when its capabilities cannot be read. The choice
    // is made from these names and the stored one, since device numbers can shift when hardware is
    // added or removed.
    const auto choice = ChooseDevice(int(waveInGetNumDevs()), [](int i) -> std::optional<QString> {
        WAVEINCAPS caps;
        if (waveInGetDevCaps(UINT(i), &caps) != MMSYSERR_NOERROR)
            return std::nullopt;
        return CapsName(caps.szPname);
    }, recordDeviceName);
    // The second query fills inputCaps for the chosen device. If it fails, the side counts as
    // unusable and its mixer is closed; recordDeviceId is not touched, so it stays at the -1 that
    // FindAudioDevices gave it.
    if (!choice || waveInGetDevCaps(UINT(choice->id), &inputCaps) != MMSYSERR_NOERROR) {
        OpenSideMixer(true, -1);
        return false;
    }
    recordDeviceId = choice->id;
    if (choice->fellBack) {
        // The stored calibration belonged to another device.
        recordDeviceName = choice->name;
        calibration.ChannelALevelCalibrationStatus = 0;
        calibration.ChannelBLevelCalibrationStatus = 0;
        calibration.ChannelABLevelDifferenceStatus = 0;
    }
    // The mixer's status is not checked: a device whose mixer cannot be opened still counts as
    // found.
    OpenSideMixer(true, recordDeviceId);
    return true;
}

bool TBaseIxoInstrumentForm::FindPlaybackDevice()
{
    const auto choice = ChooseDevice(int(waveOutGetNumDevs()), [](int i) -> std::optional<QString> {
        WAVEOUTCAPS caps;
        if (waveOutGetDevCaps(UINT(i), &caps) != MMSYSERR_NOERROR)
            return std::nullopt;
        return CapsName(caps.szPname);
    }, playbackDeviceName);
    if (!choice || waveOutGetDevCaps(UINT(choice->id), &outputCaps) != MMSYSERR_NOERROR) {
        OpenSideMixer(false, -1);
        return false;
    }
    playbackDeviceId = choice->id;
    // As on the record side, a fallback takes over the new device's name and drops the
    // calibration. The output level returns to 0 as well, because StimulusLevelDbfs uses it once
    // the calibration status is no longer 1.
    if (choice->fellBack) {
        playbackDeviceName = choice->name;
        calibration.OutputLevelCalibrationStatus = 0;
        outputLevelDbfs = 0.0f;
    }
    OpenSideMixer(false, playbackDeviceId);
    return true;
}

bool TBaseIxoInstrumentForm::OpenAudioDevices()
{
    if (FindAudioDevices())
        return true;
    // Also reached from Start on the trigger capture thread.
    RunOnGuiThread([] {
        ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText, IModalUi::OkOnly, IModalUi::Error);
    });
    return false;
}

bool TBaseIxoInstrumentForm::FindAudioDevices()
{
    // Both ids are cleared first, so a side that is unused or not found cannot keep the number of
    // an earlier device.
    recordDeviceId = -1;
    playbackDeviceId = -1;
    // A side that is not used counts as usable, so a playback-only instrument is ready without any
    // record device. Both sides are searched even when the first one fails.
    bool recordUsable = true;
    bool playbackUsable = true;
    if (useRecordDevice)
        recordUsable = FindRecordDevice();
    else
        OpenSideMixer(true, -1);
    if (usePlaybackDevice)
        playbackUsable = FindPlaybackDevice();
    else
        OpenSideMixer(false, -1);
    devicesReady = recordUsable && playbackUsable;
    return devicesReady;
}

void TBaseIxoInstrumentForm::LoadCalibrations()
{
    std::optional<qint32> inputLevel;
    // The current calibration goes in and the result replaces it. The device names select the
    // entries, so this belongs after FindAudioDevices, which may have changed a name by falling
    // back and which sets the id needed for the mixer below.
    calibration = InstrumentCalibration(recordDeviceName, useRecordDevice, playbackDeviceName, usePlaybackDevice,
                                        calibration, &inputLevel);
    // A calibrated input is only right at the record volume it was calibrated at.
    if (inputLevel && OpenSideMixer(true, recordDeviceId) == MMSYSERR_NOERROR)
        MixerSetLevel(inputMixer, quint32(qBound(0, int(*inputLevel), int(MixerLevelMax))));
}

MMRESULT TBaseIxoInstrumentForm::SetOutputLevel(int level)
{
    // With no playback device the id is -1, so this returns MMSYSERR_BADDEVICEID and no volume is
    // changed.
    const MMRESULT status = OpenSideMixer(false, playbackDeviceId);
    if (status != MMSYSERR_NOERROR)
        return status;
    return MixerSetLevel(outputMixer, quint32(qBound(0, level, int(MixerLevelMax))));
}

float TBaseIxoInstrumentForm::StimulusLevelDbfs() const
{
    // Only status 1 selects the fixed level of 0 dBFS; any other status uses outputLevelDbfs.
    return calibration.OutputLevelCalibrationStatus == 1 ? 0.0f : outputLevelDbfs;
}

bool TBaseIxoInstrumentForm::GetCalibrationState(bool checkLevel, bool checkDifference)
{
    // When nothing is asked for, the answer is false, not true.
    if (!checkLevel && !checkDifference)
        return false;
    bool calibrated = true;
    // The level is checked only for the microphone's own channel, A for 0 and B for 1. With
    // MicrophoneChannel 1, channel B calibrated and the A-B difference not, asking for the level
    // alone gives true and asking for both gives false.
    if (checkLevel) {
        if (MicrophoneChannel == 0)
            calibrated = calibration.ChannelALevelCalibrationStatus != 0;
        else if (MicrophoneChannel == 1)
            calibrated = calibration.ChannelBLevelCalibrationStatus != 0;
    }
    if (checkDifference)
        calibrated = calibrated && calibration.ChannelABLevelDifferenceStatus != 0;
    return calibrated;
}

// --- links and the sequencer ---------------------------------------------------------------------

void TBaseIxoInstrumentForm::NotifyLinkThread()
{
    // The atomic is read once, so the id that is tested is also the id that is posted to. Zero
    // means that no sequencer is waiting.
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0)
        PostThreadMessage(sequencer, TM_INSTRUMENT_DONE, 0, qintptr(Handle()));
}

void TBaseIxoInstrumentForm::NotifyLinkedInstruments(QObject *)
{
    IMainFrame *frame = MainFrame();
    if (!frame)
        return;
    // A receiver may change the registry; walk a snapshot and skip what has gone since.
    QList<QPointer<QObject>> components;
    for (QObject *c : frame->Components())
        components.append(c);
    for (const QPointer<QObject> &component : components) {
        if (!component || component == this)
            continue;
        // Only direct descendants of the base: an instrument class derived from another
        // instrument class is not told.
        if (component->metaObject()->superClass() != &TBaseIxoInstrumentForm::staticMetaObject)
            continue;
        // The superclass test above is what makes this static_cast valid.
        auto *other = static_cast<TBaseIxoInstrumentForm *>(component.data());
        // A closed form can still exist as an object; it must not be started again.
        if (other->IsShutDown())
            continue;
        // StartMode 2 marks an instrument that starts when its source has finished. It must be of
        // the same kind and subkind, and its linkedName must be this form's name; lParam tells it
        // which form finished.
        if (other->kind == kind && other->subkind == subkind && other->StartMode == 2) {
            if (other->linkedName == Name())
                Perform(other->Handle(), WM_SOURCE_FINISHED, 0, qintptr(Handle()));
        } else if (other->kind >= 50 && other->kind <= 59) {
            // Kinds 50 to 59 are told without a link by name. They receive the sequencer id before
            // the message, because their handler may already need it to report through
            // NotifyLinkThread.
            other->sequencerThreadId = sequencerThreadId.load();
            Perform(other->Handle(), WM_SOURCE_FINISHED, 0, qintptr(Handle()));
        }
    }
}

// --- command messages ----------------------------------------------------------------------------

void TBaseIxoInstrumentForm::ActivateMdiWindow()
{
    // A form outside an MDI sub-window is left alone, and a sub-window that is already active is
    // not activated again.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (QMdiArea *area = sub->mdiArea(); area && area->activeSubWindow() != sub)
            area->setActiveSubWindow(sub);
}

void TBaseIxoInstrumentForm::ShowPropertiesInWindow()
{
    if (PropertyWindow)
        SendMessage(PropertyWindow->Handle(), WM_SHOW_PROPERTIES, 0, qintptr(Handle()));
}

void TBaseIxoInstrumentForm::RouteWindowMessages()
{
    RouteMessage(WM_REFRESH_PROPERTIES, [this](quintptr w, qintptr l) {
        // The rows are rebuilt before the property window is told, so that it does not show the
        // old settings.
        BuildPropertyList();
        ShowPropertiesInWindow();
        return DefaultHandler(WM_REFRESH_PROPERTIES, w, l);
    });
    RouteMessage(WM_CHILDACTIVATE, [this](quintptr w, qintptr l) {
        // Becoming the active window shows this form's properties.
        ActivateMdiWindow();
        return DefaultHandler(WM_CHILDACTIVATE, w, l);
    });
}

void TBaseIxoInstrumentForm::RouteStartStop(bool linkedIgnoresStart)
{
    RouteMessage(WM_INSTRUMENT_START, [this, linkedIgnoresStart](quintptr w, qintptr l) {
        // With linkedIgnoresStart set, an instrument in StartMode 2 ignores the start command and
        // waits for its source instead. RefuseStartWhileLeftBehind is asked only when the start is
        // not ignored already, since && stops at the first false.
        if (!(linkedIgnoresStart && StartMode == 2) && !RefuseStartWhileLeftBehind(*this))
            Start(this);
        return DefaultHandler(WM_INSTRUMENT_START, w, l);
    });
    RouteMessage(WM_INSTRUMENT_STOP, [this](quintptr w, qintptr l) {
        Stop(this);
        return DefaultHandler(WM_INSTRUMENT_STOP, w, l);
    });
}

// --- trigger messages ----------------------------------------------------------------------------

void TBaseIxoInstrumentForm::RouteTriggerMessages(bool detection)
{
    RouteMessage(WM_START_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStartTriggerWait(w, l); });
    // Without detection only the start message is routed; stop and data messages then fall through
    // to DefaultHandler.
    if (!detection)
        return;
    RouteMessage(WM_STOP_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStopTriggerWait(w, l); });
    RouteMessage(WM_TRIGGER_DATA, [this](quintptr w, qintptr l) { return DetectTrigger(w, l); });
}

qintptr TBaseIxoInstrumentForm::WMStartTriggerWait(quintptr wParam, qintptr lParam)
{
    StartTriggerWait(this);
    return DefaultHandler(WM_START_TRIGGER_WAIT, wParam, lParam);
}

qintptr TBaseIxoInstrumentForm::WMStopTriggerWait(quintptr wParam, qintptr lParam)
{
    StopTriggerWait(this);
    return DefaultHandler(WM_STOP_TRIGGER_WAIT, wParam, lParam);
}

// lParam carries the address of the WAVEHDR with the captured block. This runs on the worker that
// sent it, so no widget may be touched here.
qintptr TBaseIxoInstrumentForm::DetectTrigger(quintptr wParam, qintptr lParam)
{
    ::DetectTrigger(*this, reinterpret_cast<const WAVEHDR *>(lParam));
    return DefaultHandler(WM_TRIGGER_DATA, wParam, lParam);
}

// --- release and close ---------------------------------------------------------------------------

void TBaseIxoInstrumentForm::StopTriggerThread()
{
    // The member is emptied first: IsRunning no longer counts the trigger thread, and a second
    // call finds nothing to stop.
    std::shared_ptr<TWorkerThread> thread = std::move(triggerThread);
    triggerThread.reset();
    if (!thread)
        return;
    // Handler and self-release are switched off before Terminate, so that the thread's end does
    // not call back into a form being closed and the local shared_ptr keeps the object alive for
    // EndDeviceThread.
    thread->OnTerminate = nullptr;
    thread->FreeOnTerminate = false;
    thread->Terminate();
    EndDeviceThread(*this, thread);
}

void TBaseIxoInstrumentForm::StopThreads()
{
    StopTriggerThread();
}

void TBaseIxoInstrumentForm::ReleaseResources()
{
    // After Shutdown's StopThreads this finds no thread and returns. It stands here so that a
    // direct call also ends the trigger thread before the data and plot buffers go.
    StopTriggerThread();
    Data()->Release();
    plotBuffers.Release();
    timePlotBuffers.Release();
    CloseMixers();
}

void TBaseIxoInstrumentForm::Shutdown()
{
    if (shutDown_)
        return;
    // Set before anything else, because closeEvent, CloseForm and the destructor can each get
    // here, and the messages sent below may lead back into this form.
    shutDown_ = true;
    // A zero handle makes the property window let go of this form while the form still exists.
    if (PropertyWindow)
        SendMessage(PropertyWindow->Handle(), WM_SHOW_PROPERTIES, 0, 0);
    // Leaving the registry before the threads are stopped keeps other instruments from finding
    // this form while it is being taken apart.
    LeaveOwnerRegistry();
    StopThreads();
    ReleaseResources();
}

void TBaseIxoInstrumentForm::closeEvent(QCloseEvent *event)
{
    Shutdown();
    event->accept();
}

bool TBaseIxoInstrumentForm::CloseForm()
{
    QWidget *window = this;
    // Inside an MDI area the sub-window is closed in place of the form, so that no empty frame is
    // left behind.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        window = sub;
    // close() may delete the window, and this form with it, when it is set to delete on close. The
    // guard then turns null.
    QPointer<QWidget> guard(window);
    // Fetched now because the form, and with it OwnerHandle, may be gone after close().
    const HWND mainFrame = OwnerHandle();
    // A refused close leaves the form in use.
    if (!window->close())
        return false;
    // The window was only hidden, so it is deleted here. Shutdown runs first, while the form is
    // still complete, in case closing the sub-window did not reach its closeEvent; otherwise it
    // does nothing.
    if (guard) {
        Shutdown();
        delete guard.data();
    }
    // From here on only locals may be used, since this object no longer exists.
    SendMessage(mainFrame, WM_UPDATE_STATE, 0, 0);
    return true;
}
