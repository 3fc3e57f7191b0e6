#pragma once
// TDockTabSet: the auto-hide tab strip at one edge of the main frame. A window hidden to the strip is
// one vertical tab with the window's title; clicking the tab asks for the window to pop out. The
// strip is 20 pixels wide and shows itself only while it holds a tab. GUI thread only.
#include <QList>
#include <QPointer>
#include <QWidget>

class TDockTabSet : public QWidget {
    Q_OBJECT

public:
    // edge: Qt::LeftEdge or Qt::RightEdge, the side of the main frame the strip sits on.
    TDockTabSet(Qt::Edge edge, QWidget *parent = nullptr);

    // A tab for client (nothing when it has one already); the strip shows itself.
    void AddClient(QWidget *client);
    // Removes client's tab (nothing when it has none); an empty strip hides itself.
    void RemoveClient(QWidget *client);
    QList<QWidget *> Clients() const;
    int DockClientCount() const { return int(Clients().size()); }
    Qt::Edge Edge() const { return edge_; }
    // The tab of client in the strip's coordinates; empty when it has none.
    QRect TabRect(QWidget *client) const;

    QSize sizeHint() const override;

signals:
    void TabAdded();
    void TabRemoved();
    void TabClicked(QWidget *client);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRect TabRectAt(int index) const;

    Qt::Edge edge_;
    QList<QPointer<QWidget>> clients_;
};
