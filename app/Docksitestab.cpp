/*
 * Draws a vertical strip of tabs, one for each client window, and reports clicks on them. The
 * clients are held as weak pointers, and Clients filters out the destroyed ones; painting, hit
 * testing and TabRect all work on that filtered list, so their indexes agree. The strip does not
 * show or move its clients: it emits TabClicked and leaves that to the listener.
 */
#include "app/Docksitestab.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int StripWidth = 20;
constexpr int StartMargin = 3;

}  // namespace

TDockTabSet::TDockTabSet(Qt::Edge edge, QWidget *parent) : QWidget(parent), edge_(edge)
{
    setFixedWidth(StripWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    hide();
}

QSize TDockTabSet::sizeHint() const
{
    return QSize(StripWidth, 100);
}

QList<QWidget *> TDockTabSet::Clients() const
{
    QList<QWidget *> live;
    for (const QPointer<QWidget> &client : clients_) {
        if (client)
            live.append(client);
    }
    return live;
}

void TDockTabSet::AddClient(QWidget *client)
{
    if (!client || Clients().contains(client))
        return;
    clients_.append(client);
    show();
    update();
    emit TabAdded();
}

void TDockTabSet::RemoveClient(QWidget *client)
{
    // Entries of destroyed windows are swept out in the same pass and count as removed.
    const qsizetype removed = clients_.removeIf([client](const QPointer<QWidget> &c) { return !c || c == client; });
    if (removed == 0)
        return;
    if (Clients().isEmpty())
        hide();
    update();
    emit TabRemoved();
}

// Adds up the tabs before index. With a first caption 60 pixels wide, that tab is 76 long and
// starts at 3, and the second starts at 3 + 76 + 2 = 81. An index out of range, such as the -1 for
// an unknown client, gives an empty rectangle.
QRect TDockTabSet::TabRectAt(int index) const
{
    const QList<QWidget *> clients = Clients();
    int top = StartMargin;
    for (int i = 0; i < clients.size(); ++i) {
        const int length = fontMetrics().horizontalAdvance(clients[i]->windowTitle()) + 16;
        if (i == index)
            return QRect(1, top, StripWidth - 2, length);
        top += length + 2;
    }
    return QRect();
}

QRect TDockTabSet::TabRect(QWidget *client) const
{
    return TabRectAt(int(Clients().indexOf(client)));
}

void TDockTabSet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QList<QWidget *> clients = Clients();
    for (int i = 0; i < clients.size(); ++i) {
        const QRect tab = TabRectAt(i);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::Button));
        painter.drawRect(tab.adjusted(0, 0, -1, -1));
        painter.save();
        // The caption runs along the tab, read from the frame's edge inwards.
        painter.translate(tab.center());
        painter.rotate(edge_ == Qt::LeftEdge ? 90 : -90);
        painter.setPen(palette().color(QPalette::ButtonText));
        // The painter is rotated about the tab's centre, so width and height change places: a tab
        // 18 wide and 76 high gets a text box 76 wide and 18 high.
        const QRect text(-tab.height() / 2, -tab.width() / 2, tab.height(), tab.width());
        painter.drawText(text, Qt::AlignCenter, clients[i]->windowTitle());
        painter.restore();
    }
}

void TDockTabSet::mousePressEvent(QMouseEvent *event)
{
    const QList<QWidget *> clients = Clients();
    for (int i = 0; i < clients.size(); ++i) {
        if (TabRectAt(i).contains(event->position().toPoint())) {
            emit TabClicked(clients[i]);
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
