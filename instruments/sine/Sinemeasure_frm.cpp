/*
 * Measures a device with a swept sine, draws its magnitude and phase curves and judges them
 * against limit lines. Start hands the run parameters to run_; when the recording ends,
 * RecordingEnded has AnalyzeCapture turn the file into spectra and ProcessData turn the spectra
 * into traces, then reports and repaints. The facts of the last sweep (rate, sweep, reference
 * channel, band) are kept apart from the settings, so a setting changed later does not alter how
 * existing spectra are read. Spectra, traces and ranges are reached through Data(), which is held
 * in short scopes around their use.
 */
#include "instruments/sine/Sinemeasure_frm.h"

#include "audio/Sweepthread.h"
#include "dsp/Blocklevels.h"
#include "dsp/Lcrmeasure.h"
#include "dsp/Sweepanalysis.h"
#include "framework/Ixomessages.h"
#include "framework/Limitsreport.h"
#include "framework/Limits.h"
#include "framework/Mainframe.h"
#include "framework/Plotinteraction.h"
#include "framework/Plotpaintbox.h"
#include "framework/Plotscreen.h"
#include "framework/Memdata.h"
#include "framework/Propertyrows.h"
#include "framework/Spectrumprocessing.h"
#include "framework/Subsetup_frm.h"
#include "framework/Zoom.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/Magnitudeaxis.h"
#include "instruments/Measuringjig.h"
#include "instruments/Recordingsave.h"
#include "instruments/sine/Sineplot.h"
#include "instruments/sine/Sineproperties.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace {


const QString MainSection = QStringLiteral("Sinusoidal");
const QString SettingsSection = QStringLiteral("Sinusoidal\\Settings");
const QString RangesSection = QStringLiteral("Sinusoidal\\Ranges");
const QString AppearanceSection = QStringLiteral("Sinusoidal\\Appearance");
const QString OptionsSection = QStringLiteral("MainOptions");
const QString IdleText = QStringLiteral("Idle");
const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");

constexpr int SampleRates[4] = {44100, 48000, 96000, 192000};
constexpr int SampleBits[3] = {16, 24, 32};
// The recording covers the second play of the sweep and this much more.
constexpr double RecordingMarginSeconds = 0.05;

void PostToSequencer(const TBaseIxoInstrumentForm &form, quint32 message, qintptr lParam)
{
    // The id is loaded once, so the test and the post use the same value. Zero means that no
    // sequencer drives the form, and nothing is posted.
    if (const ThreadId sequencer = form.sequencerThreadId.load(); sequencer != 0)
        PostThreadMessage(sequencer, message, 0, lParam);
}

}  // namespace

TSineMeasureForm::TSineMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                   const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // The common defaults come first, because the lines below replace some of them, such as the
    // title and the scaling, by subkind.
    SetResponseMeasurementDefaults(this);
    ChannelsMode = 1;  // limit lines judge the magnitude trace
    if (subkind == 1) {
        Title = QStringLiteral("Impedance");
        Scaling = 0;  // Ohm
    } else if (subkind == 2) {
        Title = QStringLiteral("Frequency Response");
        Scaling = 1;  // dBV
    }

    auto *box = new TPlotPaintBox(this);
    PaintBox1 = box;
    ClientLayout()->addWidget(PaintBox1, 1);
    box->onPaint = [this](QPainter &painter) { PaintBox1Paint(painter); };
    box->onResize = [this] { RefreshPlot(); };
    box->onContextMenu = [this](QContextMenuEvent *e) {
        // The menu is prepared before it opens, since its cursor entries and the state of the zoom
        // items depend on the present moment.
        PopupMenu1Popup();
        PopupMenu1->exec(e->globalPos());
    };
    box->onEnter = [this] { FormMouseEnter(PaintBox1); };
    box->onMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, bool twice, int x, int y) {
        PaintBox1MouseDown(b, m, twice, x, y);
    };
    box->onMouseMove = [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
        PaintBox1MouseMove(b, m, x, y);
    };
    box->onMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) { PaintBox1MouseUp(b, m, x, y); };
    PopupMenu1 = new QMenu(this);
    mnu_Cursor = PopupMenu1->addMenu(QStringLiteral("Cursor"));
    // Connected to the submenu and not to its entries, because BuildCursorMenu replaces the
    // entries while this connection stays.
    connect(mnu_Cursor, &QMenu::triggered, this, [this](QAction *item) { CursorItemClick(item); });
    PopupMenu1->addSeparator();
    mnu_Refresh = PopupMenu1->addAction(QStringLiteral("Refresh"));
    mnu_Refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    mnu_Autorange = PopupMenu1->addAction(QStringLiteral("Autorange"));
    mnu_Autorange->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    // Added to the form as well, so that the shortcuts work while the menu is closed. The context
    // limits them to the window that holds the focus; otherwise several open instruments would
    // claim the same keys.
    for (QAction *a : {mnu_Refresh, mnu_Autorange}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    connect(mnu_Refresh, &QAction::triggered, this, [this] { Redraw(); });
    connect(mnu_Autorange, &QAction::triggered, this, [this] { AutoRangeY(); });
    mnu_ZoomIn = AddFrameCommandItem(*PopupMenu1, *this, QStringLiteral("Zoom In"), QStringLiteral("actZoomIn"),
                                     [this] { ToggleZoomMode(this); });
    mnu_ZoomOut = AddFrameCommandItem(*PopupMenu1, *this, QStringLiteral("Zoom Out"), QStringLiteral("actZoomOut"),
                                      [this] { ZoomOut(this); });

    SetStatusText(0, IdleText);
    stimulusSave_ = new TRecordingSave(this);
    stimulusSave_->What = QStringLiteral("stimulus");
    stimulusSave_->Disposable = true;
    // The save writes to panel 2, which also carries the notes on the curve; code that clears the
    // panel therefore checks what it shows first.
    stimulusSave_->OnStatus = [this](const QString &text) { SetStatusText(2, text); };

    RouteStartStop();
    RouteTriggerMessages(true);
    RouteMessage(WM_REFRESH_PROPERTIES, [this](quintptr w, qintptr l) {
        BuildPropertyList();
        ShowOwnProperties();
        Redraw();
        return DefaultHandler(WM_REFRESH_PROPERTIES, w, l);
    });
    RouteMessage(WM_CHILDACTIVATE, [this](quintptr w, qintptr l) {
        ActivateMdiWindow();
        return DefaultHandler(WM_CHILDACTIVATE, w, l);
    });

    // Has to come before parentWidget() is asked for the MDI window below.
    OpenInstrumentWindow(this, MainSection, 900, 570);
    RememberNewAxis(*this, firstFit_);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates before, Qt::WindowStates now) {
                    // Only the change from inactive to active counts; other state changes of an
                    // active window would fill the property window again for nothing.
                    if (!(before & Qt::WindowActive) && (now & Qt::WindowActive))
                        ShowOwnProperties();
                });
        // Activated while it was being shown: its rows belong in the property window now.
        if (QMdiArea *area = sub->mdiArea(); area && area->activeSubWindow() == sub)
            ShowOwnProperties();
    }
    Data()->traceCount = 0;
    BuildCursorMenu();
    RefreshPlot();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TSineMeasureForm::~TSineMeasureForm()
{
    // Stopped here and not in the base destructor, where virtual calls no longer reach the
    // overrides of this class and its members are gone.
    Shutdown();
}

