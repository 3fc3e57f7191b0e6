/*
 * The dialog keeps a working copy of the options in its fields, shows it as a list of rows and
 * moves edits back by row number. The constructor loads the copy, each genuine show builds the
 * rows from it, and ReadOptionRows collects the edited choices before Ok stores them. The
 * temperature takes a separate path: SetTemp checks it, stores it at full precision and refreshes
 * its two display rows. Cancel closes without writing, so the stored options stay as they were.
 */
#include "app/Options_frm.h"
#include "app/Windowplacement.h"

#include "dsp/Common.h"
#include "dsp/Resourceload.h"
#include "dsp/Utilities.h"
#include "framework/Dialogkit.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Ixoapplication.h"
#include "platform/Lamelibrary.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

#include <QFrame>
#include <QPrinterInfo>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

const QString Section = QStringLiteral("MainOptions");

// Row numbers of the list that the dialog reads back.
constexpr int ThemeRow = 1;
constexpr int WarningRow = 4;
constexpr int TemperatureRow = 7;
constexpr int SoundSpeedRow = 8;
constexpr int PrintModeRow = 12;
constexpr int BitrateRow = 15;

// Needed for any text that may hold a comma or a quote, since commas separate the fields of a
// value line.
QString Quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString Fixed2(double value)
{
    // QString::number writes a point in every locale, so it is swapped for the local separator:
    // 20.5 becomes 20,50 where that is a comma. Such a text must be quoted before it goes into a
    // value line.
    QString text = QString::number(value, 'f', 2);
    text.replace(u'.', LocaleDecimalSeparator());
    return text;
}

}  // namespace

