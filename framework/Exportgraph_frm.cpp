/*
 * Turns the owner's plot into a picture and delivers it to the clipboard or a file. btn_OkClick
 * drives the whole path: it renders first, then for a file it asks for a name, settles the type,
 * completes the name, confirms a replacement and saves. The picture is taken before the save
 * dialog opens, so it shows the plot as it was when Ok was chosen. Keys are handled on release,
 * through a filter on the controls and the dialog's own handler, and end in the same two click
 * methods as the buttons.
 */
#include "framework/Exportgraph_frm.h"

#include "framework/Baseixoinstr_frm.h"
#include "platform/Atomicfile.h"
#include "platform/Modalui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("Export graph");

const char *WriterFormat(TExportGraphForm::FileType type)
{
    switch (type) {
    case TExportGraphForm::Png:
        return "png";
    case TExportGraphForm::Bitmap24:
        return "bmp";
    default:
        return "jpeg";
    }
}

// The title as a file name: whatever folder part it has is dropped.
QString SuggestedName(const QString &title)
{
    // Both kinds of slash count, whatever the platform. "a/b\c" gives "c"; without a slash both
    // searches return -1 and the whole title is kept.
    const qsizetype slash = std::max(title.lastIndexOf(u'/'), title.lastIndexOf(u'\\'));
    return title.mid(slash + 1);
}

}  // namespace

// The order must match FileType: btn_OkClick compares the position picked in this list with the
// enum values, so Png has to stay second and Bitmap24 third.
const QString TExportGraphForm::FileFilter =
    QStringLiteral("Jpeg (*.jpeg);;Png (*.png);;Bitmap 24bit (*.bmp)");

TExportGraphForm::TExportGraphForm(TBaseIxoInstrumentForm *owner) : QDialog(owner), owner_(owner)
{
    setWindowTitle(Caption);
    setModal(true);

    ComboBox1 = new QComboBox(this);
    ComboBox1->addItems({QStringLiteral("File"), QStringLiteral("Clipboard")});
    ComboBox4 = new QComboBox(this);
    for (const QSize &size : Sizes)
        ComboBox4->addItem(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    ComboBox4->setCurrentIndex(0);
    CheckBox1 = new QCheckBox(QStringLiteral("Export as black && white image"), this);
    btn_Ok = new QPushButton(QStringLiteral("Ok"), this);
    btn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Only Ctrl+Enter confirms.
    btn_Ok->setAutoDefault(false);
    btn_Cancel->setAutoDefault(false);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Destination"), ComboBox1);
    fields->addRow(QStringLiteral("Image resolution"), ComboBox4);
    fields->addRow(CheckBox1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_Ok);
    buttons->addWidget(btn_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // The layout holds the dialog at its preferred size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn_Ok, &QPushButton::clicked, this, &TExportGraphForm::btn_OkClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &TExportGraphForm::btn_CancelClick);
    // Has to come after the controls are created, since findChildren returns only the descendants
    // that exist now. It searches recursively, so widgets inside the combo boxes are filtered too.
    // The dialog itself is not in the list; keyReleaseEvent covers it.
    for (QWidget *control : findChildren<QWidget *>())
        control->installEventFilter(this);
}

QImage TExportGraphForm::RenderGraph() const
{
    // The list was filled from Sizes in the same order, so the index fits both. The clamp turns
    // the -1 of a combo box without a selection into 0, which is 640x480.
    const QSize size = Sizes[std::size_t(std::clamp(ComboBox4->currentIndex(), 0, int(Sizes.size()) - 1))];
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is converted; an image should not be
        // read out while a painter is still active on it.
        QPainter painter(&picture);
        // The QPointer turns null when the instrument form is destroyed; the result is then a
        // plain white picture.
        if (owner_)
            owner_->PaintToCanvas(&painter, size.width(), size.height(), CheckBox1->isChecked());
    }
    return picture.convertToFormat(QImage::Format_RGB888);
}

std::optional<TExportGraphForm::FileType> TExportGraphForm::TypeOfExtension(const QString &fileName)
{
    // Only the part after the last dot counts: "plot.v2.PNG" gives "png" and is a Png, while
    // "trace.1" gives "1" and names no image type.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QLatin1String("jpeg") || extension == QLatin1String("jpg") ||
        extension == QLatin1String("jpe"))
        return Jpeg;
    if (extension == QLatin1String("png"))
        return Png;
    if (extension == QLatin1String("bmp") || extension == QLatin1String("dib"))
        return Bitmap24;
    return std::nullopt;
}

