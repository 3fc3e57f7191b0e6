/*
 * Drives a modal dialog that edits named text formats and runs one export or import with the
 * layout its controls describe. The controls are the only working copy of a format: Settings() and
 * ShowSettings() move it between them and the format file, while FillData() turns them into a
 * checked impexpdata for a run. Ok goes through Button1Click() to RunExport(), which ends in
 * Deliver(), or to RunImport(), which ends in Import(). The instrument and owner are held through
 * QPointer and tested before use, because either may be destroyed while a dialog is open. The
 * constructor must build the controls before anything else touches them.
 */
#include "framework/Impexp_frm.h"

#include "dsp/Common.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Dialogkit.h"
#include "framework/Formats.h"
#include "framework/Impexpdata.h"
#include "framework/Impexpreader.h"
#include "framework/Impexptext.h"
#include "framework/Impexpwriter.h"
#include "framework/Ixomessages.h"
#include "framework/Memdata.h"
#include "framework/Textedit_frm.h"
#include "platform/Modalui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Shared by both runs, but the outcome differs: RunExport() closes the dialog after it,
// RunImport() keeps it open.
const QString NoColumnWarning = QStringLiteral("Warning!\nat least one field must be selected");

// The button has no parent yet. It gets one, and with it an owner, when BuildControls() puts it in
// a layout; the same holds for the three helpers below.
QPushButton *MakeButton(const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(name);
    // Enter alone must not run Ok; Ctrl+Enter does.
    button->setAutoDefault(false);
    return button;
}

// Filling an empty combo box makes entry 0 current, so a list with items starts on its first
// choice.
QComboBox *MakeList(const QString &name, const QStringList &items)
{
    auto *list = new QComboBox;
    list->setObjectName(name);
    list->addItems(items);
    return list;
}

// The validator of a numeric field only filters typing; setText() from a loaded format goes around
// it. That is why FillData() checks the text again with WholeNumber().
QLineEdit *MakeEdit(const QString &name, bool numeric)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    if (numeric) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
        edit->setMaximumWidth(60);
    }
    return edit;
}

QCheckBox *MakeBox(const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    return box;
}

// A numeric field: empty gives fallback; otherwise decimal digits only, at most max. nullopt when
// the text is neither.
std::optional<quint32> WholeNumber(const QString &text, quint32 max, quint32 fallback)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    // The length test comes first so that toUInt() cannot overflow: six digits give at most
    // 999999. Leading zeros count towards the length, so "000064" gives 64 but "0000064" is
    // refused. Signs and non-ASCII digits are refused too.
    if (t.size() > 6 || !std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const quint32 value = t.toUInt();
    if (value > max)
        return std::nullopt;
    return value;
}

} // namespace

// A failure with the format file leaves a fully built but unusable dialog rather than throwing;
// exec() then refuses to open it.
TImportExportForm::TImportExportForm(QWidget *owner, TBaseIxoInstrumentForm *instrument, HWND overlay, int mode)
    : QDialog(owner), owner_(owner), instrument_(instrument), overlay_(overlay), mode_(mode)
{
    setWindowTitle(QStringLiteral("Import/Export data"));
    BuildControls();
    ShowDetails(false);
    // An import reads from a file only, so the destination cannot be chosen; FillData() ignores
    // the list in that mode as well.
    ComboBox5->setEnabled(mode_ != ModeImport);
    // Applies the file type rule to the starting state, since no index change has been signalled
    // yet.
    ComboBox4Change();

    path_ = FormatsFilePath();
    QString error;
    QStringList names;
    // The names are read only when the file was prepared; either failure leaves its text in error.
    if (!PrepareFormatsFile(path_, DefaultFormatsFilePath(), error) || !LoadFormatNames(path_, names, error)) {
        usable_ = false;
        ReportError(error);
        return;
    }
    ComboBox3->addItems(names);
    if (!names.isEmpty()) {
        ComboBox3->setCurrentIndex(0);
        // Called by hand because the list is connected to activated, which setCurrentIndex() does
        // not emit.
        ComboBox3Change();
    }
}

