// The main window: an MDI frame whose children are the instrument windows. It owns the measurement set,
// the recent-file list, the ribbon with every command, the four image lists and the status bar, and it
// keeps the ordered registry of its components (its own named parts, the instruments, the property
// window, the dialogs) through which names are kept unique and instruments are found.
// It lives on the GUI thread; worker threads reach it only by SendMessage to its handle, which carries
// WM_UPDATE_STATE and WM_SET_MODIFIED over to the GUI thread.
#pragma once

#include "app/Commandstate.h"
#include "dsp/Mset.h"
#include "dsp/Version.h"
#include "framework/Mainframe.h"
#include "platform/Handles.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;
class TBaseIxoForm;
class TBaseIxoInstrumentForm;
class TDockSites;
class TRibbon;
class TSubSetupForm;
class TWorkspaceHint;
struct InstrumentKind;

class TIxoForm : public QMainWindow, public TMessageTarget, public IMainFrame
{
    Q_OBJECT

public:
    // Window messages the main frame handles (every other message returns 0).
    static constexpr quint32 WM_UPDATE_STATE = 1204; // refresh every command's state
    static constexpr quint32 WM_SET_MODIFIED = 3584; // LParam 1 marks the set modified, 0 clears it

    // Builds the frame hidden: theme from "MainOptions", window placement and recent files from the
    // settings store. programFile is the file whose version the About box and the update check show
    // (empty: the running program); libraryFile is the resource library the About box reads.
    explicit TIxoForm(QWidget *owner = nullptr, const QString &programFile = QString(),
                      const QString &libraryFile = QStringLiteral("glyphlib.so"));
    ~TIxoForm() override;

    mset Mset;               // the one measurement set; instruments get its address
    QStringList recentFiles; // most recent first, at most 10, names unique without regard to case
    int visualTheme = 1;     // "MainOptions" "VisualTheme": 0 dark, 1 light
    int language = 1033;     // "MainOptions" "Language"; kept, not used

    // Filled by start-up from glyphlib: small, large, large disabled and small disabled pictures.
    QList<QImage> ImageList1, ImageList2, ImageList3, ImageList4;
    // Hands the filled image lists to the ribbon's buttons.
    void ImagesLoaded();
    // Shows what the settings store has to tell (a damaged settings file, settings that could not be
    // saved and why), over this window. The frame also calls it whenever the store finds such a
    // problem, and when it closes.
    void TellSettingsNotices();

    TRibbon *Ribbon() const { return ribbon_; }
    QMdiArea *MdiArea() const { return mdiArea_; }
    QAction *Action(const QString &name) const { return actions_.value(name); }
    QStringList ActionNames() const { return actionOrder_; }
    QString StatusText() const;

    // Installs the handler of a command. A command without a handler stays disabled whatever its
    // rule says, so nothing offers what the program cannot do yet.
    void SetCommandHandler(const QString &action, std::function<void()> handler);

    void LoadMainOptions();
    void ApplyTheme();
    // Recomputes enabled states, check marks, the limit-tool button, the status text and the document
    // name. The sender is not used.
    void RefreshCommands(QObject *sender = nullptr);
    void AddRecentFile();
    void FillRecentItems();
    void SaveRecentFiles();
    // The save question for a modified open set; false when the user chose Cancel.
    bool AskSaveChanges();
    // Closes every MDI child (each stops and frees itself) and clears the set's identity.
    void CloseMeasurementSet();

    // Number of MDI children that are instruments of the kind (0: any instrument class).
    int CountInstruments(int kind) const;
    // True when any component of the main frame has exactly this class name.
    bool HasInstrumentOfClass(const QString &className) const;

    // The component registry, in insertion order. InsertComponent only stores the pointer (forms
    // insert themselves while they are being constructed).
    QList<QObject *> Components() const override;
    void InsertComponent(QObject *component) override;
    void RemoveComponent(QObject *component) override;
    // True when a component bears the name, compared without regard to case.
    bool IsComponentNameUsed(const QString &name) const;

    // The instrument windows (MDI children that are instruments and not closing), in creation
    // order, and the active one (null when none).
    QList<TBaseIxoInstrumentForm *> InstrumentWindows() const;
    TBaseIxoInstrumentForm *ActiveInstrument() const;
    // The property window, or null while it does not exist.
    TBaseIxoForm *PropertyWindow() const;

    // Marks the set modified, then creates the instrument of kind as a visible MDI child captioned
    // "Name - Title". Null, with the user told, when the open windows and it would cost more to open
    // again than a set may, the name is not a valid instrument name or a component already bears it
    // (compared without regard to case) or the construction failed;
    // null without a word for a kind the factory does not know.
    TBaseIxoInstrumentForm *CreateInstrument(const QString &name, int kind, int subkind);
    // word1, word2, ...: the first that no component bears, compared without regard to case.
    QString MakeDefaultName(const QString &word) const;