TOptionsForm::TOptionsForm(QWidget *owner) : TBaseIxoForm(owner, owner, Qt::Dialog | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Options"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    resize(389, 361);

    ScrollBox1 = new TPropertyRowBox(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(1, 1);
    Panel1 = NewButtonPanel(this, 50);
    btn_Ok = NewPanelButton(Panel1, QStringLiteral("btn_Ok"), QStringLiteral("Ok"), QRect(8, 12, 75, 27));
    btn_Cancel = NewPanelButton(Panel1, QStringLiteral("btn_Cancel"), QStringLiteral("Cancel"), QRect(93, 12, 75, 27));
    StackOverPanel(this, ScrollBox1, Panel1);
    connect(btn_Ok, &QPushButton::clicked, this, &TOptionsForm::btn_OkClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &TOptionsForm::btn_CancelClick);

    const Config config;
    visualTheme = config.ReadInteger(Section, QStringLiteral("VisualTheme"), 1);
    language = config.ReadInteger(Section, QStringLiteral("Language"), 1033);
    calibrationWarning = config.ReadInteger(Section, QStringLiteral("audioDeviceCalibrationWarning"), 1);
    colorPrinting = config.ReadInteger(Section, QStringLiteral("ColorPrinting"), 0);
    mpegBitrate = config.ReadInteger(Section, QStringLiteral("MPEGbitrate"), 0);
    environmentTemperature = config.ReadFloat(Section, QStringLiteral("EnvironmentTemperature"), 20.0);
    // Derived, never stored: 20 degrees gives 0.606 x 20 + 331.3 = 343.42 m/s.
    soundSpeed = SpeedOfSound(environmentTemperature);
}

void TOptionsForm::BuildPropertyList()
{
    const QString printer = QPrinterInfo::defaultPrinterName();
    // Without a default printer the row shows an empty quoted field, and the printer is not asked
    // about colour.
    QString colorSupport = QStringLiteral("\"\"");
    if (!printer.isEmpty())
        colorSupport = IsMonochromePrinter(printer) ? QStringLiteral("No") : QStringLiteral("\"Yes\"");

    // The order is fixed by the row constants above: inserting a row shifts every later number.
    // Choice rows end with the index of the current choice, which ReadOptionRows takes back from
    // the same place.
    const QList<std::pair<QString, QString>> rows = {
        {"\"Apparence\",17,0,0", ""},
        {"\"Theme\",1,0,0", "\"Dark\",\"Light\"," + QString::number(visualTheme)},
        {"\"Language\",1,0,0", "English,0"},
        {"\"Audio Devices\",17,0,0", ""},
        {"\"Audio device calibration warning\",6,1,0", "Disabled,Enabled," + QString::number(calibrationWarning)},
        {"\"Environment\",17,0,0", ""},
        {"\"Environment temperature\",7,0,0,0", "\"Set\",\"SetTemp\""},
        {QStringLiteral("\"Environment temperature [C\u00b0]\",16,0,0"), Quoted(Fixed2(environmentTemperature))},
        {"\"Speed of Sound [m/s]\",16,0,0", Quoted(Fixed2(soundSpeed))},
        {"\"Printing\",17,0,0", ""},
        {"\"Printer\",16,0,0", Quoted(printer.isEmpty() ? QStringLiteral("Printer not detected") : printer)},
        {"\"Color support\",16,0,0", colorSupport},
        {"\"Mode\",1,0,0", "\"Force black and white\",\"Force color\",\"Autodetect\"," + QString::number(colorPrinting)},
        {"\"MPEG Encoder\",17,0,0", ""},
        {"\"Encoder\",16,0,0", Quoted(GetLameVersionText())},
        {"\"MPEG Encoder BitRate\",1,0,0",
         "\"128 kbps\",\"192 kbps\",\"256 kbps\",\"320 kbps\"," + QString::number(mpegBitrate)},
        {"\"\",17,0,1", ""},
    };
    PropertyRows.clear();
    PropertyValues.clear();
    for (const auto &[descriptor, value] : rows) {
        PropertyRows.append(descriptor);
        PropertyValues.append(value);
    }
    // A failure while laying out is reported here and goes no further; the row lists are already
    // filled by then.
    try {
        ScrollBox1->LayOut(this, this, true);
    } catch (...) {
        TIxoApplication::ShowException(std::current_exception());
    }
}

void TOptionsForm::FormShow()
{
    BuildPropertyList();
    // The width only grows, to fit the captions; the height follows the row count, so 17 rows give
    // 22 x 17 + 90 = 464 pixels. Centring comes after, as it depends on the final size.
    resize(std::max(width(), ScrollBox1->WidthForCaptions(this, font())), 22 * int(PropertyRows.size()) + 90);
    CenterOnScreen(this, Owner());
}

void TOptionsForm::showEvent(QShowEvent *event)
{
    TBaseIxoForm::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising.
    // Rebuilding then would replace row edits not yet read into the working copy.
    if (!event->spontaneous())
        FormShow();
}

void TOptionsForm::ShowModal()
{
    RunModal(this);
}

void TOptionsForm::SetTemp(QObject *)
{
    const std::optional<QString> answer = ModalUi().InputBox(QString(), objectName(), Fixed2(environmentTemperature));
    if (!answer || answer->trimmed().isEmpty())
        return;  // cancelled or emptied: nothing changes
    // An answer that fails either conversion ends up as no number and is refused below.
    const auto expanded = ExpandSiPrefix(*answer);
    const auto celsius = expanded ? TextToFloat(*expanded) : std::nullopt;
    // The finite test is needed beside the limits because NaN is neither below the minimum nor
    // above the maximum. Both limits themselves are accepted.
    if (!celsius || !std::isfinite(*celsius) || *celsius < MinTemperature || *celsius > MaxTemperature) {
        ModalUi().MessageBox(QStringLiteral("Ixo"),
                             u'"' + *answer +
                                 QStringLiteral("\" is not a valid environment temperature.\n"
                                                "Enter a number of degrees Celsius from -50 to 100."),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    environmentTemperature = *celsius;
    // The value line gets the text from FloatToText while the visible row gets two decimals. The
    // row may be absent if the layout failed, hence the null test.
    PropertyValues[TemperatureRow] = Quoted(FloatToText(environmentTemperature));
    if (TPropertyRow *row = ScrollBox1->Row(TemperatureRow))
        row->SetValueText(Fixed2(environmentTemperature));
    // Follows the new temperature at once: 25 degrees gives 346.45 m/s.
    soundSpeed = SpeedOfSound(environmentTemperature);
    if (TPropertyRow *row = ScrollBox1->Row(SoundSpeedRow))
        row->SetValueText(Fixed2(soundSpeed));
    // Takes the pending choices of the other rows into the working copy as well.
    ReadOptionRows();
}

void TOptionsForm::ReadOptionRows()
{
    // Reads the choice index at the end of a value line. A missing row or a field that is no
    // number leaves the target unchanged; clamping before the cast keeps the conversion to int
    // defined.
    const auto read = [this](int row, int &target) {
        if (const auto value = CommaFieldAsFloat(PropertyValues.value(row), -1); value && std::isfinite(*value))
            target = int(std::trunc(std::clamp(*value, -2147483648.0, 2147483647.0)));
    };
    read(ThemeRow, visualTheme);
    read(WarningRow, calibrationWarning);
    read(PrintModeRow, colorPrinting);
    read(BitrateRow, mpegBitrate);
    // The language row offers a single choice, so its index is not read and the identifier is set
    // directly.
    language = 1033;
    // The temperature stays the one SetTemp took: the row shows it rounded to two decimals.
}

void TOptionsForm::btn_OkClick()
{
    // Has to precede the writes, or the edits made in the rows would not be stored.
    ReadOptionRows();
    const Config config;
    config.WriteInteger(Section, QStringLiteral("VisualTheme"), visualTheme);
    config.WriteInteger(Section, QStringLiteral("Language"), language);
    config.WriteFloat(Section, QStringLiteral("EnvironmentTemperature"), environmentTemperature);
    config.WriteInteger(Section, QStringLiteral("AudioDeviceCalibrationWarning"), calibrationWarning);
    config.WriteInteger(Section, QStringLiteral("ColorPrinting"), colorPrinting);
    config.WriteInteger(Section, QStringLiteral("MPEGbitrate"), mpegBitrate);
    close();
}

void TOptionsForm::btn_CancelClick()
{
    close();
}