// Callers can run the dialog without asking IsUsable() first: an unusable one answers as if
// cancelled.
int TImportExportForm::exec()
{
    return usable_ ? QDialog::exec() : int(Rejected);
}

void TImportExportForm::BuildControls()
{
    ComboBox3 = MakeList(QStringLiteral("ComboBox3"), {});
    ComboBox3->setMinimumWidth(200);
    Button5 = MakeButton(QStringLiteral("Button5"), QStringLiteral("New"));
    Button3 = MakeButton(QStringLiteral("Button3"), QStringLiteral("Save"));
    Button6 = MakeButton(QStringLiteral("Button6"), QStringLiteral("Rename"));
    Button4 = MakeButton(QStringLiteral("Button4"), QStringLiteral("Delete"));
    Button8 = MakeButton(QStringLiteral("Button8"), QStringLiteral("Details"));
    ComboBox5 = MakeList(QStringLiteral("ComboBox5"), {QStringLiteral("File"), QStringLiteral("Clipboard")});
    Button1 = MakeButton(QStringLiteral("Button1"), QStringLiteral("Ok"));
    Button2 = MakeButton(QStringLiteral("Button2"), QStringLiteral("Cancel"));
    // Parented to the dialog directly because it joins no layout. It only stores the header text
    // between ShowSettings(), the header editor and FillData().
    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->hide();

    ComboBox4 = MakeList(QStringLiteral("ComboBox4"), {QStringLiteral("Separted Fields"), QStringLiteral("Fixed Fields")});
    ComboBox2 = MakeList(QStringLiteral("ComboBox2"), {QStringLiteral("Semicolon ( ; )"), QStringLiteral("Comma ( , )"),
                                                       QStringLiteral("Tab"), QStringLiteral("Space")});
    Edit4 = MakeEdit(QStringLiteral("Edit4"), true);
    ComboBox1 = MakeList(QStringLiteral("ComboBox1"),
                         {QStringLiteral("OS setting"), QStringLiteral("Comma (,)"), QStringLiteral("Full stop (.)")});
    Edit6 = MakeEdit(QStringLiteral("Edit6"), false);
    Edit6->setMaximumWidth(80);
    Button7 = MakeButton(QStringLiteral("Button7"), QStringLiteral("Header"));
    CheckBox1 = MakeBox(QStringLiteral("CheckBox1"), QStringLiteral("Column header"));
    Edit5 = MakeEdit(QStringLiteral("Edit5"), true);
    CheckBox2 = MakeBox(QStringLiteral("CheckBox2"), QStringLiteral("data X  (Frequency)"));
    CheckBox3 = MakeBox(QStringLiteral("CheckBox3"), QStringLiteral("data Ya (Magnitude)"));
    CheckBox4 = MakeBox(QStringLiteral("CheckBox4"), QStringLiteral("data Yb (Mag/Phase)"));
    Edit1 = MakeEdit(QStringLiteral("Edit1"), true);
    Edit2 = MakeEdit(QStringLiteral("Edit2"), true);
    Edit3 = MakeEdit(QStringLiteral("Edit3"), true);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Format")), 0, 0);
    top->addWidget(ComboBox3, 0, 1);
    auto *formatButtons = new QHBoxLayout;
    for (QPushButton *b : {Button5, Button3, Button6, Button4, Button8})
        formatButtons->addWidget(b);
    top->addLayout(formatButtons, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Destination")), 2, 0);
    auto *run = new QHBoxLayout;
    run->addWidget(ComboBox5);
    run->addStretch();
    run->addWidget(Button1);
    run->addWidget(Button2);
    top->addLayout(run, 2, 1);

    auto *options = new QGroupBox(QStringLiteral("Options"));
    auto *optionRows = new QFormLayout(options);
    optionRows->addRow(QStringLiteral("File type"), ComboBox4);
    optionRows->addRow(QStringLiteral("Fields separator"), ComboBox2);
    optionRows->addRow(QStringLiteral("Num. of  chars"), Edit4);
    optionRows->addRow(QStringLiteral("Decimal separator"), ComboBox1);
    optionRows->addRow(QStringLiteral("File extension"), Edit6);
    auto *header = new QHBoxLayout;
    header->addWidget(CheckBox1);
    header->addWidget(new QLabel(QStringLiteral("Rows nm.")));
    header->addWidget(Edit5);
    header->addWidget(Button7);
    optionRows->addRow(header);

    auto *fields = new QGroupBox(QStringLiteral("Fields"));
    auto *fieldRows = new QGridLayout(fields);
    // Pairs each column's tick box with its width field, in the order X, Ya, Yb that the reader
    // also uses.
    const std::pair<QCheckBox *, QLineEdit *> columns[] = {{CheckBox2, Edit1}, {CheckBox3, Edit2}, {CheckBox4, Edit3}};
    int row = 0;
    for (const auto &[box, size] : columns) {
        fieldRows->addWidget(box, row, 0);
        fieldRows->addWidget(new QLabel(QStringLiteral("Col. size")), row, 1);
        fieldRows->addWidget(size, row, 2);
        ++row;
    }
    fieldRows->setRowStretch(row, 1);

    Panel3 = new QWidget;
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *details = new QHBoxLayout(Panel3);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(options);
    details->addWidget(fields);

    auto *layout = new QVBoxLayout(this);
    // Keeps the dialog at its size hint, so it shrinks and grows by itself when ShowDetails()
    // hides or shows Panel3.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addWidget(Panel3);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    // activated fires on a user's choice only, even of the entry already current. Refilling the
    // list or selecting an entry in code therefore leaves the other controls as they are, which
    // New, Rename and Delete rely on.
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
    // currentIndexChanged also fires for changes made in code, which is why ShowSettings() blocks
    // these three lists while it sets them.
    for (QComboBox *list : {ComboBox4, ComboBox5, ComboBox2})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { ComboBox4Change(); });
}

