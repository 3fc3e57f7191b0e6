// The main frame's file commands: New, Open, Save, Save as..., Close All, the recent-file list, files
// dropped on the main window, the set named on the command line and closing the main window with a
// modified set.
//
// GUI thread. It lives as a child of the main frame, installs the command handlers there and watches
// the frame's close and drag-and-drop events. Every question goes through ModalUi().
// Changes are never dropped silently: when the save question is answered Yes and the save is cancelled
// or fails, the command (the close of the main window included) is abandoned.
#pragma once

#include <QObject>
#include <QStringList>

class TIxoForm;

class TFileCommands : public QObject
{
    Q_OBJECT

  public:
    // Installs the handlers of the file commands on the frame, which owns the object.
    explicit TFileCommands(TIxoForm &frame);

    void actNewExecute();
    void actOpenExecute();
    void actSaveExecute();
    void actSaveasExecute();
    void actCloseAllExecute();
    // A recent file picked in the application menu.
    void RecentItemClick(const QString &fileName, int index);
    // Files dropped on the main window, in the order the drop lists them: set files replace the set
    // (after the save question), WAV files open a player while a set is open, others are ignored.
    void DropFiles(const QStringList &fileNames);
    // The program's arguments after its own name: the first, when it names a set file, is opened
    // without a question, or why it cannot be is told; the recent list is not touched.
    void OpenCommandLineFile(const QStringList &arguments);

    // The save question for an open, modified set: false when the command must be abandoned (Cancel,
    // or Yes and the set could not be saved).
    bool SaveQuestion();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // True when the set was saved. Save asks for a name only when the set has none.
    bool Save();
    bool SaveAs();
    // Writes the set to the name the user chose, after asking before replacing the file that the
    // added extension names; tells the user when it fails.
    bool SaveChosen(const QString &chosen);
    // Replaces the set with the file's; 0 when read, otherwise tells the user why ("Unable to read file!",
    // or "Unable to open the set!" for a set refused for its cost, and the reason below it) and the
    // set is as it was.
    int Open(const QString &fileName);
    // Before a save: when the set does not keep memory data and instruments hold overlays, says so
    // once for the open set and offers to keep them ("Save memory data" then becomes Enabled).
    void OfferToSaveMemoryData();
    void AfterFileCommand(bool addRecent);

    TIxoForm &frame_;
    bool memoryDataOffered_ = false;  // for the set now open
};

// The main frame's one call at its construction.
void InstallFileCommands(TIxoForm &frame);
