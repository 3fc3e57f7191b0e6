// The main frame as instruments see it in tests: a shown main window with an MDI area and the
// component registry.
#pragma once

#include "framework/Mainframe.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>

class TInstrumentTestFrame : public QMainWindow, public IMainFrame
{
public:
    TInstrumentTestFrame()
    {
        area = new QMdiArea(this);
        setCentralWidget(area);
        resize(1200, 900);
        show();
    }
    QList<QObject *> Components() const override
    {
        QList<QObject *> live;
        for (const QPointer<QObject> &c : components)
            if (c)
                live.append(c.data());
        return live;
    }
    void InsertComponent(QObject *c) override { components.append(c); }
    void RemoveComponent(QObject *c) override { components.removeAll(c); }

    QMdiArea *area = nullptr;
    QList<QPointer<QObject>> components;
};