TExportGraphForm::FileType TExportGraphForm::ChosenType(const QString &chosen, FileType filterType)
{
    // The extension beats the list: "plot.png" chosen under the Jpeg filter is written as a PNG.
    return TypeOfExtension(chosen).value_or(filterType);
}

QString TExportGraphForm::FinalFileName(const QString &chosen, FileType type)
{
    // An unknown extension is kept as part of the name and the new one is added behind it, so
    // "trace.1" saved as Png becomes "trace.1.png".
    if (TypeOfExtension(chosen))
        return chosen;
    switch (type) {
    case Png:
        return chosen + QStringLiteral(".png");
    case Bitmap24:
        return chosen + QStringLiteral(".bmp");
    default:
        return chosen + QStringLiteral(".jpeg");
    }
}

bool TExportGraphForm::SaveImage(const QImage &image, const QString &fileName, FileType type, QString *error)
{
    TAtomicFile file(fileName);
    // Unbuffered, so that a failed write is seen by the time commit decides.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The format is given explicitly, so the encoder follows type and not the file name.
    QImageWriter writer(&file, WriterFormat(type));
    // A 24-bit source makes the BMP encoder write 24 bits per pixel.
    const QImage picture = image.convertToFormat(QImage::Format_RGB888);
    if (!writer.write(picture)) {
        // A file that refused the bytes knows the system's reason; the encoder does not.
        if (error)
            *error = file.WriteFailure().isEmpty() ? writer.errorString() : file.WriteFailure();
        // The write is given up here, and commit is not reached with a picture that is only partly
        // encoded.
        file.cancelWriting();
        return false;
    }
    // Encoding without an error is not yet success: commit can still fail, and its reason comes
    // from the file, not from the encoder.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void TExportGraphForm::btn_OkClick()
{
    const QImage picture = RenderGraph();
    if (ComboBox1->currentIndex() == 1) {
        ModalUi().SetClipboardImage(picture);
        accept();
        return;
    }
    const QString suggestion = owner_ ? SuggestedName(owner_->Title) : QString();
    // Goes in as the type preselected in the save dialog and comes back as the one picked there.
    int typeIndex = Jpeg;
    const QString chosen = ModalUi().SaveFileName(Caption, suggestion, FileFilter, &typeIndex);
    // An empty answer means that no file was chosen; it closes this dialog as well, unlike a
    // declined replacement or a failed save.
    if (chosen.isEmpty()) {
        reject();
        return;
    }
    // A name that says its type is written as that type; otherwise the type picked in the list
    // decides and its extension is added.
    const FileType type =
        ChosenType(chosen, typeIndex == Png ? Png : typeIndex == Bitmap24 ? Bitmap24 : Jpeg);
    const QString fileName = FinalFileName(chosen, type);
    // The save dialog asked about the name it returned; a name that grew an extension is asked here.
    if (fileName != chosen && QFileInfo::exists(fileName)) {
        const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QFileInfo(fileName).fileName());
        // Returning without accept or reject keeps the dialog open, and the next Ok renders the
        // plot again.
        if (ModalUi().MessageBox(Caption, question, IModalUi::YesNo, IModalUi::Warning) != IModalUi::Yes)
            return;
    }
    QString error;
    if (!SaveImage(picture, fileName, type, &error)) {
        ModalUi().MessageBox(Caption,
                             QStringLiteral("The graph could not be saved to %1.\n%2").arg(fileName, error),
                             IModalUi::OkOnly, IModalUi::Error);
        return;
    }
    accept();
}

void TExportGraphForm::btn_CancelClick()
{
    reject();
}

bool TExportGraphForm::HandleKey(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        btn_OkClick();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        btn_CancelClick();
        return true;
    }
    return false;
}

bool TExportGraphForm::eventFilter(QObject *watched, QEvent *event)
{
    // A key that was used stops here; the control that had the focus does not see its release.
    if (event->type() == QEvent::KeyRelease && HandleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TExportGraphForm::keyReleaseEvent(QKeyEvent *event)
{
    // Reached for releases sent to the dialog itself, or passed up by a control that ignored them.
    if (!HandleKey(event))
        QDialog::keyReleaseEvent(event);
}
