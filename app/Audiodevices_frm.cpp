/*
 * Edits a working copy of the device, rate and depth choices through rows of comma-separated text.
 * The constructor fills the copy from the stored settings or the owning instrument, and showing
 * the dialog turns it into rows. Ok reads the rows back into the copy and then applies it to the
 * settings or the instrument; Cancel and Refresh leave the rows unread, so edits in them are
 * dropped. A device row ends in a position in the list it was built from, so the rows, the row
 * indexes and the device lists must come from the same build.
 */
#include "app/Audiodevices_frm.h"

#include "dsp/Utilities.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Devicechoice.h"
#include "framework/Dialogkit.h"
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprowbox.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Ixoapplication.h"
#include "platform/Messages.h"
#include "platform/Modalui.h"
#include "platform/Wavedevice.h"
#include "settings/Config.h"

#include <QFrame>
#include <QPushButton>
#include <QShowEvent>

#include <cmath>

namespace {

const QString Section = QStringLiteral("Devices");

// Wraps a name in quotes and doubles the quotes inside it, so Mic "A" becomes "Mic ""A""" and a
// comma in a device name stays within its field.
QString Quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// One source shared by all the dialogs, made on first use. Its two functions start empty, and each
// one left empty falls back to the wave-device calls on its own.
TAudioDevSetupForm::DeviceSource &Source()
{
    static TAudioDevSetupForm::DeviceSource source;
    return source;
}

int DeviceCount(bool input)
{
    if (Source().count)
        return Source().count(input);
    return int(input ? waveInGetNumDevs() : waveOutGetNumDevs());
}

std::optional<QString> DeviceName(bool input, int id)
{
    // Must come before the casts below: UINT(-1) would become the largest unsigned value and be
    // passed on as a device number.
    if (id < 0)
        return std::nullopt;
    if (Source().name)
        return Source().name(input, id);
    if (input) {
        WAVEINCAPS caps;
        if (waveInGetDevCaps(UINT(id), &caps) != MMSYSERR_NOERROR)
            return std::nullopt;
        return QString::fromLatin1(caps.szPname);
    }
    WAVEOUTCAPS caps;
    if (waveOutGetDevCaps(UINT(id), &caps) != MMSYSERR_NOERROR)
        return std::nullopt;
    return QString::fromLatin1(caps.szPname);
}

// Reads the last field, which holds a row's chosen position. Fractions are cut towards zero, so
// 2.9 gives 2.
int LastFieldAsInt(const QString &line, int fallback)
{
    const auto value = CommaFieldAsFloat(line, -1);
    // Converting a double outside the range of int is undefined, so a missing, non-finite or huge
    // value gives the fallback before the cast.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e9)
        return fallback;
    return int(std::trunc(*value));
}

}  // namespace

