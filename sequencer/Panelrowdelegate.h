#pragma once
// TPanelRowDelegate: the operator panel's result rows wrapped at the width the tree gives them, so
// that a long row (the reason a unit failed, with every fault its capture had) is read whole at any
// width of the panel. Each row is as high as its wrapped text, laid out again whenever the column's
// width changes. A single word wider than the column (a long file name) is cut; a row's tooltip
// holds its whole text. GUI thread.
#include <QStyledItemDelegate>

class QTreeView;

class TPanelRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Becomes tree's item delegate (owned by tree) and makes its rows wrap.
    explicit TPanelRowDelegate(QTreeView *tree);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    QTreeView *tree_;
};