// --- measuring -------------------------------------------------------------------------------------

bool TSineMeasureForm::IsRunning() const
{
    return run_.Recording() || TBaseIxoInstrumentForm::IsRunning();
}

int TSineMeasureForm::SweepLength() const
{
    return SweepResolution(settings.SweepMeasurementResolution).sweepLength;
}

double TSineMeasureForm::SampleRate() const
{
    // An index outside the table is pulled to its nearest end: 7 gives 192000.
    return SampleRates[std::clamp(sampleRateIndex, 0, 3)];
}

double TSineMeasureForm::MeasuredRate() const
{
    // Zero means that no spectra have set a rate yet; the rate of the settings then stands in.
    return rateOfSpectra_ > 0 ? rateOfSpectra_ : SampleRate();
}

std::pair<double, double> TSineMeasureForm::SweepOfSettings(double rate) const
{
    // The stop frequency is held to half the rate only when this form plays the sweep itself
    // (StimulusSource 0): 24000 Hz at a rate of 44100 becomes 22050. The start is at least 1 Hz in
    // both cases.
    return {std::max(settings.StartFrequency, 1.0),
            settings.StimulusSource == 0 ? std::min(settings.StopFrequency, double(int(rate) / 2))
                                         : settings.StopFrequency};
}

std::pair<double, double> TSineMeasureForm::MeasuredSweep() const
{
    return sweepOfSpectra_.second > 0 ? sweepOfSpectra_ : SweepOfSettings(MeasuredRate());
}

int TSineMeasureForm::MeasuredReferenceChannel() const
{
    // The kept channel wins from 0 upwards; a negative one means that none was noted, and the
    // present settings decide.
    return referenceOfSpectra_ >= 0 ? referenceOfSpectra_ : SweepReferenceChannel(subkind, ReferenceChannel, MicrophoneChannel);
}

void TSineMeasureForm::SpectraRestored()
{
    // For spectra that were not recorded by this run of the form: the settings as they stand
    // become the facts of the sweep. The rate is set first, since the sweep's upper end is worked
    // out from it.
    rateOfSpectra_ = SampleRate();
    sweepOfSpectra_ = SweepOfSettings(rateOfSpectra_);
    referenceOfSpectra_ = SweepReferenceChannel(subkind, ReferenceChannel, MicrophoneChannel);
}

void TSineMeasureForm::RestoreMeasurementNotes(bool withoutJig, const sweepband &band)
{
    {
        auto d = Data();
        needsJig_ = subkind == 1 && withoutJig;
    }
    // A band is taken over only with a finite upper end and 0 < low < high. A NaN in either end
    // fails these comparisons too, and the default band is used.
    bandOfSpectra_ = std::isfinite(band.high) && band.high > band.low && band.low > 0 ? band : sweepband{};
    ShowCurveStatus();
}

namespace {

const char *const ChannelNames[2] = {"Ch A", "Ch B"};

}  // namespace

QString TSineMeasureForm::CurveStatus() const
{
    // A missing jig makes the whole curve doubtful, so this note stands alone and the others are
    // not added.
    if (LacksJig())
        return MeasuringJigStatus();
    QStringList parts;
    if (!bandOfSpectra_.Whole()) {
        const int reference = MeasuredReferenceChannel() == 1 ? 1 : 0;
        parts.append(QStringLiteral("Measured %1 only: outside it the %2 input (%3) did not carry the sweep")
                         .arg(FrequencySpanText(bandOfSpectra_.low, bandOfSpectra_.high),
                              subkind == 1 ? QStringLiteral("reference") : QStringLiteral("stimulus"),
                              QString::fromLatin1(ChannelNames[reference])));
    }
    if (unreadCount_ > 0) {
        const QString where = unreadCount_ == 1
                                  ? QStringLiteral("The point at %1 is").arg(FrequencyText(unreadLow_))
                                  : QStringLiteral("%1 points at %2 are")
                                        .arg(unreadCount_)
                                        .arg(FrequencySpanText(unreadLow_, unreadHigh_));
        parts.append(where +
                     QStringLiteral(" not drawn: the curve turns there faster than this resolution reads"));
    }
    // The leading blank is part of the text shown. Because callers compare the panel with this
    // exact string, the wording must come out the same for the same state.
    return parts.isEmpty() ? QString() : u' ' + parts.join(QStringLiteral("; "));
}

std::vector<float> TSineMeasureForm::LeftOutPoints() const
{
    // Returned by value, so the copy is made while Data() is still held.
    auto d = Data();
    return unreadX_;
}

