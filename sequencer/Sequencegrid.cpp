/*
 * Shows and edits the steps of a sequence as a table in which a step is just the text of column 1.
 * The delegate paints the cells and asks the callback for a step's look at painting time, so a
 * repaint is enough to bring the colours up to date. Adding, moving and deleting shift texts
 * between rows that keep their numbers, then select the row where the work ended. They write
 * through existing items, so a new row has to pass through SetRowCells first. Clicks on the icon
 * cells are merely signalled; the owner decides what they do.
 */
#include "sequencer/Sequencegrid.h"

#include "dsp/Resourceload.h"

#include <QFontInfo>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The move-up, move-down and delete pictures of columns 2, 3 and 4 (the main form's small
// pictures 13 to 15).
QImage ButtonGlyph(int column)
{
    // Keeps the pictures between paints; column 2 gives id 100 + 2 + 11 = 113. A picture that
    // fails to load is kept as a null image, so the load is not tried again at each repaint.
    static QHash<int, QImage> cache;
    const int id = 100 + column + 11;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.insert(id, LoadResourceBitmap(QString::fromLatin1(GlyphLibraryName), id));
    return *it;
}

// Lightness runs from 0 to 255, so 128 splits it in the middle. The delegate picks brighter text
// colours on a dark base.
bool IsDark(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

class StepCellDelegate : public QStyledItemDelegate
{
public:
    StepCellDelegate(QObject *parent, std::function<TSequenceGrid::LineLook(const QString &)> lookOf)
        : QStyledItemDelegate(parent), lookOf_(std::move(lookOf))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int column = index.column();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        const bool dark = IsDark(palette);
        painter->save();
        // The style draws the highlight for number and step. Icon cells of the selected row take
        // the other branch and keep the plain background behind their picture.
        if (selected && column <= 1) {
            QStyledItemDelegate::paint(painter, option, index);
        } else {
            painter->fillRect(option.rect, palette.color(QPalette::Base));
            const QRect text = option.rect.adjusted(6, 4, -6, -4);
            const QString value = index.data().toString();
            if (column == 0) {
                painter->setPen(dark ? QColor(96, 192, 192) : QColor(0, 128, 128));
                painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, value);
            } else if (column == 1) {
                QColor colour = palette.color(QPalette::Text);
                // Calling an empty std::function would throw, so a grid without a callback paints
                // its steps plain.
                switch (lookOf_ ? lookOf_(value) : TSequenceGrid::PlainLine) {
                case TSequenceGrid::CommentLine:
                    colour = dark ? QColor(96, 200, 96) : QColor(0, 128, 0);
                    break;
                case TSequenceGrid::DetachedLine:
                    colour = dark ? QColor(255, 176, 64) : QColor(176, 104, 0);
                    break;
                case TSequenceGrid::ErrorLine:
                    colour = dark ? QColor(255, 96, 96) : QColor(255, 0, 0);
                    break;
                default:
                    break;
                }
                painter->setPen(colour);
                painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, value);
            } else {
                const QImage glyph = ButtonGlyph(column);
                // A missing picture leaves the cell blank. A picture 16 high in a row of 21 starts
                // 21 / 2 - 16 / 2 = 2 pixels below the top.
                if (!glyph.isNull())
                    painter->drawImage(option.rect.left() + 5,
                                       option.rect.top() + option.rect.height() / 2 - glyph.height() / 2, glyph);
            }
        }
        // The table's own grid lines are switched off; this right edge separates the columns. It
        // comes last so that the background fill does not cover it.
        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }

private:
    std::function<TSequenceGrid::LineLook(const QString &)> lookOf_;
};

} // namespace

TSequenceGrid::TSequenceGrid(QWidget *parent, std::function<LineLook(const QString &)> lookOf)
    : QTableWidget(1, 5, parent)
{
    setObjectName(QStringLiteral("StringGrid1"));
    setItemDelegate(new StepCellDelegate(this, std::move(lookOf)));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    // A style's minimum section size may be wider than the button columns, which would then not
    // get their 25 pixels.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(50);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The step column takes the width the others leave, so the grid does without a horizontal
    // scroll bar.
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c = 2; c <= 4; ++c)
        setColumnWidth(c, ButtonColumnWidth);
    QFont font(QStringLiteral("Consolas"));
    font.setPointSize(9);
    setFont(font);
    SetRowCells(0, QString(), QString());
    setCurrentCell(0, 1);
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column >= 2)
            emit ButtonClicked(column, row);
    });
}

