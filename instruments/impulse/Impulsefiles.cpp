// The impulse-response instrument's file commands: the stimulus saved as WAV or MP3, and the
// impulse response imported from and exported to WAV files.
#include "audio/Sweepthread.h"
#include "dsp/Impulsewav.h"
#include "dsp/Resourceload.h"
#include "framework/Ixomessages.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Recordingsave.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulsesheets.h"
#include "platform/Modalui.h"
#include "platform/Savename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString Title = QStringLiteral("Ixo");
constexpr int SampleBits[3] = {16, 24, 32};

QString Native(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

void Warn(const QString &text)
{
    ModalUi().MessageBox(Title, text, IModalUi::OkOnly, IModalUi::Warning);
}

}  // namespace

// --- stimulus ------------------------------------------------------------------------------------------

void TImpulseMeasureForm::SetSaveStimulus(QObject *)
{
    QStringList rows, values;
    BuildStimulusSheet(stimulusoptions(), rows, values);
    RunInstrumentSheet(this, QStringLiteral("Stimulus properties"), rows, values, QStringLiteral("UpdateSaveStimulus"));
}

void TImpulseMeasureForm::UpdateSaveStimulus(QObject *)
{
    if (!subSetupForm || stimulusThread_)
        return;
    const stimulusoptions options = ReadStimulusSheet(subSetupForm->PropertyValues, stimulusoptions());
    QString noTemporary;
    const QString temporary = MakeTempFileName(QStringLiteral("~"), &noTemporary);
    if (temporary.isEmpty()) {
        Warn(QStringLiteral("Unable to save the stimulus: no temporary file can be made.\n") + noTemporary);
        return;
    }
    // The measurement's stimulus, rendered and written without a device.
    streamdata format;
    format.deviceId = -1;
    format.sampleRate = qint32(DeviceSampleRate());
    format.bitsPerSample = SampleBits[std::clamp(bitsPerSampleIndex, 0, 2)];
    format.channels = options.channels;
    sweepdata sweep = StimulusSweep();
    sweep.fileName = temporary;
    sweep.triggerTone = options.triggerTone;
    sweep.triggerToneFrequency = options.triggerToneFrequency;
    sweep.triggerToneDuration = options.triggerToneDuration;
    sweep.triggerDelay = options.triggerDelay;
    SetStatusText(2, QStringLiteral("Generating stimulus..."));
    auto thread = std::make_shared<TSweepThread>(true, format, sweep);
    if (thread->Failed()) {
        QFile::remove(temporary);
        SetStatusText(2, QString());
        Warn(QStringLiteral("Unable to render the stimulus:\n") + thread->LastError());
        return;
    }
    // Held until the file has been saved: a measurement cannot start meanwhile. Without a device
    // the thread has nothing to play, so it is not started.
    stimulusThread_ = thread;
    stimulusSaveName_ = temporary;
    StimulusGenerated();
}

void TImpulseMeasureForm::StimulusGenerated()
{
    const QString temporary = stimulusSaveName_;
    if (stimulusThread_ && QFileInfo::exists(temporary)) {
        if (!stimulusSave_) {
            stimulusSave_ = new TRecordingSave(this);
            stimulusSave_->What = QStringLiteral("stimulus");
            stimulusSave_->Disposable = true;
            stimulusSave_->OnStatus = [this](const QString &text) { SetStatusText(2, text); };
        }
        // The file is the save's now: moved, encoded and then removed, or removed.
        stimulusSave_->AskAndSave(temporary, QStringLiteral("Save Stimuls as"));
        if (!stimulusSave_->IsEncoding())
            SetStatusText(2, QString());
    } else {
        QFile::remove(temporary);
    }
    stimulusThread_.reset();
    stimulusSaveName_.clear();
}

bool TImpulseMeasureForm::EncodingStimulus() const
{
    return stimulusSave_ && stimulusSave_->IsEncoding();
}

// --- impulse response ------------------------------------------------------------------------------------

void TImpulseMeasureForm::SetImportImpulse(QObject *)
{
    if (Measuring()) {
        Warn(QStringLiteral("The impulse response cannot be replaced while a measurement runs."));
        return;
    }
    const QString name = ModalUi().OpenFileName(QStringLiteral("Import IR from file"), QString(),
                                                QStringLiteral("WAV (Microsoft) PCM (*.wav);;All files (*)"));
    if (name.isEmpty())
        return;
    // The file is read whole before anything changes: the current response stays on failure.
    impulsewav read;
    QString why;
    if (!ReadImpulseWav(name, read, why)) {
        Warn(QStringLiteral("Unable to import %1:\n%2").arg(Native(name), why));
        return;
    }
    {
        auto d = Data();
        d->impulseLength = int(read.response.size());
        d->impulseResponse = std::move(read.response);
        settings.sampleRate = read.sampleRate;
        settings.timeWindowStart = 0;
        settings.timeWindowEnd = d->impulseLength;
        settings.timeDomainXMin = 0;
        settings.timeDomainXMax = d->impulseLength / read.sampleRate;
        HoldLeadIn(std::nullopt);
    }
    WorkOutLeadIn();
    // The response is the file's now, not the last capture's: that one's fault is no longer told.
    SetCaptureFault({});
    // The reference level of the last measurement scales the imported response.
    ComputeFrequencyResponse();
    ComputeStepResponse();
    ProcessData(nullptr, nullptr);
    ResizeAndRedraw();
    SendMessage(OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TImpulseMeasureForm::SetExportImpulse(QObject *)
{
    int filter = 0;
    QString name;
    for (;;) {
        const QString chosen = ModalUi().SaveFileName(
            QStringLiteral("Export IR to file"), QString(),
            QStringLiteral("WAV (Microsoft) 16 bit signed PCM (*.wav);;WAV (Microsoft) 32 bit signed PCM (*.wav);;All files (*)"),
            &filter);
        if (chosen.isEmpty())
            return;
        name = WithExtension(chosen, QStringLiteral(".wav"));
        // A file the extension leads to is replaced only when the user says so; else another name.
        if (MayReplaceGrownName(Title, chosen, name))
            break;
    }
    std::vector<float> response;
    {
        auto d = Data();
        const std::size_t n = std::size_t(std::clamp<qint64>(d->impulseLength, 0, qint64(d->impulseResponse.size())));
        response.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + std::ptrdiff_t(n));
    }
    const double rate = std::trunc(settings.sampleRate);
    if (response.empty() || !(rate >= 1 && rate <= 1e7)) {
        Warn(QStringLiteral("There is no impulse response to export."));
        return;
    }
    // 16 bits for the first type; floats, which lose nothing, otherwise.
    QString why;
    if (!WriteImpulseWav(name, response, int(rate), filter == 0 ? 16 : 32, why))
        Warn(QStringLiteral("Unable to export the impulse response to %1:\n%2").arg(Native(name), why));
}