TAudioDevSetupForm::TAudioDevSetupForm(QWidget *owner)
    : TBaseIxoForm(owner, owner, Qt::Dialog | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AudioDevSetupForm"));
    setWindowTitle(QStringLiteral("Audio devices setup"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    resize(384, 281);

    ScrollBox1 = new TPropertyRowBox(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(1, 1);
    Panel1 = NewButtonPanel(this, 44);
    btn_Ok = NewPanelButton(Panel1, QStringLiteral("btn_Ok"), QStringLiteral("Ok"), QRect(8, 9, 75, 27));
    btn_Cancel = NewPanelButton(Panel1, QStringLiteral("btn_Cancel"), QStringLiteral("Cancel"), QRect(89, 9, 75, 27));
    btn_Refresh = NewPanelButton(Panel1, QStringLiteral("btn_Refresh"), QStringLiteral("Refresh"), QRect(301, 9, 75, 27));
    StackOverPanel(this, ScrollBox1, Panel1);
    connect(btn_Ok, &QPushButton::clicked, this, &TAudioDevSetupForm::btn_OkClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &TAudioDevSetupForm::btn_CancelClick);
    connect(btn_Refresh, &QPushButton::clicked, this, &TAudioDevSetupForm::btn_RefreshClick);

    // With an owner that is neither kind, or null, both casts fail, both show flags stay false and
    // the dialog offers no settings.
    if (dynamic_cast<IMainFrame *>(owner)) {
        const Config config;
        // ApplyDeviceSetup compares against these same keys and defaults; a default changed in one
        // place alone would make untouched settings look edited.
        sampleRateIndex = config.ReadInteger(Section, QStringLiteral("SamplingFrequency"), 0);
        bitDepthIndex = config.ReadInteger(Section, QStringLiteral("BitxSample"), 0);
        playbackDeviceId = config.ReadInteger(Section, QStringLiteral("PlaybackDeviceID"), 0);
        playbackDeviceName = config.ReadString(Section, QStringLiteral("PlaybackDeviceName"), QString());
        recordDeviceId = config.ReadInteger(Section, QStringLiteral("RecordDeviceID"), 0);
        recordDeviceName = config.ReadString(Section, QStringLiteral("RecordDeviceName"), QString());
        showInput = showOutput = true;
    } else if (const auto *instrument = qobject_cast<const TBaseIxoInstrumentForm *>(owner)) {
        recordDeviceId = instrument->recordDeviceId;
        recordDeviceName = instrument->recordDeviceName;
        playbackDeviceId = instrument->playbackDeviceId;
        playbackDeviceName = instrument->playbackDeviceName;
        sampleRateIndex = instrument->sampleRateIndex;
        bitDepthIndex = instrument->bitsPerSampleIndex;
        // An instrument that uses one direction gets rows for that one; the values of the other
        // pass through the working copy unchanged.
        showInput = instrument->useRecordDevice;
        showOutput = instrument->usePlaybackDevice;
    }
}

TAudioDevSetupForm::DeviceList TAudioDevSetupForm::ListDevices(bool input)
{
    DeviceList list;
    const int count = DeviceCount(input);
    // Unreadable devices are skipped in both lists at once. If id 1 of three can't be read, ids
    // holds 0 and 2, and position 1 means device 2.
    for (int id = 0; id < count; ++id) {
        if (const auto name = DeviceName(input, id)) {
            list.ids.append(id);
            list.names.append(*name);
        }
    }
    return list;
}

// PropertyRows and PropertyValues run in parallel by index, so each heading gets an empty value to
// keep them in step.
void TAudioDevSetupForm::BuildPropertyList()
{
    PropertyRows.clear();
    PropertyValues.clear();
    // An index of -1 tells ReadDeviceRows that the row doesn't exist in this build.
    outputRow_ = inputRow_ = rateRow_ = depthRow_ = -1;
    // The chosen device is pre-selected only while its id still bears the stored name; otherwise the
    // first listed device. The row's value is the position in the list, which keeps its id beside it.
    const auto deviceRow = [](const DeviceList &list, int id, const QString &name) {
        // With ids 0 and 2 named Speakers and Headset, and a stored id 2 named Headset, the value
        // is "Speakers","Headset",1. An empty list gives a bare 0, which ReadDeviceRows later
        // rejects as out of range.
        QString line;
        for (const QString &device : list.names)
            line += Quoted(device) + u',';
        const qsizetype at = list.ids.indexOf(id);
        // The test on the position has to come first, because indexOf returns -1 for an id that is
        // no longer listed.
        const bool same = at >= 0 && list.names[at] == name;
        return line + QString::number(same ? at : 0);
    };
    if (showOutput) {
        outputs_ = ListDevices(false);
        PropertyRows << QStringLiteral("\"Output Device\",17,0,0") << QStringLiteral("\"Device\",1,0,0,0,0,0")
                     << QStringLiteral("\"Device Properties\",7,0,0");
        PropertyValues << QString() << deviceRow(outputs_, playbackDeviceId, playbackDeviceName)
                       << QStringLiteral("\"Open\",\"DeviceOutInfo\"");
        // The device row is the middle one of the three just added. With both directions shown the
        // output row is 1, the input row 4, the rate row 7 and the depth row 8.
        outputRow_ = int(PropertyRows.size()) - 2;
    }
    if (showInput) {
        inputs_ = ListDevices(true);
        PropertyRows << QStringLiteral("\"Input Device\",17,0,0") << QStringLiteral("\"Device\",1,0,0,0,0,0")
                     << QStringLiteral("\"Device Properties\",7,0,0");
        PropertyValues << QString() << deviceRow(inputs_, recordDeviceId, recordDeviceName)
                       << QStringLiteral("\"Open\",\"DeviceInInfo\"");
        inputRow_ = int(PropertyRows.size()) - 2;
    }
    if (showOutput || showInput) {
        PropertyRows << QStringLiteral("\"Device Setup\",17,0,0") << QStringLiteral("\"Sample Frequency\",1,0,0")
                     << QStringLiteral("\"Bit depth\",1,0,0");
        PropertyValues << QString()
                       << QStringLiteral("\"44.1 KHz\",\"48.0 KHz\",\"96.0 KHz\",\"192.0 KHz\",") +
                              QString::number(sampleRateIndex)
                       << QStringLiteral("\"16 bit PCM\",\"24 bit PCM\",\"32 bit PCM\",") + QString::number(bitDepthIndex);
        rateRow_ = int(PropertyRows.size()) - 2;
        depthRow_ = int(PropertyRows.size()) - 1;
    }
    PropertyRows << QStringLiteral("\"\",17,0,1");
    PropertyValues << QString();
    // This also runs inside a show event, and Qt doesn't support exceptions passing through its
    // event handling, so a failed layout is reported here.
    try {
        ScrollBox1->LayOut(this, this, false);
    } catch (...) {
        TIxoApplication::ShowException(std::current_exception());
    }
}

void TAudioDevSetupForm::FormShow()
{
    BuildPropertyList();
    CenterOverWindowOf(this, Owner());
}

void TAudioDevSetupForm::showEvent(QShowEvent *event)
{
    TBaseIxoForm::showEvent(event);
    InstallKeyPreview(this, filtering_);  // the dialog sees Ctrl+Enter and Esc before any row does
    // Spontaneous show events come from the window system, for example after minimising.
    // Rebuilding the rows then would throw away edits not yet confirmed.
    if (!event->spontaneous())
        FormShow();
}

void TAudioDevSetupForm::hideEvent(QHideEvent *event)
{
    // A minimised dialog keeps its key preview; a hide made by the program removes it.
    if (!event->spontaneous())
        RemoveKeyPreview(this, filtering_);
    TBaseIxoForm::hideEvent(event);
}

bool TAudioDevSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    // The keys run the same handlers as the buttons, so both ways of confirming or cancelling
    // behave alike.
    return HandleDialogKeys(this, watched, event, [this] { btn_OkClick(); }, [this] { btn_CancelClick(); });
}

void TAudioDevSetupForm::ShowModal()
{
    RunModal(this);
}

void TAudioDevSetupForm::btn_RefreshClick()
{
    BuildPropertyList();
}

void TAudioDevSetupForm::ReadDeviceRows()
{
    const auto readDevice = [this](int row, const DeviceList &list, int &id, QString &name) {
        if (row < 0)
            return;
        // A row without a usable number yields -1 and is rejected by the range check below.
        const int at = LastFieldAsInt(PropertyValues.value(row), -1);
        if (at < 0 || at >= list.ids.size())
            return;  // no device listed: the choice stays
        // Turns the position back into a device id: with ids 0 and 2, a last field of 1 selects
        // device 2.
        id = list.ids[at];
        name = list.names[at];
    };
    readDevice(outputRow_, outputs_, playbackDeviceId, playbackDeviceName);
    readDevice(inputRow_, inputs_, recordDeviceId, recordDeviceName);
    // An unreadable rate or depth field keeps the current index.
    if (rateRow_ >= 0)
        sampleRateIndex = LastFieldAsInt(PropertyValues.value(rateRow_), sampleRateIndex);
    if (depthRow_ >= 0)
        bitDepthIndex = LastFieldAsInt(PropertyValues.value(depthRow_), bitDepthIndex);
}

void TAudioDevSetupForm::ApplyDeviceSetup()
{
    QWidget *owner = Owner();
    if (dynamic_cast<IMainFrame *>(owner)) {
        const Config config;
        // The comparison is with the settings as they stand now. Ok on untouched rows can still
        // count as a change: when the stored device was not found, the first listed one was
        // pre-selected and has just been read back.
        const bool same =
            config.ReadInteger(Section, QStringLiteral("SamplingFrequency"), 0) == sampleRateIndex &&
            config.ReadInteger(Section, QStringLiteral("BitxSample"), 0) == bitDepthIndex &&
            config.ReadInteger(Section, QStringLiteral("PlaybackDeviceID"), 0) == playbackDeviceId &&
            config.ReadString(Section, QStringLiteral("PlaybackDeviceName"), QString()) == playbackDeviceName &&
            config.ReadInteger(Section, QStringLiteral("RecordDeviceID"), 0) == recordDeviceId &&
            config.ReadString(Section, QStringLiteral("RecordDeviceName"), QString()) == recordDeviceName;
        if (same)
            return;
        // Any answer but Yes leaves the settings as they were, and btn_OkClick still closes the
        // dialog.
        if (ModalUi().MessageBox(QStringLiteral("Ixo"),
                                 QStringLiteral("Audio devices setting has been changed\nDo you want save it and make "
                                                "it permanent?"),
                                 IModalUi::YesNo, IModalUi::Question) != IModalUi::Yes)
            return;
        config.WriteInteger(Section, QStringLiteral("PlaybackDeviceID"), playbackDeviceId);
        // The name is looked up again for the id being saved. If it can't be read, the id is
        // written and the stored name stays.
        if (const auto name = DeviceName(false, playbackDeviceId)) {
            playbackDeviceName = *name;
            config.WriteString(Section, QStringLiteral("PlaybackDeviceName"), playbackDeviceName);
        }
        config.WriteInteger(Section, QStringLiteral("RecordDeviceID"), recordDeviceId);
        if (const auto name = DeviceName(true, recordDeviceId)) {
            recordDeviceName = *name;
            config.WriteString(Section, QStringLiteral("RecordDeviceName"), recordDeviceName);
        }
        config.WriteInteger(Section, QStringLiteral("SamplingFrequency"), sampleRateIndex);
        config.WriteInteger(Section, QStringLiteral("BitxSample"), bitDepthIndex);
        return;
    }
    auto *instrument = qobject_cast<TBaseIxoInstrumentForm *>(owner);
    if (!instrument)
        return;
    bool changed = false;
    // Assigns just the values that differ and notes that something did, which decides about the
    // modified mark at the end.
    const auto take = [&changed](auto &target, const auto &value) {
        if (target != value) {
            target = value;
            changed = true;
        }
    };
    take(instrument->recordDeviceId, recordDeviceId);
    take(instrument->recordDeviceName, recordDeviceName);
    take(instrument->playbackDeviceId, playbackDeviceId);
    take(instrument->playbackDeviceName, playbackDeviceName);
    take(instrument->sampleRateIndex, sampleRateIndex);
    take(instrument->bitsPerSampleIndex, bitDepthIndex);
    // Runs after all six fields are set, so whatever these calls read from the instrument is
    // already new. The reload and the two messages to the instrument happen even when nothing
    // changed.
    instrument->LoadCalibrations();
    const HWND handle = instrument->Handle();
    const HWND frame = instrument->OwnerHandle();
    Perform(handle, WM_REFRESH_PROPERTIES, 0, 0);
    Perform(handle, MM_MIXM_CONTROL_CHANGE, 0, 0);
    // This one goes to the instrument's owner window, not to the instrument.
    if (changed)
        Perform(frame, WM_SET_MODIFIED, 0, 1);
}

void TAudioDevSetupForm::btn_OkClick()
{
    // The rows must be read first, since ApplyDeviceSetup looks at the working copy alone.
    ReadDeviceRows();
    ApplyDeviceSetup();
    close();
}

void TAudioDevSetupForm::btn_CancelClick()
{
    close();
}

// Takes effect at the next listing, also for dialogs already open. A source with empty functions
// brings the wave-device layer back.
void TAudioDevSetupForm::SetDeviceSource(DeviceSource source)
{
    Source() = std::move(source);
}

QString TAudioDevSetupForm::SoundSettingsProgram()
{
    // The leading :: is essential: without it the member would call itself without end.
    return ::SoundSettingsProgram();
}

// The button row's value text names this method, so the two have to be renamed together; the same
// holds for DeviceInInfo.
void TAudioDevSetupForm::DeviceOutInfo(QObject *)
{
    ShowDeviceProperties(false);
}

void TAudioDevSetupForm::DeviceInInfo(QObject *)
{
    ShowDeviceProperties(true);
}