void TImportExportForm::ShowDetails(bool shown)
{
    detailsShown_ = shown;
    Panel3->setVisible(shown);
}

void TImportExportForm::keyPressEvent(QKeyEvent *event)
{
    // The shared key handling goes first and is given the same handlers as the Ok and Cancel
    // buttons; only keys it does not take reach QDialog.
    if (!HandleDialogKeys(this, this, event, [this] { Button1Click(); }, [this] { Button2Click(); }))
        QDialog::keyPressEvent(event);
}

// Numeric fields are taken as raw text without a check, so saving a format never fails on a
// number; the bounds matter only when FillData() prepares a run.
TFormatSettings TImportExportForm::Settings() const
{
    TFormatSettings s;
    s.fileType = ComboBox4->currentIndex();
    s.destination = ComboBox5->currentIndex();
    s.header = CheckBox1->isChecked();
    s.headerRows = Edit5->text();
    s.headerText = RichEdit1->toPlainText();
    s.fieldSeparator = ComboBox2->currentIndex();
    s.separatorCount = Edit4->text();
    s.decimalSeparator = ComboBox1->currentIndex();
    s.extension = Edit6->text();
    s.dataX = CheckBox2->isChecked();
    s.dataYa = CheckBox3->isChecked();
    s.dataYb = CheckBox4->isChecked();
    s.sizeX = Edit1->text();
    s.sizeYa = Edit2->text();
    s.sizeYb = Edit3->text();
    return s;
}

void TImportExportForm::ShowSettings(const TFormatSettings &s)
{
    {
        // With the signals held back, ComboBox4Change() does not run between these calls on a
        // half-set form. The inner block ends the hold before the remaining controls are set.
        const QSignalBlocker b4(ComboBox4), b5(ComboBox5), b2(ComboBox2);
        ComboBox4->setCurrentIndex(s.fileType);
        ComboBox5->setCurrentIndex(s.destination);
        ComboBox2->setCurrentIndex(s.fieldSeparator);
    }
    CheckBox1->setChecked(s.header);
    Edit5->setText(s.headerRows);
    RichEdit1->setPlainText(s.headerText);
    Edit4->setText(s.separatorCount);
    ComboBox1->setCurrentIndex(s.decimalSeparator);
    Edit6->setText(s.extension);
    CheckBox2->setChecked(s.dataX);
    CheckBox3->setChecked(s.dataYa);
    CheckBox4->setChecked(s.dataYb);
    Edit1->setText(s.sizeX);
    Edit2->setText(s.sizeYa);
    Edit3->setText(s.sizeYb);
    // Must come last: it clears and disables the fields that the loaded file type does not use. It
    // is called directly because the blocked signals were dropped, not queued.
    ComboBox4Change();
}

