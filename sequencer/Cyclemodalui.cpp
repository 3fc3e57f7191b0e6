/*
 * Swaps itself into the program-wide modal interface and owns the one it displaced until it is
 * taken out again. Only MessageBox decides anything: with the panel there and running it turns a
 * box into a notice or, through Ask, into a prompt the panel keeps track of. The other calls pass
 * straight to Inner(). Install and Uninstall belong in pairs, since the displaced interface lives
 * in inner_ between them.
 */
#include "sequencer/Cyclemodalui.h"

#include "framework/Seqmsgbox_frm.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Panelprotocol.h"

#include <QList>

namespace {

// The buttons of a box, the default one first, as the station's prompt shows them.
QList<IModalUi::Button> ButtonsOf(IModalUi::Buttons b)
{
    // The order matters: Ask answers with the last button when a prompt gives no valid choice, so
    // the refusing button has to stand at the end.
    switch (b) {
    case IModalUi::OkOnly: return {IModalUi::Ok};
    case IModalUi::OkCancel: return {IModalUi::Ok, IModalUi::Cancel};
    case IModalUi::YesNo: return {IModalUi::Yes, IModalUi::No};
    case IModalUi::YesNoCancel: return {IModalUi::Yes, IModalUi::No, IModalUi::Cancel};
    case IModalUi::RetryCancel: return {IModalUi::Retry, IModalUi::Cancel};
    case IModalUi::AbortRetryIgnore: return {IModalUi::Abort, IModalUi::Retry, IModalUi::Ignore};
    }
    return {IModalUi::Ok};
}

QString Caption(IModalUi::Button b)
{
    switch (b) {
    case IModalUi::Ok: return QStringLiteral("Ok");
    case IModalUi::Cancel: return QStringLiteral("Cancel");
    case IModalUi::Abort: return QStringLiteral("Abort");
    case IModalUi::Retry: return QStringLiteral("Retry");
    case IModalUi::Ignore: return QStringLiteral("Ignore");
    case IModalUi::Yes: return QStringLiteral("Yes");
    case IModalUi::No: return QStringLiteral("No");
    }
    return QString();
}

} // namespace

TCycleModalUi::TCycleModalUi(TOperatorPanelForm &panel) : panel_(&panel) {}

TCycleModalUi *TCycleModalUi::Install(TOperatorPanelForm &panel)
{
    std::unique_ptr<TCycleModalUi> ui(new TCycleModalUi(panel));
    // The raw pointer is taken before ownership moves to SetModalUi. The caller gets it for
    // reference and must not delete it.
    TCycleModalUi *installed = ui.get();
    ModalUi(); // makes the Qt interface when none was made yet, so that there is one to stand before
    installed->inner_ = SetModalUi(std::move(ui));
    return installed;
}

std::unique_ptr<IModalUi> TCycleModalUi::Uninstall()
{
    // What is installed can only be learned by taking it out, so the swap comes first and is
    // undone below if the object taken out is another one.
    std::unique_ptr<IModalUi> self = SetModalUi(std::move(inner_));
    if (self.get() != this) {
        // Something was installed in front of it meanwhile: that stays, and so does this behind it.
        inner_ = SetModalUi(std::move(self));
        return nullptr;
    }
    // Without a panel, a call that still reaches this object goes to Inner(), which by now is the
    // interface installed in the program.
    panel_.clear();
    return self;
}

IModalUi &TCycleModalUi::Inner() const
{
    return inner_ ? *inner_ : ModalUi();
}

IModalUi::Button TCycleModalUi::MessageBox(const QString &title, const QString &text, Buttons b, Icon i,
                                           const QString &cause)
{
    if (!panel_ || !panel_->IsRunning())
        return Inner().MessageBox(title, text, b, i, cause);
    if (b == OkOnly) {
        panel_->AddCycleNotice(text);
        Inner().ShowNotice(title, text, i, cause);
        return Ok;
    }
    // A counter and not a flag, because a second prompt can open while the first waits. While it
    // is above zero, EndCycleUi keeps this object alive, so the decrement after Ask still has an
    // object to work on.
    ++busy_;
    const Button answer = Ask(title, text, b);
    --busy_;
    return answer;
}

IModalUi::Button TCycleModalUi::Ask(const QString &title, const QString &text, Buttons b)
{
    const QList<Button> buttons = ButtonsOf(b);
    QStringList captions;
    // Captions and buttons share their index, which is how the chosen number is turned back into a
    // button below.
    for (Button button : buttons)
        captions.append(Caption(button));
    // The cycle may end, and the panel close, while the prompt is open.
    const QPointer<TOperatorPanelForm> panel = panel_;
    TSequenceMessageBox box(panel->Owner());
    // A prompt of the sequence may be open below this one: it is answerable again afterwards.
    const TOperatorPanelForm::OperatorPrompt below = panel->openPrompt;
    // With a prompt open below, the watchdog is already paused and must stay so when this box
    // closes; only a watchdog that ran before is resumed.
    const bool watchdog = panel->WatchdogRunning();
    panel->OperatorPromptOpened(box.Handle(), title, text, PanelProtocol::dtMessageBox);
    const int chosen = box.AskChoice(title, text, captions);
    if (panel) {
        panel->openPrompt = below;
        if (watchdog && panel->IsRunning())
            panel->TimersHandle(true);
    }
    // An index outside the list gives the last button: for YesNoCancel, 0 is Yes, 1 is No, and -1
    // or 3 is Cancel.
    return buttons.value(chosen, buttons.last());
}

void TCycleModalUi::ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause)
{
    Inner().ShowNotice(title, text, i, cause);
}

std::optional<QString> TCycleModalUi::InputBox(const QString &title, const QString &prompt, const QString &value)
{
    return Inner().InputBox(title, prompt, value);
}

QString TCycleModalUi::OpenFileName(const QString &title, const QString &dir, const QString &filter)
{
    return Inner().OpenFileName(title, dir, filter);
}

QString TCycleModalUi::SaveFileName(const QString &title, const QString &dir, const QString &filter,
                                    int *selectedFilter)
{
    return Inner().SaveFileName(title, dir, filter, selectedFilter);
}

std::optional<QColor> TCycleModalUi::ChooseColor(const QColor &initial)
{
    return Inner().ChooseColor(initial);
}

std::optional<QFont> TCycleModalUi::ChooseFont(const QFont &initial)
{
    return Inner().ChooseFont(initial);
}

void TCycleModalUi::SetClipboardText(const QString &text)
{
    Inner().SetClipboardText(text);
}

QString TCycleModalUi::ClipboardText()
{
    return Inner().ClipboardText();
}

void TCycleModalUi::SetClipboardImage(const QImage &image)
{
    Inner().SetClipboardImage(image);
}

bool TCycleModalUi::OpenUrl(const QString &urlOrFile)
{
    return Inner().OpenUrl(urlOrFile);
}

bool TCycleModalUi::StartProgram(const QString &program, const QStringList &args, const QString &workingDirectory,
                                 bool windowVisible)
{
    return Inner().StartProgram(program, args, workingDirectory, windowVisible);
}

bool TCycleModalUi::PrintDialog(QPrinter &printer)
{
    return Inner().PrintDialog(printer);
}