void TSineMeasureForm::ShowCurveStatus()
{
    const QString text = CurveStatus();
    SetStatusText(2, text);
    QStringList hints;
    // The panel gets the short note and its tooltip the explanation; both must follow the same
    // conditions as CurveStatus.
    if (LacksJig()) {
        hints.append(MeasuringJigHint(MeasuredReferenceChannel(), silentInput_));
    } else {
        if (!bandOfSpectra_.Whole()) {
            const int reference = MeasuredReferenceChannel() == 1 ? 1 : 0;
            hints.append(QStringLiteral("The sweep is read where %1 carries it (from where its level rises "
                                        "above 10 % of its peak,\nup to where it last stays at 5 %), and only "
                                        "where the recording held it, so the sweep's other\nfrequencies were "
                                        "not measured. Wire the stimulus to %1 directly,\nnot through the "
                                        "device, to measure the whole sweep.")
                             .arg(QString::fromLatin1(ChannelNames[reference])));
        }
        if (unreadCount_ > 0) {
            const int bins = Data()->spectrumCount;
            // The spacing of the spectrum points: 48000 Hz over 65536 points gives 0.73 Hz. With
            // no points the division is avoided.
            const double step = bins > 0 ? MeasuredRate() / bins : 0;
            hints.append(QStringLiteral("The sweep reads the device every %1 Hz (the sample rate over the "
                                        "sweep's length). A resonance or notch\nonly a few such steps wide "
                                        "turns faster than a point between them can be read\nto a tenth of a "
                                        "dB, so such points are left out. A higher resolution reads them.")
                             .arg(step, 0, 'f', 2));
        }
    }
    // With nothing to explain this sets an empty text, which removes the hint of an earlier curve.
    SetStatusToolTip(2, hints.join(QStringLiteral("\n\n")));
}

int TSineMeasureForm::BitsPerSample() const
{
    return SampleBits[std::clamp(bitsPerSampleIndex, 0, 2)];
}