// Fills number and step and creates the items a row lacks. setRowCount adds rows without items,
// and the methods that call item(row, 1)->setText directly would meet a null pointer there.
void TSequenceGrid::SetRowCells(int row, const QString &number, const QString &line)
{
    for (int c = 0; c < 5; ++c) {
        QTableWidgetItem *cell = item(row, c);
        if (!cell) {
            cell = new QTableWidgetItem;
            setItem(row, c, cell);
        }
        if (c == 0)
            cell->setText(number);
        else if (c == 1)
            cell->setText(line);
    }
}

QString TSequenceGrid::Line(int row) const
{
    const QTableWidgetItem *cell = item(row, 1);
    return cell ? cell->text() : QString();
}

QStringList TSequenceGrid::Lines() const
{
    QStringList lines;
    for (int r = 0; r < rowCount(); ++r)
        lines.append(Line(r));
    return lines;
}

bool TSequenceGrid::IsEmptySequence() const
{
    return rowCount() == 1 && Line(0).isEmpty();
}

void TSequenceGrid::SetLines(const QStringList &lines)
{
    // No lines still give one row, whose number stays blank; value(0) of an empty list is an empty
    // string. A list with one empty line gets the number "1" but also counts as an empty sequence,
    // as that test looks at the step alone.
    const int count = std::max<int>(1, int(lines.size()));
    setRowCount(count);
    for (int r = 0; r < count; ++r) {
        SetRowCells(r, lines.isEmpty() ? QString() : QString::number(r + 1), lines.value(r));
    }
}

void TSequenceGrid::AddCommand(const QString &line, bool insert)
{
    // currentRow is -1 when no cell is current; inserting then happens at the top.
    int y = std::max(0, currentRow());
    // One empty row is the empty sequence: it takes the first line. Any other grid grows by one
    // row, so no step is ever written over.
    if (!IsEmptySequence()) {
        const int count = rowCount() + 1;
        setRowCount(count);
        SetRowCells(count - 1, QString::number(count), QString());
    }
    if (insert) {
        // Works from the bottom up so that a step is copied before its row is overwritten. With A,
        // B, C and row 1 current, inserting X moves C to row 3 and B to row 2, then puts X in row
        // 1: A, X, B, C.
        y = std::min(y, rowCount() - 1);
        for (int r = rowCount() - 1; r > y; --r)
            SetRowCells(r, QString::number(r + 1), Line(r - 1));
        SetRowCells(y, QString::number(y + 1), line);
        SelectRow(y);
    } else {
        const int last = rowCount() - 1;
        SetRowCells(last, QString::number(last + 1), line);
        SelectRow(last);
    }
}

void TSequenceGrid::ReplaceCommand(const QString &line, int row)
{
    // A row outside the grid is ignored. The number and the selection stay as they are.
    if (row >= 0 && row < rowCount())
        item(row, 1)->setText(line);
}

void TSequenceGrid::MoveUp()
{
    // Swaps the step texts and leaves the numbers in place. The first row, or no current row (-1),
    // changes nothing.
    const int y = currentRow();
    if (y <= 0 || rowCount() < 2)
        return;
    const QString above = Line(y - 1);
    item(y - 1, 1)->setText(Line(y));
    item(y, 1)->setText(above);
    SelectRow(y - 1);
}

void TSequenceGrid::MoveDown()
{
    const int y = currentRow();
    if (y < 0 || y >= rowCount() - 1 || rowCount() < 2)
        return;
    const QString below = Line(y + 1);
    item(y + 1, 1)->setText(Line(y));
    item(y, 1)->setText(below);
    SelectRow(y + 1);
}

void TSequenceGrid::DeleteRow()
{
    const int y = currentRow();
    if (y < 0)
        return;
    if (rowCount() == 1) {
        SetRowCells(0, QString(), QString());
        return;
    }
    // Pulls the later steps up one row and then drops the last row, so the numbers stay
    // consecutive. Deleting row 0 of A, B, C leaves B and C, numbered 1 and 2.
    for (int r = y; r < rowCount() - 1; ++r)
        item(r, 1)->setText(Line(r + 1));
    setRowCount(rowCount() - 1);
    // After the last row is deleted, y equals the new row count, and the minimum selects the row
    // above it.
    SelectRow(std::min(y, rowCount() - 1));
}

void TSequenceGrid::SelectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Sets the current row, which the move, insert and delete methods start from; the selection
    // alone would not do that.
    setCurrentCell(row, 1);
    selectRow(row);
    scrollToItem(item(row, 1));
}

void TSequenceGrid::ApplyFont(const QFont &font)
{
    setFont(font);
    // QFontInfo reports the pixel size in use even for a font given in points, where
    // QFont::pixelSize is -1. A size of 12 gives 25, and 7 gives 15, which is raised to 16.
    const int height = std::max(16, 2 * std::abs(QFontInfo(font).pixelSize()) + 1);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, height);
}
