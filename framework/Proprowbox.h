#pragma once
// TPropertyRowBox: the scroll box in which a host (the property window, the property sheet, the
// options and audio devices dialogs) lays out a form's property list as TPropertyRows, row 0 at the
// top. The box owns its rows; freeing them is safe also from inside a row's own commit (the row goes
// when its handler has returned). GUI thread only.
#include <QList>
#include <QScrollArea>

class QVBoxLayout;
class TBaseIxoForm;
class TPropertyRow;

class TPropertyRowBox : public QScrollArea {
    Q_OBJECT

public:
    explicit TPropertyRowBox(QWidget *parent = nullptr);

    // Makes row `index` of owner's list (PropertyRows[index] and PropertyValues[index]) above the rows
    // already made: a list is made from its last row to its first. Throws std::runtime_error when the
    // lines cannot be read (nothing is added then).
    TPropertyRow *MakeRow(TBaseIxoForm *owner, QWidget *host, int index);
    // The whole layout: hides the box, frees the old rows, makes owner's rows from the last to the
    // first, shows the box again and, with setTabOrder, orders the editors by row index. A row that
    // cannot be made stops the layout with its error; the rows made so far stay shown.
    void LayOut(TBaseIxoForm *owner, QWidget *host, bool setTabOrder);
    // Frees every row.
    void Clear();
    // The live rows, top to bottom, and the row with the given RowIndex (null when none).
    QList<TPropertyRow *> Rows() const;
    TPropertyRow *Row(int rowIndex) const;
    void ShowRows();
    void SetTabOrderByIndex();
    // The width a box needs for every caption of owner's list to read whole in the given font (a
    // vertical scroll bar included).
    int WidthForCaptions(const TBaseIxoForm *owner, const QFont &font) const;

private:
    QWidget *content_ = nullptr;
    QVBoxLayout *layout_ = nullptr;
};