void TSineMeasureForm::Start(QObject *)
{
    const int n = SweepLength();
    const int rate = int(SampleRate());
    // The sweep lasts exactly n samples, 65536 at 48000 Hz being about 1.37 s. The same n goes
    // into runLength_, by which AnalyzeCapture reads the recording.
    const double seconds = double(n) / rate;
    if (!run_.Recording() && StimulusBusy()) {
        // The stimulus being saved and the measurement would share the sweep settings mid-change.
        ModalUi().MessageBox(QStringLiteral("Ixo"),
                             QStringLiteral("Warning!\nThe stimulus is being saved.\nStart the measurement afterwards."),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    // While a recording runs a second Start sets up nothing; it just clears the trigger mark and
    // sends the state message at the end.
    if (!run_.Recording()) {
        if (!OpenAudioDevices())
            return;
        LoadSettings(QStringLiteral("Calibration"));
        LoadSettings(OptionsSection);
        // The limit is written into the settings themselves, so the stop frequency stays lowered
        // after the run.
        if (settings.StimulusSource == 0 && settings.StopFrequency > rate / 2)
            settings.StopFrequency = rate / 2;
        if (AudioDeviceCalibrationWarning != 0) {
            // A frequency response and an impedance ask for different calibrations. Answering No
            // returns before the old trace is cleared, so the last curve remains.
            const bool calibrated = subkind == 2 ? GetCalibrationState(true, false) : GetCalibrationState(false, true);
            if (!calibrated &&
                ModalUi().MessageBox(QStringLiteral("Ixo"),
                                     QStringLiteral("Warning!\nYour measurement device hasn't been yet calibrated.\n"
                                                    "Do you want start measuring anyway?"),
                                     IModalUi::YesNo, IModalUi::Warning) != IModalUi::Yes)
                return;
        }
        if (settings.StimulusSource == 0 && calibration.OutputLevelCalibrationStatus != 0)
            SetOutputLevel(int(subkind == 2 ? settings.FrequencyResponseOutputLevel : settings.ImpedanceOutputLevel));
        SendMessage(OwnerHandle(), WM_SET_MODIFIED, 0, 1);
        {
            auto d = Data();
            // Zero counts are enough to take the old curve away: the drawing goes by traceCount,
            // and ProcessData gives up at once when spectrumCount is 0.
            d->traceCount = 0;
            d->spectrumCount = 0;
        }
        // A stimulus still finishing its last play holds the run: its recording is analysed already.
        if (run_.Busy())
            run_.Stop();

        sweeprunparams p;
        p.capture.deviceId = recordDeviceId;
        p.capture.sampleRate = rate;
        p.capture.bitsPerSample = BitsPerSample();
        // Both inputs are recorded, one as the reference and one as the signal, while the
        // generator plays a single channel.
        p.capture.channels = 2;
        // With an external stimulus no playback device is named.
        p.generator.deviceId = settings.StimulusSource == 0 ? playbackDeviceId : -1;
        p.generator.sampleRate = rate;
        p.generator.bitsPerSample = BitsPerSample();
        p.generator.channels = 1;
        p.sweep.startFrequency = std::max(settings.StartFrequency, 1.0);
        p.sweep.stopFrequency = settings.StopFrequency;
        p.sweep.duration = seconds;
        p.sweep.preSilence = 0;
        p.sweep.postSilence = 0;
        p.sweep.loopMode = 0;
        p.sweep.replayWithNotice = 1;
        p.sweep.interpolation = 1;
        p.sweep.triggerTone = 0;
        p.sweep.triggerToneFrequency = 0;
        p.sweep.triggerToneDuration = 0;
        p.sweep.triggerDelay = 0;
        p.sweep.level = StimulusLevelDbfs();
        p.recordSeconds = 0.0;
        // Added to recordSeconds of 0, this makes one sweep length and 0.05 s; for a sweep of 1.37
        // s about 1.42 s.
        p.marginSeconds = seconds + RecordingMarginSeconds;
        // What this run uses is noted now, because the settings may be edited while it records.
        // RecordingEnded and AnalyzeCapture read these notes instead of the settings.
        runSweep_ = {p.sweep.startFrequency, p.sweep.stopFrequency};
        runRate_ = rate;
        runLength_ = n;
        runReference_ = SweepReferenceChannel(subkind, ReferenceChannel, MicrophoneChannel);
        p.startImmediately = settings.StimulusSource == 1;

        SetStatusText(0, QStringLiteral("Acquiring..."));
        SetStatusText(2, QString());
        SetCaptureFault({});
        // Painted at once instead of on the return to the event loop, so that "Acquiring..." is
        // visible while the devices start.
        StatusBar1->repaint();
        if (!run_.Start(p, [this](const TSweepRun::Result &r) { RecordingEnded(r); })) {
            // The wait cursor is not set yet at this point, so the status text is what has to be
            // put back.
            SetStatusText(0, IdleText);
            ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText + u'\n' + run_.Error(), IModalUi::OkOnly,
                                 IModalUi::Error);
            SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
            return;
        }
        // Qt keeps override cursors on a stack. The flag makes sure that one is pushed per run and
        // that EndAcquiring or StopThreads pops it once.
        if (!waitCursor_) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            waitCursor_ = true;
        }
    }
    if (startedByTrigger == 1)
        startedByTrigger = 0;
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TSineMeasureForm::EndAcquiring()
{
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
    SetStatusText(0, IdleText);
}

void TSineMeasureForm::Stop(QObject *)
{
    // Asked before run_ is stopped, since afterwards it no longer tells whether a recording was
    // cut short.
    const bool recording = run_.Recording();
    // Detaches the end handlers first: a stopped measurement is neither analysed nor reported.
    run_.Stop();
    if (recording) {
        EndAcquiring();
        SetStatusText(2, QString());
    }
    Perform(Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    // Posted whether or not a recording was running, so that a sequence waiting for this step can
    // go on.
    if (StartMode != 1)
        PostToSequencer(*this, TM_NEXT_STEP, 0);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TSineMeasureForm::StopThreads()
{
    run_.Stop();
    // Moving the pointer out leaves the member empty, so a second call finds nothing to stop. The
    // callback is removed before the thread is told to quit, and the temporary file is deleted
    // only after the wait, when the thread can no longer write to it.
    if (const std::shared_ptr<TSweepThread> stimulus = std::move(stimulusThread_)) {
        stimulus->OnTerminate = nullptr;
        PostThreadMessage(stimulus->ThreadID(), WM_QUIT, 0, 0);
        stimulus->WaitFor();
        if (!stimulusTempName_.isEmpty())
            QFile::remove(stimulusTempName_);
    }
    // An MP3 still being encoded is completed.
    if (stimulusSave_)
        stimulusSave_->Close();
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
    // The base class comes last, after the threads and the save that belong to this class have
    // ended.
    TBaseIxoInstrumentForm::StopThreads();
}

void TSineMeasureForm::RecordingEnded(const TSweepRun::Result &result)
{
    // A recording that lost frames or clipped is still analysed and shown, and told as such. Both
    // channels make the curve: the reference channel finds the sweep and gives the phase its zero.
    SetCaptureFault(result.fault);
    // Set before the analysis, because MeasuredSweep and MeasuredRate, which AnalyzeCapture and
    // ProcessData use, read these members.
    sweepOfSpectra_ = runSweep_;
    rateOfSpectra_ = runRate_;
    AnalyzeCapture(result.recordingFileName);
    ProcessData(nullptr, nullptr);
    // The axis is fitted to a first result only without a sequencer and not on the logarithmic
    // impedance axis.
    if (sequencerThreadId == 0 && !(Scaling == 0 && PlotMagnitudeLog == 1) && FirstResultFitDue(*this, firstFit_)) {
        auto d = Data();
        if (d->traceCount > 0 && d->traceA.size() > std::size_t(d->traceCount)) {
            // Cleared only when there is a curve, so a first run without a result leaves the fit
            // for the next one. traceCount is the index of the last point, hence the + 1: a count
            // of 200 spans 201 values.
            firstFit_.pending = false;
            FitMagnitudeAxis(*this, std::span<const float>(d->traceA.data(), std::size_t(d->traceCount) + 1), true);
        }
    }
    EndAcquiring();
    startedByTrigger = 0;
    // The recording can go now: AnalyzeCapture has taken the spectra and raw samples out of it.
    run_.DeleteFiles();
    BuildCursorMenu();
    // The sequencer is told once the traces are complete, since it may ask for the result as soon
    // as the message arrives.
    if (StartMode != 1)
        PostToSequencer(*this, TM_INSTRUMENT_DONE, qintptr(Handle()));
    RefreshPlot();
    // A device that failed during the run is named where the status shows, without stopping a
    // sequence with a box.
    // Both inputs read the same: the LCR meter's words, and the trace (if any) is no impedance. A
    // recording that held only part of the sweep says which part.
    if (result.ok) {
        ShowCurveStatus();
    } else {
        // The device's error replaces the note on the curve, and the tooltip is emptied because it
        // would explain something the panel no longer says.
        SetStatusText(2, result.error);
        SetStatusToolTip(2, QString());
    }
    // Linked instruments are told last, when this form has shown its own result and is idle again.
    NotifyLinkedInstruments(this);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TSineMeasureForm::AnalyzeCapture(const QString &fileName)
{
    // The channel noted at the start of the run counts; without such a note the settings decide.
    const int reference =
        runReference_ >= 0 ? runReference_ : SweepReferenceChannel(subkind, ReferenceChannel, MicrophoneChannel);
    sweepspectra s;
    const int length = runLength_ > 0 ? runLength_ : SweepLength();
    const auto [start, stop] = MeasuredSweep();
    // The file is analysed into the local s before Data() is taken, so painting is not held up by
    // the long computation.
    const bool read = AnalyzeCaptureFile(fileName, length, reference, s, {start, stop, MeasuredRate()});
    referenceOfSpectra_ = reference;
    bool withoutJig = false;
    bandOfSpectra_ = read && s.count > 0 ? s.band : sweepband{};
    if (subkind == 1 && read && s.count > 0) {
        // The samples of both inputs are interleaved, so the frames are half the values. This has
        // to be done before the samples are moved into the shared data below.
        const blocklevels levels = MeasureBlockLevels(s.rawSamples, int(s.rawSamples.size() / 2));
        // The jig is judged only when both inputs carry a signal; a silent input is found by
        // ProcessData and noted in silentInput_.
        withoutJig = !levels.silentA && !levels.silentB &&
                     !LcrVoltageAcrossComponent(levels.levelA, levels.levelB, reference,
                                                calibration.ChannelABLevelDifferenceValue);
    }
    auto d = Data();
    needsJig_ = withoutJig;
    // Moved even when the reading failed. Start has set spectrumCount to 0, so the missing spectra
    // are not used and ProcessData returns -1.
    d->spectrumReA = std::move(s.reA);
    d->spectrumImA = std::move(s.imA);
    d->spectrumReB = std::move(s.reB);
    d->spectrumImB = std::move(s.imB);
    if (read && s.count > 0) {
        d->spectrumCount = s.count;
        d->rawSampleCount = int(s.rawSamples.size());
        d->rawSamples = std::move(s.rawSamples);
        // Of the two channels the one that is not the reference: reference 0 gives 1. It is stored
        // with the samples, so that a later change of the setting does not relabel them.
        d->rawMicrophoneChannel = 1 - reference;
    }
}

// --- processing --------------------------------------------------------------------------------------

int TSineMeasureForm::ProcessData(TMemoryData *operand, const procparams *params)
{
    // The correction table is read anew for every computation, silently; only a frequency response
    // is corrected.
    if (subkind == 2)
        LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                           correctionDecimalSeparator, false);
    auto d = Data();
    const int n = d->spectrumCount;
    const double rate = MeasuredRate();
    // Each of the four vectors must hold n values, or the spans cut from them below would reach
    // past their ends. Without usable spectra the notes on left-out points are cleared together
    // with the trace.
    if (n <= 0 || d->spectrumReA.size() < std::size_t(n) || d->spectrumImA.size() < std::size_t(n) ||
        d->spectrumReB.size() < std::size_t(n) || d->spectrumImB.size() < std::size_t(n)) {
        d->traceCount = 0;
        unreadCount_ = 0;
        unreadX_.clear();
        silentInput_ = -1;
        return -1;
    }
    // Without params this is a plain recomputation of the traces. rate / n is the spacing of the
    // spectrum points in Hz.
    if (params && ApplySpectrumProcessing(*d, operand, *params, n, rate / n) != 0)
        return -1;
    // An input whose spectrum is zero throughout carried no signal: it gives no curve, and an
    // impedance without it had no jig.
    const auto silent = [n, &d](int input) {
        const auto zero = [](float v) { return v == 0.0f; };
        const std::vector<float> &re = input == 1 ? d->spectrumReB : d->spectrumReA;
        const std::vector<float> &im = input == 1 ? d->spectrumImB : d->spectrumImA;
        return std::all_of(re.begin(), re.begin() + n, zero) && std::all_of(im.begin(), im.begin() + n, zero);
    };
    const int reference = MeasuredReferenceChannel() == 1 ? 1 : 0;
    // The reference is asked first, so it is the one named when both inputs are silent; -1 means
    // that both carry a signal.
    silentInput_ = silent(reference) ? reference : silent(1 - reference) ? 1 - reference : -1;

    sweeptraceparams p;
    p.sampleRate = rate;
    p.resolution = settings.SweepMeasurementResolution;
    p.startFrequency = settings.StartFrequency;
    p.stopFrequency = settings.StopFrequency;
    // The sweep the spectra hold is read against.
    std::tie(p.sweepStart, p.sweepStop) = MeasuredSweep();
    p.kept = bandOfSpectra_;
    p.subkind = subkind;
    p.scaling = Scaling;
    // The inputs the spectra were measured with.
    p.referenceChannel = MeasuredReferenceChannel();
    // Derived from the measured reference and not read from the settings, so the two roles stay on
    // different inputs.
    p.microphoneChannel = 1 - p.referenceChannel;
    p.referenceResistor = settings.ReferenceResistor;
    p.channelALevel = calibration.ChannelALevelCalibrationValue;
    p.channelBLevel = calibration.ChannelBLevelCalibrationValue;
    p.levelDifference = calibration.ChannelABLevelDifferenceValue;
    p.microphoneSensitivity = calibration.MicrophoneSensitivityValue;
    p.microphoneGain = calibration.MicrophonePreampliferGain;
    p.correctionFrequencies = d->correctionFrequencies;
    p.correctionLevels = d->correctionLevels;
    p.correctionOn = correctionEnabled > 0;
    sweeptraces t;
    const std::span<const float> all[4] = {d->spectrumReA, d->spectrumImA, d->spectrumReB, d->spectrumImB};
    // Each span is cut to n points, because a vector may be longer than the spectrum in use.
    const int result = ComputeSweepTraces(all[0].first(std::size_t(n)), all[1].first(std::size_t(n)),
                                          all[2].first(std::size_t(n)), all[3].first(std::size_t(n)), p, t);
    d->traceX = std::move(t.x);
    d->traceA = std::move(t.magnitude);
    d->traceB = std::move(t.phase);
    d->correctionGain = std::move(t.correctionGain);
    // t.last is the index of the last point, so readers take traceCount + 1 values; 0 stands for
    // no curve.
    d->traceCount = result == 0 ? t.last : 0;
    unreadCount_ = result == 0 ? t.unread : 0;
    unreadLow_ = t.unreadLow;
    unreadHigh_ = t.unreadHigh;
    unreadX_ = result == 0 ? std::move(t.unreadX) : std::vector<float>();
    // Emptied first, so a failed computation does not leave ReportResult the span of the curve
    // before it.
    measuredSpan_ = {};
    if (result == 0 && d->traceX.size() > std::size_t(t.last)) {
        // Each point stands for the band one step either side of it, within the part of the sweep
        // that was measured: together the frequencies the curve measured.
        const double step = std::pow(2.0, 1.0 / SweepResolution(p.resolution).octaveDivisions);
        double low = p.sweepStart, high = std::min(p.sweepStop, rate / 2);
        if (!p.kept.Whole()) {
            low = std::max(low, p.kept.low);
            high = std::min(high, p.kept.high);
        }
        // The outer bands are cut at the ends of the measured sweep: a first point at 20 Hz would
        // reach down to 19.4 Hz, but a sweep from 20 Hz leaves 20.
        measuredSpan_ = {std::max(low, d->traceX.front() / step),
                         std::min(high, d->traceX[std::size_t(t.last)] * step)};
    }
    return result;
}

void TSineMeasureForm::BeginProcessing()
{
    BeginSpectrumProcessing(*this);
}

void TSineMeasureForm::UndoProcessing()
{
    UndoSpectrumProcessing(*this);
    // The traces are derived data, so after the spectra are put back they have to be computed
    // again before the redraw.
    ProcessData(nullptr, nullptr);
    Redraw();
}

void TSineMeasureForm::ConfirmProcessing()
{
    ConfirmSpectrumProcessing(*this);
    ProcessData(nullptr, nullptr);
    Redraw();
}

void TSineMeasureForm::AutoRangeY()
{
    std::optional<std::pair<double, double>> range;
    {
        auto d = Data();
        // Gives no range when there is nothing to fit; the axis then stays as it is and no redraw
        // is needed.
        range = AutoRangeBounds(d->traceA, d->traceCount);
        if (const levelrange pair = LevelRangeOf(*this); range && pair.bottom) {
            *pair.bottom = range->first;
            *pair.top = range->second;
        }
    }
    if (range)
        Redraw();
    // A sequence step waits for this whether or not there was a trace to fit.
    PostToSequencer(*this, TM_NEXT_STEP, 0);
}

void TSineMeasureForm::SetCompensation(QObject *)
{
    QStringList rows, values;
    BuildCorrectionSheet(SineCorrectionHeader, CorrectionOf(*this), rows, values);
    RunInstrumentSheet(this, SineCorrectionCaption, rows, values, QStringLiteral("UpdateCompensation"));
}

void TSineMeasureForm::UpdateCompensation(QObject *)
{
    if (!subSetupForm)
        return;
    // The values are taken out of the sheet before it is closed.
    ApplyCorrectionSheet(*this, ReadCorrectionSheet(subSetupForm->PropertyValues, CorrectionOf(*this)));
    subSetupForm->close();
    // Only a check of the file: the correction applies from the next computation.
    try {
        LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                           correctionDecimalSeparator, true);
    } catch (const std::exception &e) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), QString::fromUtf8(e.what()), IModalUi::OkOnly, IModalUi::Error);
    }
}