    // Instrument commands. Those on the active instrument do nothing without one.
    void actStartExecute();
    void actStopExecute();
    void actStartAllExecute();
    void actStopAllExecute();
    void actStartOperatorExecute();
    void actRestartOperatorExecute();
    void actNewLimitExecute(int id);
    void actDeleteLimitExecute(int id);
    // Copies line sourceId into line targetId, shifted by a level the user types.
    void actCopyLimitExecute(int sourceId, int targetId);
    void actLimitToolExecute(int tool);
    void actLimitModeExecute(int mode);
    void actSetMeasurementasOverlayExecute();
    // The data dialogs, each modal with the active instrument as its owner.
    void actDataProcessExecute();
    void actImportDataExecute();
    void actExportDataExecute();
    void actExportGraphExecute();
    void actOverlayManagerExecute();
    void actPrintExecute();
    void actZoomInExecute();
    void actZoomOutExecute();
    // The creation command of a row of the kinds table: asks for the name, then CreateInstrument.
    void actCreateInstrumentExecute(const InstrumentKind &row);
    void actSequenceOperatorPanelExecute();
    void actSequenceEditorExecute();
    void actAudioDeviceCalibrationExecute();

    // 0 when the server's version is newer than the running one, else -1; fields compared unsigned.
    static int CompareVersions(const versiondata &server, const versiondata &running);

    // Applies the committed value lines of the set's properties sheet and of its lock sheet.
    void ApplyPropertyValues(const QStringList &valueLines);
    void ApplyLockValues(const QStringList &valueLines);

    // The set's properties or lock sheet while it is shown; its Ok and Apply call these by name.
    QPointer<TSubSetupForm> propertySheet;
    void actMeasurementSetPropertiesExecute();
    void actMeasurementSetLockUnlockExecute();
    Q_INVOKABLE void UpdateProperties(QObject *sender);
    Q_INVOKABLE void UpdateLock(QObject *sender);

    // Options and audio devices dialogs; the options dialog's theme is applied whatever closed it.
    void actOptionsExecute();
    void actAudioDeviceSetupExecute();
    // Where the property window lives (dock areas, auto-hide strips, floating) and the "Properties"
    // view command that shows and hides it.
    TDockSites *DockSites() const { return dockSites_; }
    void actViewPropertiesExecute();
    void HideDockPanels() override;
    QList<QImage> ImageList(int number) const override;
    // FftLengthRefusal for window when it is one of the instrument windows; empty otherwise.
    QString OpeningCostRefusal(const QObject *window, int analyzerFftSize) const override;
    // Run once when the frame is first shown, after the property window exists: opens the set named
    // on the command line (the file commands set it).
    std::function<void()> OpenCommandLineSet;

    void actAboutExecute();
    void actCheckForUpdatesExecute();
    void actViewStatusBarExecute();
    void actExitExecute();

    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateCommands();
    void BuildRibbon();
    void FormCreate();
    void FormShow();
    void FormClose();
    void RestorePlacement(int width, int height, int top, int left, int state);
    InstrumentState InstrumentStateOf(const QWidget *child) const;
    std::optional<InstrumentState> ActiveInstrumentState() const;
    void RunCommand(const QString &name);
    // Has the property window show the rows of the active instrument (none without one) unless it
    // shows them already. Runs from the event loop after every command refresh, so every way an
    // instrument becomes active or goes (creation, a set read, a click, the keyboard, a close) ends
    // here, whatever kind it is.
    void FollowActiveInstrument();
    void InstallInstrumentCommands();
    // True, after telling the user why, when no new component may bear the name.
    bool RefuseComponentName(const QString &name);
    // True, after telling the user why, when a new window of kind would make the open ones cost more
    // to open again than a set may (NewWindowRefusal).
    bool RefuseNewWindow(int kind);
    // Puts a new sub-window (normal state) wholly inside the workspace at its own size (cut to the
    // workspace), clear of the windows already open where there is room, cascaded otherwise.
    void PlaceNewWindow(QMdiSubWindow *sub);

    TRibbon *ribbon_ = nullptr;
    TDockSites *dockSites_ = nullptr;
    QMdiArea *mdiArea_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    TWorkspaceHint *workspaceHint_ = nullptr;  // how to begin, while the workspace is empty
    QTimer *followTimer_ = nullptr;
    QHash<QString, QAction *> actions_;
    QStringList actionOrder_;
    QHash<QString, std::function<void()>> handlers_;
    QHash<QString, bool> ruleEnabled_;
    QList<QPointer<QObject>> components_;
    QString programFile_;
    QString libraryFile_;
    bool shown_ = false;
    bool tellingSettings_ = false; // a settings notice is on screen
};
