#pragma once
// TObjectPropForm: the one "Properties" tool window. It shows the property list of one instrument
// (ShownForm) as a column of property rows, made a few at a time on the GUI thread by a timer and
// shown together when the last one exists, and offers a menu to save that instrument's settings as
// its defaults and to open its audio device setup. Instruments ask for their list with
// WM_SHOW_PROPERTIES (L = their handle, 0 = none) and reload one row with WM_UPDATE_PROPERTY_ROW
// (W = row index, L = their handle). The main frame owns it for the whole run and docks it.
//
// GUI thread only. The window never keeps the rows of a form that is gone: it empties itself when
// the shown form is destroyed by any path.
#include "framework/Baseixo_frm.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class TPropertyRowBox;

class TObjectPropForm : public TBaseIxoForm {
    Q_OBJECT

public:
    // owner: the main frame, which also hosts the rows' component choices and gets WM_UPDATE_STATE.
    explicit TObjectPropForm(QWidget *owner);
    ~TObjectPropForm() override;

    // The last width that was not 0; an empty dock site takes it when the window arrives.
    int RememberedWidth = 0;
    // The form whose rows are shown (or being made); null when none.
    QPointer<TBaseIxoForm> ShownForm;

    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QLabel *Panel1 = nullptr;  // its text is what the window says when it shows no rows
    TPropertyRowBox *ScrollBox1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *mnu_Audiodevice = nullptr;
    QAction *mnu_SaveasDefault = nullptr;

    // Opens the audio devices dialog with the given instrument as its owner. The main frame sets it;
    // without it the menu item does nothing.
    std::function<void(TBaseIxoForm *)> AudioDeviceSetup;

    // Shows the rows of form (null: none). A build in progress is cancelled first.
    void ShowObject(TBaseIxoForm *form);
    // True while rows are being made ("Loading data...").
    bool IsLoading() const { return building_; }

    void mnu_SaveasDefaultClick();
    void mnu_AudiodeviceClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Stops a build (the rows made so far stay hidden), hides the window and tells the main frame.
    void closeEvent(QCloseEvent *event) override;

private:
    qintptr WMShowProperties(qintptr lParam);
    qintptr WMUpdatePropertyRow(quintptr wParam, qintptr lParam);
    void StartBuild();
    void BuildStep();
    // The end of a build: the rows are shown (when showRows), the menu enabled, the main frame told.
    void BuildEnded(bool showRows, bool notify);
    void ForgetShownForm();
    void SetBusyCursor(bool busy);

    QTimer *builder_ = nullptr;
    int remaining_ = -1;       // the next row to make, counting down to -1
    int generation_ = 0;       // changes with every new request, so a stale step stops
    bool building_ = false;
    bool listBuilt_ = false;
    bool busyCursor_ = false;
    QMetaObject::Connection shownDestroyed_;
};
