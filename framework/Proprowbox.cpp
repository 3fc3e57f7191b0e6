/*
 * Stacks property rows in a scrolling column and keeps the layout as the one record of their
 * order. Rows are inserted at the top, so a list is built from its last index down to 0 and then
 * reads downwards from row 0. Clearing takes rows out of the layout before discarding them, and
 * lookups, showing and tab order all work from what the layout still holds.
 */
#include "framework/Proprowbox.h"

#include "framework/Baseixo_frm.h"
#include "framework/Propertydescriptor.h"
#include "framework/Proprow.h"

#include <QFontMetrics>
#include <QStyle>

#include <QScrollBar>
#include <QVBoxLayout>

TPropertyRowBox::TPropertyRowBox(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("RowContent"));
    content_->setAutoFillBackground(true);
    content_->setBackgroundRole(QPalette::Base);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The stretch stays last because rows go in at index 0; it takes up spare height, so a short
    // list stays packed at the top.
    layout_->addStretch(1);
    setWidget(content_);
}

TPropertyRow *TPropertyRowBox::MakeRow(TBaseIxoForm *owner, QWidget *host, int index)
{
    const QString descriptor = owner->PropertyRows.value(index);
    const QString value = owner->PropertyValues.value(index);
    // A throwing constructor leaves the layout untouched, since the row is inserted only
    // afterwards.
    auto *row = new TPropertyRow(content_, owner, host, index, descriptor, value);
    layout_->insertWidget(0, row);
    return row;
}

void TPropertyRowBox::LayOut(TBaseIxoForm *owner, QWidget *host, bool setTabOrder)
{
    hide();
    verticalScrollBar()->hide();
    Clear();
    try {
        for (int index = int(owner->PropertyRows.size()) - 1; index >= 0; --index)
            MakeRow(owner, host, index);
    } catch (...) {
        // Without this the box would stay hidden after a failed row; the error still goes on to
        // the caller.
        show();
        verticalScrollBar()->show();
        throw;
    }
    show();
    verticalScrollBar()->show();
    if (setTabOrder)
        SetTabOrderByIndex();
}

void TPropertyRowBox::Clear()
{
    for (TPropertyRow *row : content_->findChildren<TPropertyRow *>(Qt::FindDirectChildrenOnly)) {
        // A row discarded inside its own handler can still be a child here, already out of the
        // layout.
        if (row->IsDiscarded())
            continue;
        layout_->removeWidget(row);
        row->Discard();
    }
}

QList<TPropertyRow *> TPropertyRowBox::Rows() const
{
    QList<TPropertyRow *> rows;
    for (int i = 0; i < layout_->count(); ++i) {
        // The stretch item has no widget, so the cast gives null and it is skipped.
        auto *row = qobject_cast<TPropertyRow *>(layout_->itemAt(i)->widget());
        if (row && !row->IsDiscarded())
            rows.append(row);
    }
    return rows;
}

TPropertyRow *TPropertyRowBox::Row(int rowIndex) const
{
    for (TPropertyRow *row : Rows()) {
        if (row->RowIndex == rowIndex)
            return row;
    }
    return nullptr;
}

void TPropertyRowBox::ShowRows()
{
    for (TPropertyRow *row : Rows())
        row->show();
}

void TPropertyRowBox::SetTabOrderByIndex()
{
    TPropertyRow::OrderTabs(Rows());
}

// Worked example: a widest caption of 100 pixels gives 32 + 2 * 106 = 244 before frame and scroll
// bar; less the picture, half of it is 106, the caption plus 6. Section rows and lines that do not
// parse are not measured.
int TPropertyRowBox::WidthForCaptions(const TBaseIxoForm *owner, const QFont &font) const
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : owner->PropertyRows) {
        if (const auto d = PropertyDescriptor::Parse(line, nullptr); d && d->type != ptSection)
            widest = std::max(widest, metrics.horizontalAdvance(u' ' + d->caption));
    }
    // A row gives its caption half of what the picture leaves; the caption keeps a little air.
    return TPropertyRow::PictureWidth + 2 * (widest + 6) + 2 * frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}