// Clears what the chosen type does not use, so the text is lost on a switch. Widths 8, 10, 10 are
// gone after going to separated fields and back, and blank widths then count as 0. An index of -1
// is treated as separated fields.
void TImportExportForm::ComboBox4Change()
{
    const bool fixed = ComboBox4->currentIndex() == 1;
    for (QLineEdit *size : {Edit1, Edit2, Edit3}) {
        if (!fixed)
            size->clear();
        size->setEnabled(fixed);
    }
    if (fixed)
        Edit4->clear();
    Edit4->setEnabled(!fixed);
    ComboBox2->setEnabled(!fixed);
}

void TImportExportForm::ComboBox3Change()
{
    // Nothing is selected after a delete or when the file holds no formats; an empty name passed
    // on would make LoadFormats() refill the list instead.
    if (ComboBox3->currentIndex() < 0 || ComboBox3->currentText().isEmpty())
        return;
    LoadFormats(ComboBox3->currentText());
}

void TImportExportForm::LoadFormats(const QString &name)
{
    QString error;
    if (name.isEmpty()) {
        QStringList names;
        if (!LoadFormatNames(path_, names, error)) {
            ReportError(error);
            return;
        }
        // The refill makes the first entry current without loading its settings, so callers set
        // the index they want afterwards. When the names cannot be read, the old list stays.
        ComboBox3->clear();
        ComboBox3->addItems(names);
        return;
    }
    // Starts from the controls' present values, so anything LoadFormat() leaves untouched keeps
    // what is on screen. On failure the controls are not changed.
    TFormatSettings settings = Settings();
    if (!LoadFormat(path_, name, settings, error)) {
        ReportError(error);
        return;
    }
    ShowSettings(settings);
}

// The two runs decide for themselves whether to close the dialog; only the remaining mode closes
// it here.
void TImportExportForm::Button1Click()
{
    if (mode_ == ModeExport)
        RunExport();
    else if (mode_ == ModeImport)
        RunImport();
    else
        accept();
}

void TImportExportForm::Button2Click()
{
    reject();
}

void TImportExportForm::Button3Click()
{
    // Index -1 is the normal state after Button4Click(), so Save asks for a format first. With one
    // selected, it stores the controls under that name without a further question.
    const QString name = ComboBox3->currentIndex() < 0 ? QString() : ComboBox3->currentText();
    if (name.isEmpty()) {
        Warn(QStringLiteral("Warning!\nchoose a format, or create one with New"));
        return;
    }
    QString error;
    if (!SaveFormat(path_, name, Settings(), error))
        ReportError(error);
}

void TImportExportForm::Button4Click()
{
    const QString name = ComboBox3->currentIndex() < 0 ? QString() : ComboBox3->currentText();
    if (ModalUi().MessageBox(QStringLiteral("Ixo"),
                             QStringLiteral("Are you sure you want to delete ") + name + QStringLiteral(" format?"),
                             IModalUi::OkCancel, IModalUi::Question)
        != IModalUi::Ok)
        return;
    QString error;
    if (!DeleteFormat(path_, name, error))
        ReportError(error);
    // The list is read again even when the deletion failed, so it shows what the file really
    // holds.
    LoadFormats(QString());
    // The refill selected the first entry while the controls still show the deleted format.
    // Dropping the selection keeps Save from writing those settings over an unrelated format.
    ComboBox3->setCurrentIndex(-1);
}

