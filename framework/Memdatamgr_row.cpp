/*
 * Shows one overlay as a row of controls and writes each edit straight back into it. A row keeps
 * only the overlay's handle; WithOverlay finds the overlay under the data lock for each access, so
 * an overlay that was deleted meanwhile makes the edit do nothing. Handlers read the control,
 * store the value through WithOverlay, and only then, with the lock released, have the manager
 * mark the set modified and redraw. The two traces share the handlers, which take trace 1 or 2,
 * while the control arrays are indexed 0 and 1.
 */
#include "framework/Memdatamgr_row.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Impexp_frm.h"
#include "framework/Memdata.h"
#include "framework/Memdatamgr_frm.h"
#include "platform/Modalui.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int RowHeight = 25;
constexpr int ListWidth = 40;
constexpr int BoxSize = 20;

// Pen dash styles by the overlay's style number (0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot).
constexpr Qt::PenStyle DashStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                       Qt::DashDotDotLine};

// Red sits in the low byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromTColor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The inverse of FromTColor; the alpha of the QColor is dropped. Red 0, green 128, blue 255 gives
// 0x00FF8000 again.
TColor ToTColor(const QColor &c)
{
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// A list item shows a black line in its pen rather than a text.
QIcon LineIcon(int width, Qt::PenStyle style)
{
    QPixmap pixmap(32, 12);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, width, style, Qt::FlatCap));
    painter.drawLine(0, 6, 32, 6);
    return QIcon(pixmap);
}

// The position in the list carries the value: a width is its index + 1, a style is its index. The
// handlers and the constructor rely on this order, so entries can't be reordered or inserted on
// their own.
QComboBox *MakeLineList(QWidget *parent, bool widths)
{
    auto *list = new QComboBox(parent);
    list->setIconSize(QSize(32, 12));
    if (widths) {
        for (int w = 1; w <= 3; ++w)
            list->addItem(LineIcon(w, Qt::SolidLine), QString(), w);
    } else {
        for (int s = 0; s <= 4; ++s)
            list->addItem(LineIcon(1, DashStyles[s]), QString(), s);
    }
    return list;
}

} // namespace

template <class Change>
bool TMemoryDataRow::WithOverlay(Change change)
{
    // Returns false when the manager, the instrument or the overlay is gone, and change is then
    // not called.
    TBaseIxoInstrumentForm *instrument = manager_ ? manager_->Instrument() : nullptr;
    if (!instrument)
        return false;
    // The lock is held until the return, so change runs under it. Keep change to plain copying: a
    // dialog, a redraw or a message belongs after the call.
    const auto data = instrument->Data();
    TMemoryData *overlay = FindMemory(*data, overlay_);
    if (!overlay)
        return false;
    change(*overlay);
    return true;
}

