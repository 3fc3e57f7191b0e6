#pragma once
// TSequenceGrid: the sequence editor's step grid. Five columns: the row number ("1", "2", ...; it
// stays with its row when steps move), the step line, and three icon buttons (move up, move down,
// delete). Whole rows are selected; cells are not edited in place. The grid always has at least
// one row; an empty sequence is one row with empty cells. GUI thread.
#include <QTableWidget>

#include <functional>

class TSequenceGrid : public QTableWidget
{
    Q_OBJECT

public:
    enum LineLook
    {
        PlainLine,
        CommentLine,
        DetachedLine, // a step of a Detached instrument: the run does not wait for it
        ErrorLine,    // a step whose target is no open instrument
    };
    // lookOf tells how a step line is painted.
    TSequenceGrid(QWidget *parent, std::function<LineLook(const QString &line)> lookOf);

    // Column 1 of every row, in order (empty ones included).
    QStringList Lines() const;
    QString Line(int row) const;
    // Replaces every row: one row per line (one empty row for none), numbered from 1. Rows that
    // were there keep their height, new ones get the default height.
    void SetLines(const QStringList &lines);
    // True for a grid of one row whose step is empty.
    bool IsEmptySequence() const;

    // Puts line into the grid: after the last row (append), or at the current row, which moves
    // down with the rows below it (insert). A grid of one empty row takes it into that row. The new
    // line's row becomes current.
    void AddCommand(const QString &line, bool insert);
    void ReplaceCommand(const QString &line, int row);
    // Swap the current step with the one above or below; that row becomes current.
    void MoveUp();
    void MoveDown();
    // Removes the current row; the only row is cleared (number and step) instead.
    void DeleteRow();
    // Selects row (nothing when it is not a row of the grid).
    void SelectRow(int row);

    // The editor font: every present row gets the height 2 x the font's pixel height + 1, at least
    // 16; rows added later keep the default height until the next call.
    void ApplyFont(const QFont &font);

    static constexpr int DefaultRowHeight = 21;
    static constexpr int ButtonColumnWidth = 25;

signals:
    // A button cell (column 2, 3 or 4) was clicked on row.
    void ButtonClicked(int column, int row);

private:
    void SetRowCells(int row, const QString &number, const QString &line);
};
