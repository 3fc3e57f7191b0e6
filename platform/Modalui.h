#pragma once
// Every modal interaction of the program (message and input boxes, file, colour, font and print
// dialogs, the clipboard, opening a URL or a program) goes through one injectable interface, so
// tests script the answers headless. Called on the GUI thread only; a worker reaches it through
// TWorkerThread::Synchronize.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QPrinter;

class IModalUi {
public:
    enum Button { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };  // IDOK..IDNO
    enum Buttons { OkOnly, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
    enum Icon { NoIcon, Information, Warning, Error, Question };

    virtual ~IModalUi() = default;
    // The button the user chose; the first button is the default one. cause: what the box tells of,
    // as ShowNotice takes it, for an interface installed in front that tells a box with Ok alone as
    // a notice (as the operator panel's does while a cycle runs).
    virtual Button MessageBox(const QString &title, const QString &text, Buttons b, Icon i,
                              const QString &cause = QString()) = 0;
    // Tells text in a window of its own that stays until the user closes it, and returns at once.
    // A notice of one kind (its title and cause) told again while its window is open opens no
    // other: that window shows the newest text and how many times its kind was told. cause names
    // what went wrong apart from what the text says of one case (a serial, a date, a count, a file
    // named after them); empty, the text itself is the cause. A new window opens on the screen
    // where it leaves every other notice's title in sight, and stays when another closes.
    virtual void ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause = QString()) = 0;
    // The entered text, or nullopt when cancelled.
    virtual std::optional<QString> InputBox(const QString &title, const QString &prompt,
                                            const QString &value) = 0;
    // filter in Qt's form: "Text file (*.txt);;cvs file (*.cvs)". The empty text means cancelled.
    virtual QString OpenFileName(const QString &title, const QString &dir, const QString &filter) = 0;
    // selectedFilter, when given: on entry the index of the type shown first in filter's ';;' list,
    // on return the index of the type the user chose (left as it was when cancelled).
    virtual QString SaveFileName(const QString &title, const QString &dir, const QString &filter,
                                 int *selectedFilter = nullptr) = 0;
    virtual std::optional<QColor> ChooseColor(const QColor &initial) = 0;
    virtual std::optional<QFont> ChooseFont(const QFont &initial) = 0;
    virtual void SetClipboardText(const QString &text) = 0;
    virtual QString ClipboardText() = 0;
    virtual void SetClipboardImage(const QImage &image) = 0;
    // A URL, or a local file or folder opened with its associated program. False when it failed.
    virtual bool OpenUrl(const QString &urlOrFile) = 0;
    // Starts the program detached from this process, with each argument passed as it stands (no
    // shell), in workingDirectory (empty: this process's). windowVisible false: without a visible
    // window where the desktop allows it (HiddenProgramStartText). False when it could not be
    // started.
    virtual bool StartProgram(const QString &program, const QStringList &args,
                              const QString &workingDirectory = QString(), bool windowVisible = true) = 0;
    virtual bool PrintDialog(QPrinter &printer) = 0;  // true = print
};

// The installed implementation; the Qt one until SetModalUi installs another.
IModalUi &ModalUi();
// Installs ui (nullptr: back to the Qt implementation) and returns the one installed before
// (nullptr when the default had not been made yet); installing that again restores the state.
std::unique_ptr<IModalUi> SetModalUi(std::unique_ptr<IModalUi> ui);

// Real Qt dialogs, parented to the active window. Without a QApplication (no widgets possible)
// every call answers as if cancelled.
class TQtModalUi : public IModalUi {
public:
    Button MessageBox(const QString &title, const QString &text, Buttons b, Icon i,
                      const QString &cause = QString()) override;
    void ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause = QString()) override;
    std::optional<QString> InputBox(const QString &title, const QString &prompt,
                                    const QString &value) override;
    QString OpenFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString SaveFileName(const QString &title, const QString &dir, const QString &filter,
                         int *selectedFilter = nullptr) override;
    std::optional<QColor> ChooseColor(const QColor &initial) override;
    std::optional<QFont> ChooseFont(const QFont &initial) override;
    void SetClipboardText(const QString &text) override;
    QString ClipboardText() override;
    void SetClipboardImage(const QImage &image) override;
    bool OpenUrl(const QString &urlOrFile) override;
    bool StartProgram(const QString &program, const QStringList &args,
                      const QString &workingDirectory = QString(), bool windowVisible = true) override;
    bool PrintDialog(QPrinter &printer) override;
};

// What a program started without a visible window gets here: no console (its standard streams on
// the null device) and, for programs of the X toolkit, an iconified first window (XENVIRONMENT
// names a resource file beside the settings that asks for it, reading the user's own resources
// first). Other programs show what they choose; the desktop offers no way to hide them.
QString HiddenProgramStartText();

// For tests: each kind of call takes the next answer from its own FIFO; a call with no answer
// left gets Cancel, the empty text, nullopt or false. Every call is recorded in log, and the
// clipboard is kept in memory.
class TScriptedModalUi : public IModalUi {
public:
    enum class Kind {
        MessageBox, InputBox, OpenFileName, SaveFileName, ChooseColor, ChooseFont,
        SetClipboardText, ClipboardText, SetClipboardImage, OpenUrl, StartProgram, PrintDialog,
        Notice
    };
    // title and text: the dialog's title and its message, prompt or folder; the program and its
    // arguments joined by spaces; the URL in text. buttons only for MessageBox, icon for MessageBox
    // and Notice; filter only for SaveFileName: the index of the type it answered; windowVisible
    // only for StartProgram; cause only for MessageBox and Notice, as the caller gave it.
    struct Call {
        Kind kind;
        QString title;
        QString text;
        Buttons buttons = OkOnly;
        Icon icon = NoIcon;
        int filter = -1;
        bool windowVisible = true;
        QString cause = QString();
    };

    std::deque<Button> messageBoxAnswers;
    std::deque<std::optional<QString>> inputAnswers;
    std::deque<QString> openFileAnswers;
    std::deque<QString> saveFileAnswers;
    // One per SaveFileName call, cancelled or not; unscripted, the type given on entry (0 without one).
    std::deque<int> saveFilterAnswers;
    std::deque<std::optional<QColor>> colorAnswers;
    std::deque<std::optional<QFont>> fontAnswers;
    std::deque<bool> openUrlAnswers;
    std::deque<bool> startProgramAnswers;
    std::deque<bool> printAnswers;

    std::vector<Call> log;
    QString clipboardText;
    QImage clipboardImage;

    Button MessageBox(const QString &title, const QString &text, Buttons b, Icon i,
                      const QString &cause = QString()) override;
    void ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause = QString()) override;
    std::optional<QString> InputBox(const QString &title, const QString &prompt,
                                    const QString &value) override;
    QString OpenFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString SaveFileName(const QString &title, const QString &dir, const QString &filter,
                         int *selectedFilter = nullptr) override;
    std::optional<QColor> ChooseColor(const QColor &initial) override;
    std::optional<QFont> ChooseFont(const QFont &initial) override;
    void SetClipboardText(const QString &text) override;
    QString ClipboardText() override;
    void SetClipboardImage(const QImage &image) override;
    bool OpenUrl(const QString &urlOrFile) override;
    bool StartProgram(const QString &program, const QStringList &args,
                      const QString &workingDirectory = QString(), bool windowVisible = true) override;
    bool PrintDialog(QPrinter &printer) override;
};
