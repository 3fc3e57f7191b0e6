#pragma once
// The main frame as the framework sees it. The main window implements it; forms reach it through
// their owner (dynamic_cast), never by Qt parentage. GUI thread only.
#include <QImage>
#include <QList>
#include <QObject>

class IMainFrame {
public:
    virtual ~IMainFrame() = default;

    // Every live component the main frame owns (instrument windows, the property window, dialogs),
    // in the order they were inserted. Component names (objectName) are unique without regard to
    // case; the factory checks that before it creates one.
    virtual QList<QObject *> Components() const = 0;
    // Forms owned by the main frame insert themselves when constructed and remove themselves when
    // closed or destroyed. Inserting twice or removing an unknown component changes nothing.
    virtual void InsertComponent(QObject *component) = 0;
    virtual void RemoveComponent(QObject *component) = 0;

    // Why the open instrument windows, window among them at an FFT length of analyzerFftSize, could
    // not be opened again as a set (one or two sentences for the user); empty when they could.
    virtual QString OpeningCostRefusal(const QObject *window, int analyzerFftSize) const
    {
        Q_UNUSED(window);
        Q_UNUSED(analyzerFftSize);
        return {};
    }

    // Hides the clients of the auto-hiding side panels (the mouse entered a plot).
    virtual void HideDockPanels() {}
    // The pictures of the main window's image list number (1: 16 x 16 result and state images,
    // 2: large tool images, 3: their disabled twins, 4: small tool images); empty when the
    // resource library was not loaded.
    virtual QList<QImage> ImageList(int number) const
    {
        Q_UNUSED(number);
        return {};
    }
};
