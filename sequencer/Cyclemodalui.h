#pragma once
// TCycleModalUi: the program's message boxes while the operator panel runs a test cycle, so that no
// box holds up a station that a line controller drives over TCP. The panel installs one in front
// of the program's modal interface when a cycle starts and takes it away when the cycle has ended;
// meanwhile every message box of the instruments, the sequencer and the frame goes one of two ways:
//
// - A box that asks (two buttons or more: the calibration warning before a measurement, say) is an
//   operator prompt like the sequence's own: the panel pushes its title and text to the client as a
//   message box (dataType 127) and shows it at the station with its buttons, its watchdog paused.
//   Sequence.UserReplay with a text, or the station's first button, answers with the box's first
//   button (Yes, Ok, Retry, Abort); UserReplay without a text, Esc or the close button with its
//   last one (No, Cancel, Ignore); the station's other buttons answer as they read.
// - A box that only tells (Ok alone: an error, a warning) does not wait: the station shows it in a
//   window of its own that stays until the operator closes it (one window for each kind, as
//   IModalUi::ShowNotice says, so that a station that fails the same way cycle after cycle shows
//   one), and the panel keeps its text for the cycle's report (TOperatorPanelForm::AddCycleNotice).
//
// Every other interaction (input boxes, file dialogs, the clipboard, programs) goes to the
// interface it stands in front of, unchanged. GUI thread only.
#include "platform/Modalui.h"

#include <QPointer>

#include <memory>

class TOperatorPanelForm;

class TCycleModalUi : public IModalUi
{
public:
    // Installs one for panel in front of the current modal interface.
    static TCycleModalUi *Install(TOperatorPanelForm &panel);
    // Puts the interface it stood in front of back in its place and returns itself, to be freed
    // once Busy() no longer holds (a prompt of it may still be open further down the stack).
    std::unique_ptr<IModalUi> Uninstall();
    // One of its prompts is open.
    bool Busy() const { return busy_ > 0; }
    // The interface it stands in front of, whose boxes wait as usual.
    IModalUi &Behind() const { return Inner(); }

    Button MessageBox(const QString &title, const QString &text, Buttons b, Icon i,
                      const QString &cause = QString()) override;
    void ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause = QString()) override;
    std::optional<QString> InputBox(const QString &title, const QString &prompt, const QString &value) override;
    QString OpenFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString SaveFileName(const QString &title, const QString &dir, const QString &filter,
                         int *selectedFilter = nullptr) override;
    std::optional<QColor> ChooseColor(const QColor &initial) override;
    std::optional<QFont> ChooseFont(const QFont &initial) override;
    void SetClipboardText(const QString &text) override;
    QString ClipboardText() override;
    void SetClipboardImage(const QImage &image) override;
    bool OpenUrl(const QString &urlOrFile) override;
    bool StartProgram(const QString &program, const QStringList &args, const QString &workingDirectory = QString(),
                      bool windowVisible = true) override;
    bool PrintDialog(QPrinter &printer) override;

private:
    explicit TCycleModalUi(TOperatorPanelForm &panel);
    // The interface it stands in front of; once taken away, whatever is installed.
    IModalUi &Inner() const;
    Button Ask(const QString &title, const QString &text, Buttons b);

    QPointer<TOperatorPanelForm> panel_;
    std::unique_ptr<IModalUi> inner_;
    int busy_ = 0;
};