// --- settings and properties -------------------------------------------------------------------------

void TSineMeasureForm::UpdateSettings(int recompute, int relayout)
{
    {
        // A measurement set may bring what the registry's reading would have refused.
        auto d = Data();
        SaneSweepSettings(settings);
    }
    UpdateCaption(this);
    OpenAudioDevices();
    BuildCursorMenu();
    // Not done while a run is active, since the spectra are then cleared or about to be replaced.
    if (recompute == 1 && !IsRunning()) {
        // The note on the curve follows it where the panel shows the note.
        const QString note = CurveStatus();
        ProcessData(nullptr, nullptr);
        // The panel is renewed only if it showed the old note; a save message or a picked limit
        // point stays.
        if (StatusText(2) == note)
            ShowCurveStatus();
    }
    if (relayout == 1)
        RefreshPlot();
}

void TSineMeasureForm::LoadSettings(const QString &section)
{
    const Config c;
    // An empty name reads all sections. The options go by their full section name, the others by
    // the short names compared below.
    const bool all = section.isEmpty();
    if (all || section == OptionsSection)
        ReadStoredSettings(c, OptionsSection, SineMainOptionsTable(*this));
    if (all || section == QLatin1String("Settings")) {
        auto d = Data();
        ReadStoredSettings(c, SettingsSection, SineSettingsTable(*this, settings));
        // An unknown start mode from the registry becomes 1, the value for which neither Stop nor
        // RecordingEnded posts to a sequencer.
        if (StartMode < 0 || StartMode > 2)
            StartMode = 1;
        settings.SweepMeasurementResolution = std::clamp(settings.SweepMeasurementResolution, 0, 2);
        SaneSweepSettings(settings);
    }
    if (all || section == QLatin1String("Ranges")) {
        auto d = Data();
        // Read into a local set, put in order there and handed over as a whole, so the form does
        // not hold a pair of limits that SaneRanges would change.
        SineRanges r;
        ReadStoredSettings(c, RangesSection, SineRangesTable(r));
        SaneRanges(r);
        SetSineRanges(*this, r);
    }
    if (all || section == QLatin1String("Appearance")) {
        auto d = Data();
        ReadStoredSettings(c, AppearanceSection, SineAppearanceTable(settings, font().family()));
    }
    if (all) {
        // The ranges the settings give, below every zoom.
        auto d = Data();
        // Has to follow the reading of the ranges above, as it copies them. LevelRangeOf points at
        // the pair of the present scaling, so Scaling must be settled by then too.
        zoomentry &bottom = zoomStack.entries[0];
        bottom.frequencyMin = FrequencyMin;
        bottom.frequencyMax = FrequencyMax;
        if (const levelrange level = LevelRangeOf(*this); level.top) {
            bottom.yMax = *level.top;
            bottom.yMin = *level.bottom;
        }
    }
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        OpenAudioDevices();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

void TSineMeasureForm::SaveSettings()
{
    // Writes the settings, ranges, appearance and window placement; the main options, devices and
    // calibration that LoadSettings also reads are not written here.
    const Config c;
    SineRanges ranges = SineRangesOf(*this);
    WriteStoredSettings(c, SettingsSection, SineSettingsTable(*this, settings));
    WriteStoredSettings(c, RangesSection, SineRangesTable(ranges));
    WriteStoredSettings(c, AppearanceSection, SineAppearanceTable(settings, font().family()));

    SaveWindowPlacement(this, MainSection);
}

QStringList TSineMeasureForm::LinkableInstruments() const
{
    QStringList names;
    if (IMainFrame *frame = MainFrame())
        for (QObject *c : frame->Components()) {
            auto *other = qobject_cast<TBaseIxoInstrumentForm *>(c);
            // Offers only other instruments of the same kind and subkind, and leaves out those
            // whose own StartMode is 2.
            if (other && other != this && other->kind == kind && other->subkind == subkind && other->StartMode != 2)
                names.append(other->Name());
        }
    return names;
}

namespace {

SineListValues ListValuesOf(const TSineMeasureForm &f)
{
    // Taken both to build the rows and as the current values that ApplyPropertyList hands to
    // ReadSineList, so a field added here has to be handled in both directions.
    SineListValues v;
    v.name = f.Name();
    v.title = f.Title;
    v.startMode = f.StartMode;
    v.stimulusSource = f.settings.StimulusSource;
    v.linkedName = f.linkedName;
    v.resolution = f.settings.SweepMeasurementResolution;
    v.startFrequency = f.settings.StartFrequency;
    v.stopFrequency = f.settings.StopFrequency;
    v.outputCalibrated = f.calibration.OutputLevelCalibrationStatus == 1;
    v.outputCalibrationValue = f.calibration.OutputLevelCalibrationValue;
    v.outputMixerLevel = f.subkind == 2 ? f.settings.FrequencyResponseOutputLevel : f.settings.ImpedanceOutputLevel;
    v.outputLevelDbfs = f.outputLevelDbfs;
    v.scaling = f.Scaling;
    v.channel = f.subkind == 2 ? f.MicrophoneChannel : f.ReferenceChannel;
    v.referenceResistor = f.settings.ReferenceResistor;
    return v;
}

}  // namespace

void TSineMeasureForm::BuildPropertyList()
{
    BuildSineList(subkind, ListValuesOf(*this), StartModeChoices(this), LinkableInstruments(), PropertyRows,
                  PropertyValues);
    UpdateCaption(this);
}

void TSineMeasureForm::ApplyPropertyList(TPropertyRow *, int apply1, int apply2)
{
    // The rows are read completely into v before the form changes, because the messages sent
    // further down may build the rows anew.
    const SineListValues v = ReadSineList(subkind, PropertyValues, ListValuesOf(*this));
    // A frequency response has no impedance unit: "Ohm" stands for dBV.
    const bool ohm = subkind == 2 && v.scaling == 0;
    {
        // The new values go in under one hold of Data(), so that a reader does not meet half of
        // them.
        auto d = Data();
        Title = v.title;
        StartMode = v.startMode;
        settings.StimulusSource = v.stimulusSource;
        linkedName = v.linkedName;
        settings.SweepMeasurementResolution = v.resolution;
        settings.StartFrequency = v.startFrequency;
        settings.StopFrequency = v.stopFrequency;
        // The level row has two meanings: with a calibrated output it sets the mixer level of this
        // subkind, otherwise the level in dBFS. BuildPropertyList makes the same choice from the
        // calibration status.
        if (v.outputCalibrated)
            (subkind == 2 ? settings.FrequencyResponseOutputLevel : settings.ImpedanceOutputLevel) = v.outputMixerLevel;
        else
            outputLevelDbfs = float(v.outputLevelDbfs);
        Scaling = ohm ? 1 : v.scaling;
        if (subkind == 2) {
            MicrophoneChannel = v.channel;
        } else {
            ReferenceChannel = v.channel;
            settings.ReferenceResistor = v.referenceResistor;
        }
    }
    setObjectName(v.name);
    // Only after Scaling was corrected, so that the rebuilt rows show dBV in place of the "Ohm"
    // that was picked.
    if (ohm)
        Perform(Handle(), WM_REFRESH_PROPERTIES, 0, 0);
    UpdateSettings(apply1, apply2);
}

// --- results ---------------------------------------------------------------------------------------

int TSineMeasureForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    // A failed or missing measurement fails, whatever the limit lines say; so does a line that
    // reaches where the curve was not measured or over points it leaves out, and an impedance
    // measured without its jig.
    bool measured = false, withoutJig = false;
    measuredspan span;
    QStringList overUnread;
    {
        // What the verdict needs is gathered in one hold of Data(), so that count, jig note, span
        // and limit lines belong to the same measurement.
        auto d = Data();
        measured = d->traceCount > 0;
        withoutJig = LacksJig();
        span = measuredSpan_;
        for (const auto &[id, name] : {std::pair{1, "Upper"}, std::pair{2, "Lower"}}) {
            const TLimit *line = FindLimit(*d, id);
            if (unreadCount_ > 0 && line && line->PointCount() > 0) {
                // The first and last points are taken as the ends of the line, which relies on the
                // points being in rising order of frequency.
                const double low = line->frequencies.front(),
                             high = line->frequencies[std::size_t(line->PointCount() - 1)];
                // Two ranges overlap when each begins before the other ends: a line from 100 to
                // 1000 Hz meets points left out at 900 to 950 Hz. Touching ends count as well.
                if (low <= unreadHigh_ && high >= unreadLow_)
                    overUnread.append(QString::fromLatin1(name) + QStringLiteral(" limit line spans ") +
                                      FrequencySpanText(low, high));
            }
        }
    }
    limitverdict verdict = JudgeLimits(*this, 0, &span);
    if (!overUnread.isEmpty()) {
        // Overrides a pass of JudgeLimits, since the line was not checked at the points left out.
        // Its reason is kept and comes first in the joined text.
        verdict.result = -1;
        QString unread =
            overUnread.join(QStringLiteral(" and ")) + QStringLiteral(", the curve not drawn at ") +
            (unreadCount_ == 1 ? FrequencyText(unreadLow_) : FrequencySpanText(unreadLow_, unreadHigh_));
        if (!verdict.reason.isEmpty())
            unread = verdict.reason + QStringLiteral(" and ") + unread.left(1).toLower() + unread.mid(1);
        verdict.reason = unread;
    }
    // Handled last so that the missing jig leads the reason; whatever was found before follows
    // after a comma with a small first letter.
    if (withoutJig) {
        verdict.result = -1;
        QString jig = MeasuringJigStatus().trimmed();
        if (!verdict.reason.isEmpty())
            jig += QStringLiteral(", ") + verdict.reason.left(1).toLower() + verdict.reason.mid(1);
        verdict.reason = jig;
    }
    return ReportLimitsResult(*this, cycleNode, resultTree, measured, verdict,
                              subkind == 2 ? QStringLiteral("Limit: ") : QStringLiteral("Limits: "));
}