TMemoryDataRow::TMemoryDataRow(QWidget *parent, HWND overlay, TMemoryDataMgrForm *manager)
    : QWidget(parent), overlay_(overlay), manager_(manager)
{
    setFixedHeight(RowHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    // Labels have no click signal, so eventFilter handles the mouse for the name.
    nameLabel->installEventFilter(this);
    nameLabel->setCursor(Qt::PointingHandCursor);
    for (int t = 0; t < 2; ++t) {
        widthList[t] = MakeLineList(this, true);
        styleList[t] = MakeLineList(this, false);
        visibleBox[t] = new QCheckBox(this);
        swatch[t] = new QPushButton(this);
        swatch[t]->setFlat(true);
        swatch[t]->setFixedSize(BoxSize, BoxSize);
    }

    // Start from the overlay as it is; a width never set (0) shows as 1.
    WithOverlay([this](TMemoryData &m) {
        // This only fills the controls and stores nothing, so opening the window does not alter
        // the overlay.
        nameLabel->setText(m.name);
        const int widths[2] = {m.lineWidth1, m.lineWidth2};
        const int styles[2] = {m.lineStyle1, m.lineStyle2};
        const bool visible[2] = {m.visible1, m.visible2};
        const TColor colors[2] = {m.color1, m.color2};
        for (int t = 0; t < 2; ++t) {
            // A stored 0 is clamped to 1 and selects index 0; a stored 5 is clamped to 3 and
            // selects index 2. The overlay keeps its own number until the user picks a width.
            widthList[t]->setCurrentIndex(std::clamp(widths[t], 1, 3) - 1);
            styleList[t]->setCurrentIndex(std::clamp(styles[t], 0, 4));
            visibleBox[t]->setChecked(visible[t]);
            SetSwatch(t + 1, FromTColor(colors[t]));
        }
    });

    for (int t = 0; t < 2; ++t) {
        const int trace = t + 1;
        // activated and clicked come from user actions, not from setCurrentIndex or setChecked, so
        // filling the controls in code never counts as an edit.
        connect(widthList[t], &QComboBox::activated, this, [this, trace] { WidthChange(trace); });
        connect(styleList[t], &QComboBox::activated, this, [this, trace] { StyleChange(trace); });
        connect(visibleBox[t], &QCheckBox::clicked, this, [this, trace] { VisibleClick(trace); });
        connect(swatch[t], &QPushButton::clicked, this, [this, trace] { SwatchClick(trace); });
    }

    rowMenu = new QMenu(this);
    infoItem = rowMenu->addAction(QStringLiteral("Info"), this, [this] { InfoClick(); });
    exportItem = rowMenu->addAction(QStringLiteral("Export"), this, [this] { ExportClick(); });
    renameItem = rowMenu->addAction(QStringLiteral("Rename"), this, [this] { RenameClick(); });
    deleteItem = rowMenu->addAction(QStringLiteral("Delete"), this, [this] { DeleteClick(); });

    // Needs every control to exist, so it comes after they are made.
    LayoutRow();
}

// Call it after WithOverlay has returned, so that neither the message nor the redraw runs under
// the data lock.
void TMemoryDataRow::Changed(bool redraw)
{
    if (!manager_)
        return;
    manager_->MarkModified();
    if (redraw)
        manager_->RedrawOwner();
}

void TMemoryDataRow::LayoutRow()
{
    // The fixed parts take 4 * 40 + 4 * 20 = 240 pixels; the further 50 below cover the left
    // margin, the gaps and some room at the right. A row 484 wide gives the name 194 pixels, and
    // the last swatch ends at 455. Below a width of 300 the name stays at 10.
    const int fixedWidths = 4 * ListWidth + 4 * BoxSize;
    const int nameWidth = std::max(width() - fixedWidths - 50, 10);
    nameLabel->setGeometry(5, 3, nameWidth, RowHeight - 6);
    int x = 5 + nameWidth;
    // x is the right edge of the last control placed, so the calls must run from left to right.
    const auto place = [&x](QWidget *w, int gap, int top, int wide) {
        x += gap;
        w->setGeometry(x, top, wide, BoxSize);
        x += wide;
    };
    for (int t = 0; t < 2; ++t) {
        place(widthList[t], t == 0 ? 2 : 10, 2, ListWidth);
        place(styleList[t], 2, 2, ListWidth);
        place(visibleBox[t], 2, 3, BoxSize);
        // The negative gap moves the swatch 2 pixels into the check box's cell.
        place(swatch[t], -2, 2, BoxSize);
    }
}

void TMemoryDataRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutRow();
}

