#include "sequencer/Panelrowdelegate.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

TPanelRowDelegate::TPanelRowDelegate(QTreeView *tree) : QStyledItemDelegate(tree), tree_(tree)
{
    tree->setWordWrap(true);
    tree->setUniformRowHeights(false);
    tree->setItemDelegate(this);
    // The view asks for a row's height without its width: the column's width decides how many lines
    // a row takes, so the rows are laid out again when it changes.
    connect(tree->header(), &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
        if (oldSize != newSize)
            emit sizeHintChanged(QModelIndex());
    });
}

QSize TPanelRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem sized(option);
    int width = tree_->columnWidth(index.column());
    if (index.column() == tree_->header()->logicalIndex(0)) {
        // The first column's rows are indented by their depth (and the root's branch, when drawn).
        int depth = tree_->rootIsDecorated() ? 1 : 0;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            ++depth;
        width -= depth * tree_->indentation();
    }
    // The style wraps only in a valid rectangle, and the view gives a row none of its own.
    sized.rect.setSize(QSize(std::max(1, width), std::max(1, option.rect.height())));
    return QStyledItemDelegate::sizeHint(sized, index);
}

bool TPanelRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, option.rect);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