HWND TSineMeasureForm::MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase)
{
    // The :: selects the free function, which the member of the same name would hide.
    return ::MeasureToMemory(*this, name, plotMagnitude != 0, plotPhase != 0);
}

// --- drawing ---------------------------------------------------------------------------------------

SinePlotInput TSineMeasureForm::PlotInput(const TInstrumentData &d, int mode, bool blackAndWhite) const
{
    SinePlotInput in;
    in.settings = settings;
    in.title = Title;
    in.scaling = Scaling;
    in.frequencyMin = FrequencyMin;
    in.frequencyMax = FrequencyMax;
    in.plotMagnitude = PlotMagnitude;
    in.plotPhase = PlotPhase;
    in.plotMagnitudeLog = PlotMagnitudeLog;
    in.yAxisSteps = YAxisSteps;
    in.ohmMin = OhmMin;
    in.ohmMax = OhmMax;
    in.ohmLogMin = OhmLogMin;
    in.ohmLogMax = OhmLogMax;
    in.dBMin = dBMin;
    in.dBMax = dBMax;
    in.dBSplMin = dBSplMin;
    in.dBSplMax = dBSplMax;
    in.degMin = DegMin;
    in.degMax = DegMax;
    in.traceX = d.traceX;
    in.traceA = d.traceA;
    in.traceB = d.traceB;
    in.traceCount = d.traceCount;
    in.traceGaps = unreadX_;
    // Pointers into d and not copies, so the input may be used only while the caller holds the
    // data.
    in.overlays = &d.overlays;
    in.limits = &d.limits;
    in.selectedLimit = d.selectedLimit;
    in.limitMode = limitMode;
    in.mode = mode;
    in.blackAndWhite = blackAndWhite;
    in.zoomMode = zoomMode;
    in.zoomBand = QRect(QPoint(zoomRect.x1, zoomRect.y1), QPoint(zoomRect.x2, zoomRect.y2));
    in.cursorOn = cursorOn_;
    in.cursorIndex = cursorIndex_;
    // The same lookup as in CursorFromX, so the read-out belongs to the trace on which
    // cursorIndex_ was found.
    const int checked = CheckedCursorPosition(*mnu_Cursor);
    in.cursorTrace = checked < int(cursorEntries_.size()) ? cursorEntries_[std::size_t(checked)].overlay : 0;
    return in;
}

