#pragma once
// Chores the program's small modal dialogs share: the button row under the body, placement over the
// main window, the application-wide key preview (Ctrl+Enter for Ok, Esc for Cancel or Close) and a
// modal run that the dialog itself ends by quitting the loop it is handed. GUI thread only.
#include <QString>

#include <functional>

class QEvent;
class QEventLoop;
class QFrame;
class QObject;
class QPushButton;
class QRect;
class QWidget;

// The frame named "Panel1", of fixed height, that carries a dialog's buttons at fixed pixel places.
QFrame *NewButtonPanel(QWidget *dialog, int height);
QPushButton *NewPanelButton(QWidget *panel, const QString &name, const QString &text, const QRect &geometry);

// Lays body (taking every spare pixel) over panel, edge to edge, as the dialog's layout.
void StackOverPanel(QWidget *dialog, QWidget *body, QWidget *panel);

// Centres dialog over the top-level window of frame; nothing when frame is null or has none.
void CenterOverWindowOf(QWidget *dialog, QWidget *frame);

// Puts filter in front of every event of the application, or takes it away again; installed
// records which, so that a second call of either does nothing.
void InstallKeyPreview(QObject *filter, bool &installed);
void RemoveKeyPreview(QObject *filter, bool &installed);

// For a key press in dialog or a widget inside it: Ctrl with Return or Enter runs ok, Esc runs
// cancel; true when one of them ran and the key is used up.
bool HandleDialogKeys(const QWidget *dialog, QObject *watched, const QEvent *event, const std::function<void()> &ok,
                      const std::function<void()> &cancel);

// Shows dialog application-modal and runs a nested loop until it is quit through loop, which points
// at the running loop meanwhile (so that closing or destroying the dialog can end it) and is cleared
// afterwards unless the dialog has been destroyed. Returns at once when showing did not leave the
// dialog visible.
void RunModalLoop(QWidget *dialog, QEventLoop *&loop);
