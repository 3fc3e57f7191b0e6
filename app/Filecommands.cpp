/*
 * Carries out the file commands of the main frame: new, open, save, close, recent files, dropped
 * files and a set named on the command line. Commands that would replace or close the current set
 * first ask SaveQuestion and stop if it returns false. Loading goes through Open and saving
 * through Save or SaveChosen, which report failures in a message box. An event filter on the frame
 * adds the same question to closing and handles drag and drop. The set itself lives in the frame's
 * Mset, which all of these share.
 */
#include "app/Filecommands.h"

#include "app/Ixo_frm.h"
#include "app/Loadmeasurementset.h"
#include "app/Ribbon.h"
#include "app/Savemeasurementset.h"
#include "app/Setfile.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "instruments/playrec/Playrec_frm.h"
#include "platform/Modalui.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

const QString Title = QStringLiteral("Ixo");
const QString SetFileFilter = QStringLiteral("Ixo measurement files (*.ixm);;All files (*.*)");
const QString UnreadableText = QStringLiteral("Warning!\nUnable to read file!");
// A set read whole, or counted, and refused for what its windows would cost to open.
const QString RefusedText = QStringLiteral("Warning!\nUnable to open the set!");

// The save's warning, the file's name and, below them, why the save failed.
QString UnableToSaveText(const QString &fileName, const QString &why)
{
    QString text = QStringLiteral("Warning!\nUnable to save file!\n") + fileName;
    if (!why.isEmpty())
        text += u'\n' + why;
    return text;
}

// Compares the end of the name without regard to case, so "A.IXM" counts as ".ixm".
bool HasExtension(const QString &fileName, QLatin1String extension)
{
    return QFileInfo(fileName).fileName().endsWith(extension, Qt::CaseInsensitive);
}

QStringList LocalFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime)
        return files;
    // Web addresses and other remote URLs are left out; an empty result makes the event filter
    // leave the drag to the frame.
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

// The player applies its settings (and shows the file's information) when its class offers that.
template <class F> void UpdatePlayer([[maybe_unused]] F &player, [[maybe_unused]] QObject *sender)
{
    // The choice is made at compile time. The branch not taken is discarded, so this also builds
    // for a player class with neither form of UpdateSettings.
    if constexpr (requires { player.UpdateSettings(sender); })
        player.UpdateSettings(sender);
    else if constexpr (requires { player.UpdateSettings(); })
        player.UpdateSettings();
}

} // namespace

// The frame is the parent and so owns this object, whose handlers capture this.
TFileCommands::TFileCommands(TIxoForm &frame) : QObject(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("FileCommands"));
    frame.SetCommandHandler(QStringLiteral("actNew"), [this] { actNewExecute(); });
    frame.SetCommandHandler(QStringLiteral("actOpen"), [this] { actOpenExecute(); });
    frame.SetCommandHandler(QStringLiteral("actSave"), [this] { actSaveExecute(); });
    frame.SetCommandHandler(QStringLiteral("actSaveas"), [this] { actSaveasExecute(); });
    frame.SetCommandHandler(QStringLiteral("actCloseAll"), [this] { actCloseAllExecute(); });
    frame.Ribbon()->SetRecentItemsEnabled(true);
    connect(frame.Ribbon(), &TRibbon::RecentItemClicked, this,
            [this](const QString &fileName, int index) { RecentItemClick(fileName, index); });
    frame.setAcceptDrops(true);
    frame.installEventFilter(this);
    // mid(1) drops the program's own name from the arguments.
    frame.OpenCommandLineSet = [this] { OpenCommandLineFile(QCoreApplication::arguments().mid(1)); };
}

// Returns true when the caller may give up the current set: nothing is unsaved, the user chose No,
// or the save left the set unmodified. Cancel returns false.
bool TFileCommands::SaveQuestion()
{
    const mset &set = frame_.Mset;
    if (!set.isOpen || !set.modified)
        return true;
    const IModalUi::Button answer = ModalUi().MessageBox(
        Title, QStringLiteral("Save changes to ") + set.name + QStringLiteral(" before close?"),
        IModalUi::YesNoCancel, IModalUi::Question);
    if (answer == IModalUi::No)
        return true;
    if (answer != IModalUi::Yes)
        return false;
    Save();
    frame_.RefreshCommands(&frame_);
    // The modified flag decides, not the result of Save, so a failed save or a cancelled Save as
    // dialog also stops the caller.
    return !frame_.Mset.modified;
}