bool TSineMeasureForm::PaintLocked(const TInstrumentData &d, int mode, bool blackAndWhite, int width, int height)
{
    TPlotBuffers &b = plotBuffers;
    // The caller holds Data(). The buffers must exist and have the size asked for; otherwise
    // nothing is painted and false is returned.
    if (!b.frameGraphics || !b.plotGraphics || b.frameBitmap.size() != QSize(width, height))
        return false;
    const SinePlotAxes axes =
        PaintSinePlot(*b.frameGraphics, *b.plotGraphics, width, height, PlotInput(d, mode, blackAndWhite));
    if (axes.frequencyMax <= 0)
        return false;  // nothing drawn: the picture stays as it was
    if (mode == 0)
        ComposePlotBuffers(b, plotLeft, plotTop);
    else
        b.frameGraphics->drawImage(plotLeft, plotTop, b.plotAreaBitmap);
    // The axes are remembered as drawn, because the mouse handlers turn pixels into frequencies
    // with them.
    frequencyAxisMin = axes.frequencyMin;
    frequencyAxisMax = axes.frequencyMax;
    frequencyAxisSpan = axes.frequencyDecades;
    levelAxisMin = axes.magnitudeMin;
    levelAxisMax = axes.magnitudeMax;
    levelAxisSpan = axes.magnitudeSpan;
    // The magnitude axis is logarithmic only for impedance: the mouse maps it as drawn.
    linearLevelAxis = !axes.logMagnitude;
    // Only the screen picture (mode 0) touches the status panel; a picture made for PaintToCanvas
    // leaves it alone.
    if (mode == 0) {
        // The read-out panel also names a picked limit point, and the stimulus save's state.
        if (!axes.readout.isEmpty())
            plotStatus_ = axes.readout;
        // A read-out that goes gives the panel back to what the curve says about itself.
        if (!axes.readout.isEmpty())
            SetStatusText(2, axes.readout);
        else if (axes.clearReadout && StatusText(2) == plotStatus_)
            SetStatusText(2, CurveStatus());
    }
    return true;
}

