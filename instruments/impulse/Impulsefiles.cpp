// The impulse-response instrument's file commands: the stimulus saved as WAV or MP3, and the
// impulse response imported from and exported to WAV files.
#include "audio/Mp3encodethread.h"
#include "audio/Sweepthread.h"
#include "dsp/Impulsewav.h"
#include "dsp/Resourceload.h"
#include "framework/Ixomessages.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Recordingsave.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulsesheets.h"
#include "platform/Lamelibrary.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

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
    const QString temporary = MakeTempFileName(QStringLiteral("~"));
    if (temporary.isEmpty()) {
        Warn(QStringLiteral("Unable to save the stimulus: no temporary file can be made."));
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
        int filter = 0;
        const QString chosen = ModalUi().SaveFileName(QStringLiteral("Save Stimuls as"), QString(),
                                                      QStringLiteral("WAV PCM (*.wav);;MPEG (*.mp3)"), &filter);
        if (chosen.isEmpty()) {
            SetStatusText(2, QString());
        } else if (filter != 1) {
            const QString name = WithExtension(chosen, QStringLiteral(".wav"));
            const QString error = MoveRecording(temporary, name);
            SetStatusText(2, QString());
            if (!error.isEmpty())
                Warn(QStringLiteral("Unable to save the stimulus as %1:\n%2\n\nThe rendered file %3 is removed.")
                         .arg(Native(name), error, Native(temporary)));
        } else {
            SaveStimulusMp3(temporary, WithExtension(chosen, QStringLiteral(".mp3")));
        }
    }
    // The encoder owns the rendered file until it is done; otherwise it goes now.
    if (encodedWavName_ != temporary)
        QFile::remove(temporary);
    stimulusThread_.reset();
    stimulusSaveName_.clear();
}

void TImpulseMeasureForm::SaveStimulusMp3(const QString &temporary, const QString &name)
{
    const int bitrate = Config().ReadInteger(QStringLiteral("MainOptions"), QStringLiteral("MPEGbitrate"), 0);
    if (encoderThread_) {
        SetStatusText(2, QString());
        Warn(QStringLiteral("The stimulus was not saved: an earlier stimulus is still being encoded."));
        return;
    }
    const QString probe = GetLameVersionText();
    if (probe.endsWith(QLatin1String(" not found")) || probe.endsWith(QLatin1String(" incorrect version"))) {
        SetStatusText(2, QString());
        Warn(QStringLiteral("Waring!\nUnable to load lame_enc.dll"));
        return;
    }
    TMP3EncoderParams params;
    params.wavFileName = temporary;
    params.mp3FileName = name;
    params.bitrateIndex = bitrate;
    auto thread = std::make_shared<TMP3EncoderThread>(true, params);
    thread->OnTerminate = [this](TWorkerThread *t) {
        if (encoderThread_.get() == t)
            EncodingFinished();
    };
    encoderThread_ = thread;
    encodedWavName_ = temporary;
    encodedMp3Name_ = name;
    SetStatusText(2, QStringLiteral("Encoding..."));
    if (!thread->Start()) {
        thread->OnTerminate = nullptr;
        EncodingFinished();
    }
}

void TImpulseMeasureForm::EncodingFinished()
{
    const std::shared_ptr<TMP3EncoderThread> thread = std::move(encoderThread_);
    encoderThread_.reset();
    QFile::remove(encodedWavName_);
    encodedWavName_.clear();
    SetStatusText(2, QStringLiteral("Idle"));
    if (thread && thread->Result() != TMP3EncodeResult::Done) {
        const QString why = thread->LastError().isEmpty() ? QStringLiteral("The encoder did not finish.") : thread->LastError();
        Warn(QStringLiteral("Unable to save the stimulus as %1:\n%2").arg(Native(encodedMp3Name_), why));
    }
    encodedMp3Name_.clear();
}

void TImpulseMeasureForm::FinishEncoding()
{
    // A closing window lets the encoding end (it is short) so that the file is whole.
    if (const std::shared_ptr<TMP3EncoderThread> thread = std::move(encoderThread_)) {
        encoderThread_.reset();
        thread->OnTerminate = nullptr;
        thread->WaitFor();
    }
    if (!encodedWavName_.isEmpty())
        QFile::remove(encodedWavName_);
    encodedWavName_.clear();
    encodedMp3Name_.clear();
}

// --- impulse response ------------------------------------------------------------------------------------

void TImpulseMeasureForm::SetImportImpulse(QObject *)
{
    if (IsRunning()) {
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
    }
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
    const QString chosen = ModalUi().SaveFileName(
        QStringLiteral("Export IR to file"), QString(),
        QStringLiteral("WAV (Microsoft) 16 bit signed PCM (*.wav);;WAV (Microsoft) 32 bit signed PCM (*.wav);;All files (*)"),
        &filter);
    if (chosen.isEmpty())
        return;
    const QString name = WithExtension(chosen, QStringLiteral(".wav"));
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
