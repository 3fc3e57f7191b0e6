#include "platform/Modalui.h"

#include "platform/Registrystore.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace {

std::unique_ptr<IModalUi> &installed()
{
    static std::unique_ptr<IModalUi> ui;
    return ui;
}

bool haveWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// A notice's window, its kind's cause, and how many times it was told.
constexpr QLatin1StringView NoticeObjectName("IxoNotice");
constexpr char NoticeCauseProperty[] = "noticeCause";
constexpr char NoticeCountProperty[] = "noticeCount";

QWidget *parentWindow()
{
    return QApplication::activeWindow();
}

// The window a notice belongs to: the one the active window belongs to in the end (the main
// window), never a box or a dialog, which would take the notice along as it closes.
QWidget *noticeOwner()
{
    QWidget *w = parentWindow();
    while (w && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

// Moves a notice just shown where it leaves every other notice's title corner in sight: from where
// it was put (over its window) a step below and to the right while it covers one, back to the
// screen's top left corner where a step would leave the screen.
void placeNotice(QMessageBox &box)
{
    const int step = 2 * box.fontMetrics().height();
    QList<QRect> corners;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &box && w->isVisible() && w->objectName() == NoticeObjectName)
            corners.append(QRect(w->frameGeometry().topLeft(), QSize(step, step)));
    const auto hides = [&](const QRect &r) {
        return std::any_of(corners.begin(), corners.end(), [&](const QRect &c) { return r.intersects(c); });
    };
    const QRect screen = box.screen()->availableGeometry();
    QRect at = box.frameGeometry();
    // Past as many places as the screen has, a notice covers one whatever it does.
    for (int place = 0; place < 256 && hides(at); ++place) {
        at.translate(step, step);
        if (!screen.contains(at))
            at.moveTopLeft(screen.topLeft());
    }
    if (at.topLeft() != box.frameGeometry().topLeft())
        box.move(at.topLeft());
}

QMessageBox::Icon QtIcon(IModalUi::Icon i)
{
    switch (i) {
    case IModalUi::NoIcon: break;
    case IModalUi::Information: return QMessageBox::Information;
    case IModalUi::Warning: return QMessageBox::Warning;
    case IModalUi::Error: return QMessageBox::Critical;
    case IModalUi::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

IModalUi &ModalUi()
{
    auto &ui = installed();
    if (!ui)
        ui = std::make_unique<TQtModalUi>();
    return *ui;
}

std::unique_ptr<IModalUi> SetModalUi(std::unique_ptr<IModalUi> ui)
{
    std::unique_ptr<IModalUi> previous = std::move(installed());
    installed() = std::move(ui);
    return previous;
}

IModalUi::Button TQtModalUi::MessageBox(const QString &title, const QString &text, Buttons b, Icon i,
                                        const QString &)
{
    if (!haveWidgets())
        return Cancel;
    static const struct { QMessageBox::StandardButton qt; Button ours; } map[] = {
        {QMessageBox::Ok, Ok},         {QMessageBox::Cancel, Cancel}, {QMessageBox::Abort, Abort},
        {QMessageBox::Retry, Retry},   {QMessageBox::Ignore, Ignore}, {QMessageBox::Yes, Yes},
        {QMessageBox::No, No},
    };
    QList<QMessageBox::StandardButton> order;
    switch (b) {
    case OkOnly: order = {QMessageBox::Ok}; break;
    case OkCancel: order = {QMessageBox::Ok, QMessageBox::Cancel}; break;
    case YesNo: order = {QMessageBox::Yes, QMessageBox::No}; break;
    case YesNoCancel: order = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}; break;
    case RetryCancel: order = {QMessageBox::Retry, QMessageBox::Cancel}; break;
    case AbortRetryIgnore: order = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}; break;
    }
    QMessageBox box(QtIcon(i), title, text, QMessageBox::NoButton, parentWindow());
    for (auto sb : order)
        box.addButton(sb);
    box.setDefaultButton(order.front());
    // As with the system box: Esc answers Cancel where there is one, Ok on a box with Ok alone.
    if (order.contains(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (b == OkOnly)
        box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    QMessageBox::StandardButton chosen = clicked ? box.standardButton(clicked) : QMessageBox::Cancel;
    for (const auto &m : map)
        if (m.qt == chosen)
            return m.ours;
    return Cancel;
}

void TQtModalUi::ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause)
{
    if (!haveWidgets())
        return;
    // One window per kind of notice: told again while its window is open, the window shows the
    // newest text and counts it.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *open = qobject_cast<QMessageBox *>(w);
        if (!open || !open->isVisible() || open->objectName() != NoticeObjectName ||
            open->windowTitle() != title || open->property(NoticeCauseProperty).toString() != cause ||
            (cause.isEmpty() && open->text() != text))
            continue;
        const int count = open->property(NoticeCountProperty).toInt() + 1;
        open->setProperty(NoticeCountProperty, count);
        open->setText(text);
        open->setIcon(QtIcon(i));
        open->setInformativeText(QStringLiteral("Told %1 times.").arg(count));
        return;
    }
    auto *box = new QMessageBox(QtIcon(i), title, text, QMessageBox::Ok, noticeOwner());
    box->setObjectName(QString(NoticeObjectName));
    box->setProperty(NoticeCauseProperty, cause);
    box->setProperty(NoticeCountProperty, 1);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    placeNotice(*box);
}

std::optional<QString> TQtModalUi::InputBox(const QString &title, const QString &prompt,
                                            const QString &value)
{
    if (!haveWidgets())
        return std::nullopt;
    QInputDialog dialog(parentWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    // Wide enough for the whole title beside the title bar's buttons, and never narrower than 350.
    // The dialog's layout sets its own minimum, so the edit field carries the width.
    const int width = std::max(350, dialog.fontMetrics().horizontalAdvance(title) + 140);
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMinimumWidth(width - dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) -
                              dialog.style()->pixelMetric(QStyle::PM_LayoutRightMargin));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString TQtModalUi::OpenFileName(const QString &title, const QString &dir, const QString &filter)
{
    if (!haveWidgets())
        return QString();
    return QFileDialog::getOpenFileName(parentWindow(), title, dir, filter);
}

QString TQtModalUi::SaveFileName(const QString &title, const QString &dir, const QString &filter,
                                 int *selectedFilter)
{
    if (!haveWidgets())
        return QString();
    // The dialog names the chosen type by its text, as it stands in the list.
    const QStringList types = filter.split(QStringLiteral(";;"));
    QString type;
    if (selectedFilter && *selectedFilter >= 0 && *selectedFilter < types.size())
        type = types.at(*selectedFilter);
    const QString name = QFileDialog::getSaveFileName(parentWindow(), title, dir, filter, &type);
    if (selectedFilter && !name.isEmpty()) {
        const qsizetype index = types.indexOf(type);
        if (index >= 0)
            *selectedFilter = int(index);
    }
    return name;
}

std::optional<QColor> TQtModalUi::ChooseColor(const QColor &initial)
{
    if (!haveWidgets())
        return std::nullopt;
    QColor c = QColorDialog::getColor(initial, parentWindow());
    if (!c.isValid())
        return std::nullopt;
    return c;
}

std::optional<QFont> TQtModalUi::ChooseFont(const QFont &initial)
{
    if (!haveWidgets())
        return std::nullopt;
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, initial, parentWindow());
    if (!ok)
        return std::nullopt;
    return f;
}

void TQtModalUi::SetClipboardText(const QString &text)
{
    if (haveWidgets())
        QGuiApplication::clipboard()->setText(text);
}

QString TQtModalUi::ClipboardText()
{
    return haveWidgets() ? QGuiApplication::clipboard()->text() : QString();
}

void TQtModalUi::SetClipboardImage(const QImage &image)
{
    if (haveWidgets())
        QGuiApplication::clipboard()->setImage(image);
}

bool TQtModalUi::OpenUrl(const QString &urlOrFile)
{
    if (urlOrFile.isEmpty())
        return false;
    QUrl url = QFileInfo::exists(urlOrFile) ? QUrl::fromLocalFile(urlOrFile)
                                            : QUrl::fromUserInput(urlOrFile);
    return url.isValid() && QDesktopServices::openUrl(url);
}

namespace {

// The resource file that asks X toolkit programs for an iconified first window, written beside the
// settings when it is missing or differs; empty when it cannot be written. The user's own
// resources (XENVIRONMENT, else ~/.Xdefaults-<host>) are read first, as the toolkit would have.
QString IconicResourceFile()
{
    const QString settings = TRegistryStore::RegistryFile();
    const QString folder = settings.isEmpty() ? QString() : QFileInfo(settings).absolutePath();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    const QString file = QDir(folder).filePath(QStringLiteral("Hiddenstart.ad"));
    QString own = qEnvironmentVariable("XENVIRONMENT");
    if (own.isEmpty())
        own = QDir::home().filePath(QStringLiteral(".Xdefaults-") + QSysInfo::machineHostName());
    QByteArray text = "! Read by X toolkit programs that Ixo starts without a visible window.\n";
    if (QFileInfo(own).isFile() && QFileInfo(own).absoluteFilePath() != QFileInfo(file).absoluteFilePath())
        text += "#include \"" + QFile::encodeName(QFileInfo(own).absoluteFilePath()) + "\"\n";
    text += "*iconic: true\n";
    QFile current(file);
    if (current.open(QIODevice::ReadOnly) && current.read(text.size() + 1) == text)
        return file;
    current.close();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return QString();
    return file;
}

} // namespace

QString HiddenProgramStartText()
{
    return QStringLiteral("no console; X programs start iconified");
}

bool TQtModalUi::StartProgram(const QString &program, const QStringList &args,
                              const QString &workingDirectory, bool windowVisible)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workingDirectory);
    if (!windowVisible) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (const QString resources = IconicResourceFile(); !resources.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XENVIRONMENT"), resources);
            process.setProcessEnvironment(environment);
        }
    }
    return process.startDetached();
}

bool TQtModalUi::PrintDialog(QPrinter &printer)
{
    if (!haveWidgets())
        return false;
    QPrintDialog dialog(&printer, parentWindow());
    return dialog.exec() == QDialog::Accepted;
}