bool TFileCommands::Save()
{
    const QString fileName = frame_.Mset.fileName;
    // A set that has never been saved has no file name, so Save turns into Save as.
    if (fileName.isEmpty())
        return SaveAs();
    // Asked before writing, because a Yes changes saveMemoryData in the set about to be saved.
    OfferToSaveMemoryData();
    QString why;
    if (SaveMeasurementSet(frame_, fileName, &why))
        return true;
    ModalUi().MessageBox(Title, UnableToSaveText(WithSetFileExtension(fileName), why), IModalUi::OkOnly,
                         IModalUi::Warning);
    return false;
}

bool TFileCommands::SaveAs()
{
    // The dialog starts at the set's file, when it has one.
    const QString chosen =
        ModalUi().SaveFileName(QStringLiteral("Save as"), frame_.Mset.fileName, SetFileFilter);
    if (chosen.isEmpty())
        return false;
    return SaveChosen(chosen);
}

bool TFileCommands::SaveChosen(const QString &chosen)
{
    const QString target = WithSetFileExtension(chosen);
    // The dialog asked about the name as typed; the name written may be another one.
    if (target != chosen && QFileInfo::exists(target) &&
        ModalUi().MessageBox(QStringLiteral("Save as"),
                             QFileInfo(target).fileName() +
                                 QStringLiteral(" already exists.\nDo you want to replace it?"),
                             IModalUi::YesNo, IModalUi::Warning) != IModalUi::Yes)
        return false;
    OfferToSaveMemoryData();
    QString why;
    if (SaveMeasurementSet(frame_, chosen, &why))
        return true;
    ModalUi().MessageBox(Title, UnableToSaveText(target, why), IModalUi::OkOnly, IModalUi::Warning);
    return false;
}

void TFileCommands::OfferToSaveMemoryData()
{
    // The question comes at most once for a set; Open, New and Close all reset the flag.
    if (memoryDataOffered_ || frame_.Mset.saveMemoryData == 1)
        return;
    QStringList holders;
    for (TBaseIxoInstrumentForm *form : frame_.InstrumentWindows()) {
        if (!form->IsShutDown() && form->MemoryCount() > 0)
            holders << form->Name();
    }
    if (holders.isEmpty())
        return;
    // Set only once there is something to ask about, so a save without memory data does not use up
    // the question. It is set whatever the answer, so a No is not asked again at the next save.
    memoryDataOffered_ = true;
    const QString text =
        QStringLiteral("The memory data of %1 will not be saved with the set:\n"
                       "\"Save memory data\" is Disabled in File > Properties.\n\n"
                       "Save the memory data with the set?")
            .arg(holders.join(QStringLiteral(", ")));
    if (ModalUi().MessageBox(Title, text, IModalUi::YesNo, IModalUi::Question) == IModalUi::Yes)
        frame_.Mset.saveMemoryData = 1;
}

// Returns the loader's result, where 0 means the set was opened. The loader's own explanation, if
// it gives one, goes below the heading.
int TFileCommands::Open(const QString &fileName)
{
    memoryDataOffered_ = false;
    QString problem;
    const int result = LoadMeasurementSet(frame_, fileName, {}, &problem);
    if (result != 0) {
        const QString heading = result == RefusedForItsCost ? RefusedText : UnreadableText;
        ModalUi().MessageBox(Title, problem.isEmpty() ? heading : heading + u'\n' + problem, IModalUi::OkOnly,
                             IModalUi::Warning);
    }
    return result;
}

// The recent list is refilled even when nothing was added, because RecentItemClick may have
// removed an entry.
void TFileCommands::AfterFileCommand(bool addRecent)
{
    frame_.RefreshCommands(&frame_);
    if (addRecent)
        frame_.AddRecentFile();
    frame_.FillRecentItems();
}

