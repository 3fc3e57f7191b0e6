#pragma once
// TAddStepMenu: the sequence editor's Add-step popup. Fixed entries: "Edit mode" (radio items
// "Append mode", checked at start, and "Insert mode"), then the "Sequence" steps (Comment,
// MessageBox, Wait, Loop, Execute, SetSerial, SetLot, OnPassExecute, OnFailExecute, Export).
// Each time it opens it rebuilds the instrument part after them: a separator when the main frame
// has instrument windows, then one submenu per instrument that is neither the operator panel nor
// Detached, captioned with its Name and offering the steps of its kind. GUI thread.
#include <QMenu>
#include <QPointer>

#include <functional>

class QAction;

class TAddStepMenu : public QMenu
{
    Q_OBJECT

public:
    // chosen(target, command) runs for every step entry: target "Sequence" or the instrument's
    // Name; the comment entry gives the target "" and the command "Comment".
    using StepChosen = std::function<void(const QString &target, const QString &command)>;
    TAddStepMenu(QWidget *parent, QWidget *mainForm, StepChosen chosen);

    bool InsertMode() const;
    QAction *AppendModeItem() const { return appendMode_; }
    QAction *InsertModeItem() const { return insertMode_; }

    // OnPopup: the instrument part as the main frame's windows stand now.
    void PopupMenu1Popup();

    // The entries of an instrument of kind, in order; empty for a kind that offers none.
    static QStringList InstrumentSteps(int kind);

private:
    QPointer<QWidget> mainForm_;
    StepChosen chosen_;
    QAction *appendMode_ = nullptr;
    QAction *insertMode_ = nullptr;
    int fixedCount_ = 0; // the fixed entries, kept when the menu is rebuilt
};
