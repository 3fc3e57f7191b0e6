#pragma once
// TMemoryDataRow: one overlay in the overlay manager: its name (a click opens the row menu with
// Info, Export, Rename and Delete) and, for each of its two traces, a pen-width list, a dash-style
// list, a visibility box and a colour swatch. The row keeps the overlay's handle and looks the
// overlay up at each use; when it is gone the action does nothing. GUI thread.
#include "platform/Handles.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class TMemoryDataMgrForm;

class TMemoryDataRow : public QWidget {
    Q_OBJECT

public:
    // parent: the manager's row holder; overlay: the handle of an overlay of the manager's
    // instrument. The controls start from the overlay's current settings.
    TMemoryDataRow(QWidget *parent, HWND overlay, TMemoryDataMgrForm *manager);

    HWND Overlay() const { return overlay_; }
    // Places the controls for the row's width: the name takes what the lists, boxes and swatches
    // leave.
    void LayoutRow();

    // The row's handlers; trace is 1 or 2.
    void WidthChange(int trace);
    void StyleChange(int trace);
    void VisibleClick(int trace);
    void SwatchClick(int trace);
    void InfoClick();
    void ExportClick();
    void RenameClick();
    void DeleteClick();

    QLabel *nameLabel = nullptr;
    QCheckBox *visibleBox[2] = {};
    QComboBox *widthList[2] = {};  // items: widths 1, 2, 3
    QComboBox *styleList[2] = {};  // items: dash styles 0 solid .. 4 dash-dot-dot
    QPushButton *swatch[2] = {};
    QMenu *rowMenu = nullptr;
    QAction *infoItem = nullptr, *exportItem = nullptr, *renameItem = nullptr, *deleteItem = nullptr;

    // The colour a swatch shows.
    QColor SwatchColor(int trace) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void SetSwatch(int trace, const QColor &color);
    // Runs change on the overlay under the instrument's data lock; false when it is gone.
    template <class Change>
    bool WithOverlay(Change change);
    void Changed(bool redraw);

    HWND overlay_;
    QPointer<TMemoryDataMgrForm> manager_;
    QColor swatchColor_[2];
};
