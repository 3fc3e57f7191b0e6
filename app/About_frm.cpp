/*
 * Builds a frameless, fixed-size window in code: the picture at the back, a see-through group of
 * labels over it, and a black strip that starts hidden below the bottom edge. Left-button releases
 * on the picture, the group and its labels arrive in the event filter, which opens the web site
 * for Label5 and closes the form for the others. Releases elsewhere reach mouseReleaseEvent and
 * the Escape key reaches keyPressEvent, and both close the form too. The first SetStatusText makes
 * the window taller and reveals the strip; later calls just replace its text.
 */
#include "app/About_frm.h"

#include "dsp/Resourceload.h"
#include "dsp/Version.h"
#include "platform/Modalui.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int ClientWidth = 530;
constexpr int ClientHeight = 270;
constexpr int StripHeight = 25;

// The bounds are in the parent's coordinates, and the parent owns the label and deletes it.
QLabel *MakeLabel(QWidget *parent, const QString &text, const QRect &bounds, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(bounds);
    label->setAlignment(Qt::AlignCenter);
    // The labels keep their own colours whatever the application's theme.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget *owner, const QString &programFile, const QString &libraryFile)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setFixedSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    tahoma.setStyleStrategy(QFont::PreferAntialias);
    setFont(tahoma);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 5, 513, 260);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QImage splash = LoadSplashPicture(libraryFile);
    // Without a picture the label keeps no pixmap, which is what HasPicture tests.
    if (!splash.isNull())
        Image1->setPixmap(QPixmap::fromImage(splash));

    GroupBox1 = new QFrame(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 180, 280, 80);
    GroupBox1->setFrameShape(QFrame::NoFrame);
    GroupBox1->setAttribute(Qt::WA_TranslucentBackground);
    Label1 = MakeLabel(GroupBox1, QStringLiteral("I x o"), QRect(2, 5, 275, 22), QColor(0x80, 0x80, 0x80));
    QFont title = tahoma;
    title.setBold(true);
    // A pixel size replaces the 8 points copied from the base font; a QFont holds one or the
    // other.
    title.setPixelSize(17);
    Label1->setFont(title);
    Label2 = MakeLabel(GroupBox1, QString::fromLatin1(Subtitle), QRect(2, 30, 275, 16), QColor(0x80, 0x80, 0x80));
    Label3 = MakeLabel(GroupBox1, QString(), QRect(2, 55, 275, 16), Qt::black);

    // Right-aligned in a wider box than the original 87 pixels, so the address is never cut off.
    Label5 = MakeLabel(this, QString::fromLatin1(WebSite), QRect(383, 246, 130, 16), QColor(0x80, 0x80, 0x80));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setCursor(Qt::PointingHandCursor);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    Label5->setObjectName(QStringLiteral("Label5"));

    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The strip starts at y = 270, just outside the normal window, so it comes into view when the
    // height grows to 295.
    Panel1->setGeometry(0, ClientHeight, ClientWidth, StripHeight);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setAutoFillBackground(true);
    QPalette strip = Panel1->palette();
    strip.setColor(QPalette::Window, Qt::black);
    strip.setColor(QPalette::WindowText, Qt::white);
    Panel1->setPalette(strip);
    QFont stripFont = tahoma;
    stripFont.setPixelSize(12);
    Panel1->setFont(stripFont);
    // An explicit hide keeps the strip from appearing together with the dialog when that is shown.
    Panel1->hide();

    // Panel1 is left out on purpose: a click on the progress strip must not close the form.
    for (QWidget *clickable : {static_cast<QWidget *>(Image1), static_cast<QWidget *>(GroupBox1),
                               static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label2),
                               static_cast<QWidget *>(Label3), static_cast<QWidget *>(Label5)})
        clickable->installEventFilter(this);

    const versiondata v =
        GetFileVersion(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile);
    Label3->setText(QStringLiteral("Version %1.%2.%3 build %4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build));

    // Label5 sits over the picture; keep it on top of it.
    Label5->raise();
    // The group ends at x = 288 and Label5 begins at 383, so they don't overlap; each just has to
    // lie above Image1.
    GroupBox1->raise();
}

void TAboutForm::SetStatusText(const QString &text)
{
    Panel1->setText(text);
    // isHidden looks at the strip's own flag, so this also works before the dialog is on screen,
    // when isVisible would still be false.
    if (Panel1->isHidden()) {
        setFixedSize(ClientWidth, ClientHeight + StripHeight);
        Panel1->show();
    }
}

QString TAboutForm::StatusText() const
{
    return Panel1->text();
}

bool TAboutForm::StatusVisible() const
{
    return !Panel1->isHidden();
}

QString TAboutForm::VersionLine() const
{
    return Label3->text();
}

bool TAboutForm::HasPicture() const
{
    return !Image1->pixmap().isNull();
}

void TAboutForm::FormClick()
{
    close();
}

void TAboutForm::Label5Click()
{
    ModalUi().OpenUrl(QStringLiteral("https://") + QString::fromLatin1(WebSite));
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == Label5)
            Label5Click();
        else
            FormClick();
        // Consuming the release matters: a label passes it on to its parent, so a click on Label5
        // would also reach mouseReleaseEvent and close the form.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        FormClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutForm::mouseReleaseEvent(QMouseEvent *event)
{
    // Releases on the strip arrive here from Panel1, with the position in the dialog's
    // coordinates, and are kept from closing the form.
    if (event->button() == Qt::LeftButton && !Panel1->geometry().contains(event->position().toPoint())) {
        FormClick();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