// Stores the current controls, not blank ones, under the new name, so a new format begins as a
// copy of what is on screen.
void TImportExportForm::Button5Click()
{
    const std::optional<QString> answer = ModalUi().InputBox(
        QStringLiteral("New format"), QStringLiteral("Insert the format name"), QStringLiteral("Untitled"));
    if (!answer || answer->isEmpty())
        return;
    QString error;
    QStringList names;
    // The duplicate test uses names read afresh from the file rather than the entries of the list.
    if (!LoadFormatNames(path_, names, error)) {
        ReportError(error);
        return;
    }
    if (names.contains(*answer)
        && ModalUi().MessageBox(QStringLiteral("Ixo"),
                                QStringLiteral("A format named ") + *answer
                                    + QStringLiteral(" already exists.\nDo you want to replace it?"),
                                IModalUi::OkCancel, IModalUi::Question)
               != IModalUi::Ok)
        return;
    if (!SaveFormat(path_, *answer, Settings(), error)) {
        ReportError(error);
        return;
    }
    LoadFormats(QString());
    // Must follow the refill, which resets the index. The settings need no reload, since they were
    // just saved from these controls.
    ComboBox3->setCurrentIndex(ComboBox3->findText(*answer, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ShowDetails(true);
}

void TImportExportForm::Button6Click()
{
    const QString current = ComboBox3->currentIndex() < 0 ? QString() : ComboBox3->currentText();
    const std::optional<QString> answer = ModalUi().InputBox(
        QStringLiteral("Rename format"), QStringLiteral("Insert the format name"), current);
    if (!answer || answer->isEmpty())
        return;
    QString error;
    if (!RenameFormat(path_, current, *answer, error))
        ReportError(error);
    // Done after a failure too. findText() then gives -1 if the new name is not in the file, and
    // the selection is cleared.
    LoadFormats(QString());
    ComboBox3->setCurrentIndex(ComboBox3->findText(*answer, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TImportExportForm::Button7Click()
{
    // The editor reads the hidden header field when it opens and writes it back on Ok only.
    TTextEditForm editor(RichEdit1, ComboBox3->currentText() + QStringLiteral(" Header"));
    // Centres the editor on the area free of task bars. With 1920 x 1040 free at the origin the
    // centre is (959, 519); a 400 x 300 editor has its own centre at (199, 149), so its corner
    // goes to (760, 370).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        editor.move(screen->availableGeometry().center() - editor.rect().center());
    editor.exec();
}

void TImportExportForm::Button8Click()
{
    ShowDetails(!detailsShown_);
}

// Reads everything a run needs in one go, so later steps work from this copy and not from the
// controls. It stops at the first bad numeric field, warns and puts the focus there.
std::optional<impexpdata> TImportExportForm::FillData()
{
    impexpdata d;
    d.extension = Edit6->text();
    d.headerText = RichEdit1->toPlainText();
    // A loaded format may name the clipboard even though the list is disabled for an import, so
    // the file is forced here.
    d.destination = mode_ == ModeImport ? 0 : ComboBox5->currentIndex();
    d.fieldType = ComboBox4->currentIndex();
    d.fieldSeparator = ComboBox2->currentIndex();
    d.decimalSeparator = ComboBox1->currentIndex();
    d.header = CheckBox1->isChecked() ? 1 : 0;
    d.dataX = CheckBox2->isChecked() ? 1 : 0;
    d.dataYa = CheckBox3->isChecked() ? 1 : 0;
    d.dataYb = CheckBox4->isChecked() ? 1 : 0;

    // Only the fields the run uses must be whole numbers within their bounds.
    const bool fixed = d.fieldType == 1;
    // One row per numeric field: its upper bound, the value a blank stands for, whether this run
    // uses it, and where in d the result goes. For separated fields a blank Edit4 gives 1 and "65"
    // is refused because the bound is 64.
    struct Numeric {
        QLineEdit *edit;
        const char *label;
        quint32 max, fallback;
        bool used;
        quint32 *target;
    } numerics[] = {
        {Edit4, "Num. of  chars", 64, 1, !fixed, &d.separatorCount},
        {Edit5, "Rows nm.", 10000, 0, d.header == 1, &d.headerRows},
        {Edit1, "Col. size", 256, 0, fixed && d.dataX == 1, &d.sizeX},
        {Edit2, "Col. size", 256, 0, fixed && d.dataYa == 1, &d.sizeYa},
        {Edit3, "Col. size", 256, 0, fixed && d.dataYb == 1, &d.sizeYb},
    };
    for (const Numeric &n : numerics) {
        // A skipped field keeps the default of impexpdata, and bad text in it does not stop the
        // run.
        if (!n.used)
            continue;
        const std::optional<quint32> value = WholeNumber(n.edit->text(), n.max, n.fallback);
        if (!value) {
            Warn(QStringLiteral("Warning!\n\"%1\" must be a whole number from 0 to %2")
                     .arg(QLatin1StringView(n.label))
                     .arg(n.max));
            n.edit->setFocus();
            return std::nullopt;
        }
        *n.target = *value;
    }
    return d;
}

// Checks the layout before asking for a destination. Cancelling the file choice closes the dialog,
// whereas refusing the comma warning or failing to write leaves it open.
void TImportExportForm::RunExport()
{
    const std::optional<impexpdata> d = FillData();
    if (!d)
        return;
    if (!d->dataX && !d->dataYa && !d->dataYb) {
        Warn(NoColumnWarning);
        accept();
        return;
    }
    // With one comma as separator, the values 1,5 and 2,5 become "1,5,2,5", which reads back as
    // four fields. The resolved character is compared, not the list index, because the locale's
    // decimal separator may be a comma as well.
    if (d->fieldType != 1 && d->fieldSeparator == 1 && d->separatorCount > 0
        && ImpexpDecimalSeparator(d->decimalSeparator) == u','
        && ModalUi().MessageBox(QStringLiteral("Ixo"),
                                QStringLiteral("Warning!\nthe decimal separator and the fields separator are both a "
                                               "comma: the text cannot be read back.\nExport anyway?"),
                                IModalUi::OkCancel, IModalUi::Warning)
               != IModalUi::Ok)
        return;
    if (d->destination == 1) {
        // An empty file name selects the clipboard in Deliver(), a path that returns true in every
        // case.
        Deliver(QString(), *d);
        accept();
        return;
    }
    const QString suggested = owner_ ? SuggestedExportName(owner_->windowTitle()) : QString();
    // Only a refused overwrite goes round again and reopens the save dialog; the other paths
    // return.
    for (;;) {
        const QString chosen =
            ModalUi().SaveFileName(QStringLiteral("Export data"), suggested, ExportFileFilter(d->extension));
        if (chosen.isEmpty()) {
            accept();
            return;
        }
        // The save dialog asked about the name it returned; the extension may make it another one.
        const QString fileName = ExportFileName(chosen, d->extension);
        // Asked only when the name was altered, since the save dialog has already dealt with the
        // name it returned.
        if (fileName != chosen && QFileInfo::exists(fileName)
            && ModalUi().MessageBox(QStringLiteral("Ixo"),
                                    fileName + QStringLiteral(" already exists.\nDo you want to replace it?"),
                                    IModalUi::YesNo, IModalUi::Warning)
                   != IModalUi::Yes)
            continue;
        // After a failed write the dialog stays open, so the user can press Ok again and choose
        // another place.
        if (Deliver(fileName, *d))
            accept();
        return;
    }
}

bool TImportExportForm::Deliver(const QString &fileName, const impexpdata &data)
{
    std::vector<float> x, a, b;
    // Stays -1, with the three vectors empty, when the instrument is gone or the overlay is no
    // longer found.
    int lastIndex = -1;
    if (instrument_) {
        // The traces are copied while this object lives. It ends with the block, so it is not held
        // while the text is built, the file is written or a message box waits.
        const auto locked = instrument_->Data();
        if (overlay_ != 0) {
            // The overlay is found by its handle at this moment instead of through a kept pointer,
            // because it may have been removed since the dialog was created.
            if (const TMemoryData *overlay = FindMemory(*locked, overlay_)) {
                x = overlay->displayX;
                a = overlay->displayY1;
                b = overlay->displayY2;
                lastIndex = overlay->pointCount;
            }
        } else {
            x = locked->traceX;
            a = locked->traceA;
            b = locked->traceB;
            lastIndex = locked->traceCount;
        }
    }
    const QString text = ExportText(data, {x, a, b, lastIndex});
    if (fileName.isEmpty()) {
        ModalUi().SetClipboardText(text);
        return true;
    }
    QString error;
    if (!WriteExportFile(fileName, text, error)) {
        ReportError(QStringLiteral("Unable to write ") + fileName + u'\n' + error);
        return false;
    }
    return true;
}

// The checks run before the file dialog, so the user does not pick a file for an import that
// cannot work. A failed check or a cancelled choice leaves the dialog open.
void TImportExportForm::RunImport()
{
    const std::optional<impexpdata> d = FillData();
    if (!d)
        return;
    if (!d->dataX && !d->dataYa && !d->dataYb) {
        Warn(NoColumnWarning);
        return;
    }
    // A separator count of 0 gives an empty separator. Searching for that matches at the current
    // position without advancing, so a line could not be split.
    if (d->fieldType != 1 && ImpexpSeparatorString(*d).isEmpty()) {
        Warn(QStringLiteral("Warning!\nthe fields separator needs at least one character"));
        return;
    }
    if (!instrument_)
        return;
    // Spares the user a pointless file choice; Import() still handles a refusal from AddMemory().
    if (instrument_->MemoryCount() >= MaxMemoryOverlays) {
        Warn(QStringLiteral("The overlay cannot be added!\nThe instrument already holds %1 overlays")
                 .arg(MaxMemoryOverlays));
        return;
    }
    const QString fileName =
        ModalUi().OpenFileName(QStringLiteral("Import data"), QString(), ImportFileFilter(d->extension));
    if (fileName.isEmpty())
        return;
    Import(fileName, *d);
    // Closes the dialog whether or not Import() succeeded; its failures have already been shown.
    accept();
}

// The file is read completely before an overlay is created, so a file that cannot be read leaves
// the instrument unchanged.
void TImportExportForm::Import(const QString &fileName, const impexpdata &data)
{
    TImportedTrace trace;
    QString error;
    if (!ReadTraceFile(fileName, data, trace, error)) {
        ReportError(error);
        return;
    }
    // Tested again because the instrument may have been destroyed while the file dialog was open.
    if (!instrument_)
        return;
    // The count before adding picks the colour pair: with two overlays present, the new one takes
    // row 2. The clamp keeps the index inside the table whatever the count is.
    const int n = std::clamp(instrument_->MemoryCount(), 0, int(OverlayColors.size()) - 1);
    auto overlay = std::make_unique<TMemoryData>(QFileInfo(fileName).fileName());
    // Must precede the moves below, which empty trace.x. The last argument is the last index, not
    // the count: 101 points give 100. A successful read has at least two points and three arrays
    // of equal length, with zeros for columns not ticked.
    overlay->SetSizes(0, 0, int(trace.x.size()) - 1);
    overlay->displayX = std::move(trace.x);
    overlay->displayY1 = std::move(trace.a);
    overlay->displayY2 = std::move(trace.b);
    overlay->color1 = OverlayColors[std::size_t(n)][0];
    overlay->color2 = OverlayColors[std::size_t(n)][1];
    // Ownership passes to AddMemory(), so overlay must not be used afterwards. A result of 0 means
    // it was refused.
    if (AddMemory(*instrument_, std::move(overlay)) == 0) {
        Warn(QStringLiteral("The overlay cannot be added!\nThe instrument already holds %1 overlays")
                 .arg(MaxMemoryOverlays));
        return;
    }
    // Reached only when the overlay was added, so a refused import neither marks the owner window
    // as modified nor redraws.
    SendMessage(instrument_->OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    instrument_->Redraw();
}

void TImportExportForm::Warn(const QString &message)
{
    ModalUi().MessageBox(QStringLiteral("Ixo"), message, IModalUi::OkOnly, IModalUi::Warning);
}

void TImportExportForm::ReportError(const QString &message)
{
    ModalUi().MessageBox(QStringLiteral("Ixo"), message, IModalUi::OkOnly, IModalUi::Error);
}