// Enter and Leave are only observed and go on to the base class; the button release is consumed by
// returning true.
bool TMemoryDataRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == nameLabel) {
        switch (event->type()) {
        case QEvent::Enter: {
            QPalette highlighted = nameLabel->palette();
            highlighted.setColor(QPalette::WindowText, Qt::red);
            nameLabel->setPalette(highlighted);
            break;
        }
        case QEvent::Leave:
            // Back to the theme's text colour, so the name reads on light and dark rows alike.
            nameLabel->setPalette(QPalette());
            break;
        case QEvent::MouseButtonRelease:
            // popup returns at once, unlike exec, so the chosen command runs after this filter has
            // returned. Whichever mouse button was released, the menu opens just below the name.
            rowMenu->popup(nameLabel->mapToGlobal(QPoint(0, nameLabel->height())));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Any trace number other than 2 means trace 1, here and in the handlers below.
QColor TMemoryDataRow::SwatchColor(int trace) const
{
    return swatchColor_[trace == 2 ? 1 : 0];
}

void TMemoryDataRow::SetSwatch(int trace, const QColor &color)
{
    const int t = trace == 2 ? 1 : 0;
    // The colour is kept beside the style sheet because SwatchColor and SwatchClick read it back
    // from here.
    swatchColor_[t] = color;
    // A style sheet keeps the colour whatever the widget style draws.
    swatch[t]->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(color.name()));
}

void TMemoryDataRow::WidthChange(int trace)
{
    // The third entry has index 2 and stores a width of 3.
    const int width = widthList[trace == 2 ? 1 : 0]->currentIndex() + 1;
    if (WithOverlay([&](TMemoryData &m) { (trace == 2 ? m.lineWidth2 : m.lineWidth1) = width; }))
        Changed(true);
}

void TMemoryDataRow::StyleChange(int trace)
{
    // With no entry selected the index is -1, which would become 255 in a quint8; max turns it
    // into 0, a solid line.
    const auto style = quint8(std::max(styleList[trace == 2 ? 1 : 0]->currentIndex(), 0));
    if (WithOverlay([&](TMemoryData &m) { (trace == 2 ? m.lineStyle2 : m.lineStyle1) = style; }))
        Changed(true);
}

void TMemoryDataRow::VisibleClick(int trace)
{
    // clicked arrives after the box has switched, so isChecked is already the new state.
    const bool visible = visibleBox[trace == 2 ? 1 : 0]->isChecked();
    if (WithOverlay([&](TMemoryData &m) { (trace == 2 ? m.visible2 : m.visible1) = visible; }))
        Changed(true);
}

void TMemoryDataRow::SwatchClick(int trace)
{
    // The dialog runs before the overlay is looked up, so the lock is not held while the user
    // chooses. On a cancel the swatch keeps its colour.
    if (const std::optional<QColor> chosen = ModalUi().ChooseColor(SwatchColor(trace)))
        SetSwatch(trace, *chosen);
    const TColor color = ToTColor(SwatchColor(trace));
    bool changed = false;
    WithOverlay([&](TMemoryData &m) {
        TColor &target = trace == 2 ? m.color2 : m.color1;
        // Comparing first means that a cancel, or picking the same colour again, does not mark the
        // set modified. If the overlay is gone, changed stays false. The redraw below happens in
        // each case.
        changed = target != color;
        target = color;
    });
    if (changed && manager_)
        manager_->MarkModified();
    if (manager_)
        manager_->RedrawOwner();
}

void TMemoryDataRow::InfoClick()
{
    QString text;
    // The text is put together under the lock and shown after it is released. Data counts as
    // complex when the overlay has spectrum bins.
    if (!WithOverlay([&](TMemoryData &m) {
            text = QStringLiteral("Name : ") + m.name + QStringLiteral("\nNumber of data points : ")
                   + QString::number(m.pointCount) + QStringLiteral("\nComplex data : ")
                   + (m.binCount > 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
        }))
        return;
    ModalUi().MessageBox(QStringLiteral("Ixo"), text, IModalUi::OkOnly, IModalUi::Information);
}

void TMemoryDataRow::ExportClick()
{
    if (!manager_ || !manager_->Instrument())
        return;
    // The handle goes to the dialog rather than a pointer, which would be valid only under the
    // lock.
    TImportExportForm form(manager_, manager_->Instrument(), overlay_, TImportExportForm::ModeExport);
    form.exec();
}

void TMemoryDataRow::RenameClick()
{
    QString current;
    if (!WithOverlay([&](TMemoryData &m) { current = m.name; }))
        return;
    const std::optional<QString> answer =
        ModalUi().InputBox(QStringLiteral("Measure"), QStringLiteral("Insert the overlay name"), current);
    // A cancel, an empty name and the old name all end here, without marking the set modified.
    if (!answer || answer->isEmpty() || *answer == current)
        return;
    // The overlay is looked up a second time, as it may have gone while the input box was open.
    // The label changes only when the name was really stored.
    if (WithOverlay([&](TMemoryData &m) { m.name = *answer; })) {
        nameLabel->setText(*answer);
        Changed(false);
    }
}

void TMemoryDataRow::DeleteClick()
{
    QString name;
    // Fetches the name for the question; if the overlay no longer exists, nothing is asked.
    if (!WithOverlay([&](TMemoryData &m) { name = m.name; }))
        return;
    const bool confirmed =
        ModalUi().MessageBox(QStringLiteral("Ixo"),
                             QStringLiteral("Are you sure you want to delete ") + name + QStringLiteral(" overlay?"),
                             IModalUi::OkCancel, IModalUi::Question)
        == IModalUi::Ok;
    // Tested after the question because the manager may have gone while it was open.
    if (!manager_)
        return;
    if (confirmed) {
        if (TBaseIxoInstrumentForm *instrument = manager_->Instrument())
            instrument->DeleteMemory(overlay_);
        // RemoveRow defers the deletion, so this object and its manager_ are still valid for the
        // redraw below. The row goes even when the instrument is already gone.
        manager_->RemoveRow(this);
    }
    manager_->RedrawOwner();
}