void TFileCommands::actNewExecute()
{
    if (!SaveQuestion())
        return;
    const std::optional<QString> name =
        ModalUi().InputBox(QStringLiteral("New measurement set"), QStringLiteral("Measurement set name"),
                           QStringLiteral("Untitled"));
    // Cancel gives no value; that and an empty name both leave the current set open.
    if (name && !name->isEmpty()) {
        frame_.CloseMeasurementSet();
        memoryDataOffered_ = false;
        mset &set = frame_.Mset;
        // Marked modified from the start, so closing the new set asks about saving it. The empty
        // fileName sends its first save to Save as.
        set.modified = true;
        set.isOpen = true;
        set.author.clear();
        set.company.clear();
        set.fileName.clear();
        set.lockHash.clear();
        set.manufacturer.clear();
        set.model.clear();
        set.notes.clear();
        set.serialNumber.clear();
        set.locked = 0;
        set.name = *name;
        set.sequence.clear();
        set.commandTimeoutMs = 0;
    }
    frame_.RefreshCommands(&frame_);
}

void TFileCommands::actOpenExecute()
{
    if (!SaveQuestion())
        return;
    const QString fileName = ModalUi().OpenFileName(QStringLiteral("Open"), QString(), SetFileFilter);
    // A cancelled dialog gives an empty name, so nothing is loaded and nothing joins the recent
    // list.
    const bool opened = !fileName.isEmpty() && Open(fileName) == 0;
    AfterFileCommand(opened);
}

void TFileCommands::actSaveExecute()
{
    AfterFileCommand(Save());
}

void TFileCommands::actSaveasExecute()
{
    AfterFileCommand(SaveAs());
}

void TFileCommands::actCloseAllExecute()
{
    if (!SaveQuestion())
        return;
    frame_.CloseMeasurementSet();
    memoryDataOffered_ = false;
    frame_.RefreshCommands(&frame_);
}

void TFileCommands::RecentItemClick(const QString &fileName, int)
{
    if (!SaveQuestion())
        return;
    bool opened = false;
    if (QFileInfo::exists(fileName)) {
        opened = Open(fileName) == 0;
    } else {
        ModalUi().MessageBox(Title, QStringLiteral("Warning!\nThe file you selected no longer exists!"),
                             IModalUi::OkOnly, IModalUi::Warning);
        // The missing file leaves the list whatever the case of its stored name; AfterFileCommand
        // then redraws the list.
        frame_.recentFiles.removeIf(
            [&](const QString &known) { return known.compare(fileName, Qt::CaseInsensitive) == 0; });
    }
    AfterFileCommand(opened);
}

// Works through the files in order, so the order matters. With no set open, a.ixm followed by
// b.wav opens the set and adds a player to it; b.wav followed by a.ixm skips the sound file.
// Refusing the save question skips just that set file.
void TFileCommands::DropFiles(const QStringList &fileNames)
{
    for (const QString &fileName : fileNames) {
        if (HasExtension(fileName, QLatin1String(".ixm"))) {
            if (SaveQuestion())
                Open(fileName);
        } else if (HasExtension(fileName, QLatin1String(".wav")) && frame_.Mset.isOpen) {
            auto *player = qobject_cast<TPlayRecForm *>(
                frame_.CreateInstrument(frame_.MakeDefaultName(QStringLiteral("Player")), 10, 1));
            if (!player)
                continue;
            // The name has to be in place before the two calls below, which make the properties
            // and the player take it up.
            player->audioFileName = fileName;
            SendMessage(player->Handle(), WM_REFRESH_PROPERTIES, 0, 0);
            UpdatePlayer(*player, &frame_);
        }
    }
}

void TFileCommands::OpenCommandLineFile(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return;
    // Only the first argument is looked at, and only if it names a set file.
    const QString &fileName = arguments.first();
    if (!HasExtension(fileName, QLatin1String(".ixm")))
        return;
    // A set file that is missing or cannot be opened is told as every open tells it, with the
    // system's reason: a double-click on a set that was moved away must not open an empty window.
    Open(fileName);
    frame_.RefreshCommands(&frame_);
}

bool TFileCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &frame_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (!SaveQuestion()) {
            // Ignoring the event and returning true keeps the frame open and stops it from seeing
            // the close at all.
            event->ignore();
            return true;
        }
        // Answered: the changes are saved or given up, and the frame's own close step asks no more.
        frame_.Mset.modified = false;
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (LocalFiles(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        drop->acceptProposedAction();
        DropFiles(files);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void InstallFileCommands(TIxoForm &frame)
{
    // Not leaked: the constructor makes the frame its parent, and the frame deletes it.
    new TFileCommands(frame);
}
