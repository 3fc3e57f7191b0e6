/*
 * Renders the sweep of the current settings into a temporary file and hands that file to the save
 * question. The sheet's values pass from UpdateSaveStimulus into a sweep thread, whose end comes
 * back through StimulusThreadTerminate. Between the two, stimulusThread_ and stimulusTempName_
 * hold the running job; they are set before the thread starts and cleared together when it is
 * finished with.
 */
#include "instruments/sine/Sinestimulus.h"

#include "audio/Sweepthread.h"
#include "dsp/Resourceload.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Recordingsave.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "platform/Modalui.h"

#include <QFile>
#include <QStatusBar>

// The rows refer to the fields of s, so one table both fills the sheet and takes its values back;
// s must outlive the rows.
std::vector<sheetrow> SineStimulusSheet(SineStimulus &s)
{
    return {
        SheetHeader(QStringLiteral("\"Options\",17,0,0")),
        SheetChoice(QStringLiteral("\"Channels\",1,1,1,0"), QStringLiteral("\"1-Channel\",\"2-Channels\","), s.channels),
        SheetSwitch(QStringLiteral("\"Trigger tone\",6,1,0,0"), s.triggerTone),
        SheetNumber(QStringLiteral("\"Trigger tone frequency [Hz]\",0,0,1,1,2,5,0"), s.toneFrequency),
        SheetNumber(QStringLiteral("\"Trigger tone duration [ms]\",0,0,1,1,2,5,0"), s.toneDuration),
        SheetNumber(QStringLiteral("\"Trigger-Signal delay [ms]\",0,0,1,1,2,5,0"), s.delay),
        SheetHeader(QStringLiteral("\"\",17,0,1")),
    };
}

void TSineMeasureForm::SetSaveStimulus(QObject *)
{
    if (run_.Busy()) {
        // The measurement plays its own stimulus from the same settings.
        ModalUi().MessageBox(QStringLiteral("Ixo"),
                             QStringLiteral("Warning!\nThe stimulus cannot be saved while a measurement runs."),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    // Each opening starts from the defaults, not from the values entered last time.
    SineStimulus shown;
    QStringList rows, values;
    BuildSheet(SineStimulusSheet(shown), rows, values);
    RunInstrumentSheet(this, QStringLiteral("Stimulus properties"), rows, values, QStringLiteral("UpdateSaveStimulus"));
}

void TSineMeasureForm::UpdateSaveStimulus(QObject *)
{
    // Apply leaves room for a second call; while a stimulus is still rendering it is ignored, so
    // the running thread and its file name are not replaced.
    if (!subSetupForm || StimulusBusy() || run_.Busy())
        return;
    SineStimulus stimulus;
    ReadSheet(SineStimulusSheet(stimulus), subSetupForm->PropertyValues);

    QString noTemporary;
    const QString temp = MakeTempFileName(QStringLiteral("~"), &noTemporary);
    if (temp.isEmpty()) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Warning!\nNo temporary file can be made.\n") + noTemporary,
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    generatorStream.deviceId = -1;  // render only
    // The choice index becomes a count: 0 gives one channel, 1 gives two.
    generatorStream.channels = stimulus.channels + 1;
    generatorStream.sampleRate = int(SampleRate());
    generatorStream.bitsPerSample = BitsPerSample();
    sweepdata sweep;
    sweep.startFrequency = settings.StartFrequency;
    sweep.stopFrequency = settings.StopFrequency;
    // Samples over rate give seconds: 96000 samples at 48000 Hz last 2 s.
    sweep.duration = double(SweepLength()) / SampleRate();
    sweep.preSilence = 0;
    sweep.postSilence = 0;
    sweep.loopMode = 0;
    sweep.replayWithNotice = 0;
    sweep.interpolation = 1;
    sweep.triggerTone = stimulus.triggerTone;
    sweep.triggerToneFrequency = stimulus.toneFrequency;
    sweep.triggerToneDuration = stimulus.toneDuration;
    sweep.triggerDelay = stimulus.delay;
    sweep.level = StimulusLevelDbfs();
    sweep.fileName = temp;

    SetStatusText(2, QStringLiteral("Generating stimulus..."));
    StatusBar1->repaint();
    auto thread = std::make_shared<TSweepThread>(true, generatorStream, sweep);
    stimulusThread_ = thread;
    stimulusTempName_ = temp;
    // Set before Start, as are the two members above, because the handler compares the ended
    // thread with stimulusThread_.
    thread->OnTerminate = [this](TWorkerThread *t) { StimulusThreadTerminate(t); };
    if (!thread->Start()) {
        // A thread that did not start is cleaned up through the same path by a direct call; the
        // callback is cleared first so that it cannot run as well.
        thread->OnTerminate = nullptr;
        StimulusThreadTerminate(thread.get());
    }
}

void TSineMeasureForm::StimulusThreadTerminate(TWorkerThread *thread)
{
    if (!stimulusThread_ || stimulusThread_.get() != thread)
        return;
    // A copy, because done() clears the member.
    const QString temp = stimulusTempName_;
    // The thread is released here, after it has ended; the temporary file is gone when this returns
    // or belongs to the encoding.
    const auto done = [this] {
        stimulusTempName_.clear();
        stimulusThread_.reset();
    };
    if (stimulusThread_->Failed() || !QFile::exists(temp)) {
        // Read before done() releases the thread that holds the text.
        const QString why = stimulusThread_->LastError();
        SetStatusText(2, QString());
        QFile::remove(temp);
        done();
        ModalUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Warning!\nThe stimulus could not be made.\n") + why,
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    // Held until the question is answered, so that a measurement cannot start meanwhile. The file
    // is the save's then: moved, encoded and then removed, or removed.
    stimulusSave_->AskAndSave(temp, QStringLiteral("Save Stimuls as"));
    done();
    // While an encoding runs, the status text is left to it.
    if (!stimulusSave_->IsEncoding())
        SetStatusText(2, QString());
}