void TSineMeasureForm::Redraw()
{
    // A hidden plot is not painted; whoever changes it meanwhile relies on the resize or a later
    // refresh to show it.
    if (!PaintBox1 || !PaintBox1->isVisible())
        return;
    {
        auto d = Data();
        // screenBuffers_ is false while PaintToCanvas uses the buffers for a picture of another
        // size, and the screen must not be painted into them then.
        if (!screenBuffers_ || !PaintLocked(*d, 0, false, plotBuffers.frameBitmap.width(), plotBuffers.frameBitmap.height()))
            return;
    }
    RepaintPlotBox(PaintBox1);
}

void TSineMeasureForm::RefreshPlot()
{
    if (PaintBox1 && PaintBox1->isVisible()) {
        auto d = Data();
        // Replaced under Data(), because PaintBox1Paint draws from these buffers. The hold ends
        // with the block, before Redraw takes its own.
        CreatePlotBuffers(PaintBox1->width(), PaintBox1->height());
        screenBuffers_ = true;
    }
    Redraw();
}

void TSineMeasureForm::PaintBox1Paint(QPainter &painter)
{
    auto d = Data();
    const QImage &picture = plotBuffers.displayBitmap;
    // Until the first picture exists, or while the buffers are lent to PaintToCanvas, a grey area
    // is shown instead.
    if (screenBuffers_ && !picture.isNull())
        painter.drawImage(0, 0, picture);
    else
        painter.fillRect(PaintBox1->rect(), QColor(Qt::lightGray));
}

void TSineMeasureForm::PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite)
{
    {
        auto d = Data();
        // Marks the shared buffers as lent. They get the size of the canvas here, and RefreshPlot
        // below gives them back the size of the paint box.
        screenBuffers_ = false;
        CreatePlotBuffers(width, height);
        if (PaintLocked(*d, 2, blackAndWhite, width, height) && canvas)
            canvas->drawImage(0, 0, plotBuffers.frameBitmap);
    }
    RefreshPlot();
}

void TSineMeasureForm::ShowOwnProperties()
{
    // The window is sent this form's handle and not the rows, so the rows it shows belong to
    // whichever instrument called last.
    if (PropertyWindow)
        SendMessage(PropertyWindow->Handle(), WM_SHOW_PROPERTIES, 0, qintptr(Handle()));
}
