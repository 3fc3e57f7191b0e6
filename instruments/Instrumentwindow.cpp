/*
 * Places instrument forms on screen, remembers their size and state, and runs windows modally.
 * OpenInstrumentWindow loads the settings, sets the caption and shows the form, inside an MDI
 * sub-window when its owner has an MDI area and as a window of its own otherwise. The size and
 * state written by SaveWindowPlacement are what ShowAsMdiChild reads back from the same section.
 * For that to work while a sub-window is minimised or maximised, a filter installed at creation
 * keeps its last normal geometry in a property, which NormalGeometry reads.
 */
#include "instruments/Instrumentwindow.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "settings/Config.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaClassInfo>
#include <QPointer>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace {

// Ends a local event loop when the watched window is closed or hidden.
class TModalEnd : public QObject
{
public:
    // Owned by the window, so it goes when the window does. The loop is only borrowed and must
    // outlive the filter's use.
    TModalEnd(QWidget *window, QEventLoop *loop) : QObject(window), loop_(loop) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            loop_->quit();
        // The base filter returns false, so the event still reaches the window.
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop *loop_;
};

// Where an MDI sub-window stood before it was minimised or maximised (Qt keeps that only for
// top-level windows), a property of the sub-window.
constexpr char NormalGeometryProperty[] = "ixoNormalGeometry";

// Notes it at every change of state: the change is seen before the sub-window handles it, so the
// geometry is still the one the window is leaving.
class TNormalPlacement : public QObject
{
public:
    explicit TNormalPlacement(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            const auto *change = static_cast<QWindowStateChangeEvent *>(event);
            // Only a change out of the normal state is noted. Going from maximised to minimised
            // leaves the property alone, so it keeps the geometry from before the maximising.
            if (!change->isOverride() && !(change->oldState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
                watched->setProperty(NormalGeometryProperty, static_cast<QWidget *>(watched)->geometry());
        }
        return QObject::eventFilter(watched, event);
    }
};

QMdiArea *OwnerMdiArea(const TBaseIxoInstrumentForm *form)
{
    // Null when the owner is not a main window or holds no MDI area; the form then becomes a
    // window of its own.
    auto *frame = qobject_cast<QMainWindow *>(form->Owner());
    if (!frame)
        return nullptr;
    if (auto *area = qobject_cast<QMdiArea *>(frame->centralWidget()))
        return area;
    return frame->findChild<QMdiArea *>();
}

} // namespace

void ShowAsMdiChild(TBaseIxoInstrumentForm *form, const QString &placementSection, int width, int height)
{
    int state = 0;
    if (!placementSection.isEmpty()) {
        const Config config;
        width = config.ReadInteger(placementSection, QStringLiteral("LastWidth"), width);
        height = config.ReadInteger(placementSection, QStringLiteral("LastHeight"), height);
        state = config.ReadInteger(placementSection, QStringLiteral("LastState"), 0);
    }
    // A stored size too small to find the window again is taken as no size at all.
    const QSize size = RestoredSize(QSize(qMax(120, width), qMax(80, height)));
    width = size.width();
    height = size.height();

    QWidget *window = form;
    if (QMdiArea *area = OwnerMdiArea(form)) {
        // The sub-window deletes itself after a close from its close box; callers that close
        // instruments themselves delete it at once (CloseForm, closing the set).
        window = area->addSubWindow(form);
        // Installed before the state is set below, so that the change from normal to minimised or
        // maximised is already noted.
        new TNormalPlacement(window);
    }
    // Sized while still in the normal state, which makes this the size a later restore returns to.
    window->resize(width, height);
    // The codes match those SaveWindowPlacement writes: 1 minimised, 2 maximised, anything else
    // normal.
    if (state == 1)
        window->setWindowState(Qt::WindowMinimized);
    else if (state == 2)
        window->setWindowState(Qt::WindowMaximized);
    window->show();
    form->show();
}

QRect NormalGeometry(const QWidget *window)
{
    if (!(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return window->geometry();
    if (window->isWindow())
        return window->normalGeometry();
    const QRect normal = window->property(NormalGeometryProperty).toRect();
    // Without a noted geometry the property yields an invalid rectangle, and the current geometry
    // serves instead.
    return normal.isValid() ? normal : window->geometry();
}

void SaveWindowPlacement(const TBaseIxoInstrumentForm *form, const QString &placementSection)
{
    // Inside an MDI area the sub-window carries the size and state, so it is measured in place of
    // the form.
    const QWidget *window = qobject_cast<QMdiSubWindow *>(form->parentWidget()) ? form->parentWidget() : form;
    // The normal size is stored even for a maximised window; otherwise restoring it in the next
    // session would keep the maximised size.
    const QRect normal = NormalGeometry(window);
    const Config config;
    config.WriteInteger(placementSection, QStringLiteral("LastWidth"), normal.width());
    config.WriteInteger(placementSection, QStringLiteral("LastHeight"), normal.height());
    config.WriteInteger(placementSection, QStringLiteral("LastState"),
                        window->isMinimized() ? 1 : window->isMaximized() ? 2 : 0);
}

QSize WorkspaceSize()
{
    QSize area;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableVirtualGeometry().size();
    // With no screen the size is still the invalid -1 x -1, and this raises it to 1024 x 768.
    return area.expandedTo(QSize(1024, 768));
}

QSize RestoredSize(const QSize &stored)
{
    // Negative sides become 0 first, then the workspace caps the rest: 5000 x -10 in a workspace
    // of 1920 x 1080 gives 1920 x 0.
    return stored.expandedTo(QSize(0, 0)).boundedTo(WorkspaceSize());
}

QRect RestoredGeometry(int left, int top, int width, int height)
{
    constexpr int Reach = 32767;
    return QRect(QPoint(qBound(-Reach, left, Reach), qBound(-Reach, top, Reach)), RestoredSize(QSize(width, height)));
}

void ActivateMdiChild(TBaseIxoInstrumentForm *form)
{
    form->ActivateMdiWindow();
}

void ShowOwnProperties(TBaseIxoInstrumentForm *form)
{
    form->ShowPropertiesInWindow();
}

void ShowPropertiesWhenActivated(TBaseIxoInstrumentForm *form)
{
    // The form has a sub-window only once it has been shown in an MDI area, so a call before that
    // connects nothing.
    auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    if (!sub)
        return;
    QObject::connect(sub, &QMdiSubWindow::windowStateChanged, form,
                     [form](Qt::WindowStates before, Qt::WindowStates now) {
                         // Reacts to the step from inactive to active only; maximising a window
                         // that is already active does not show the properties again.
                         if (!(before & Qt::WindowActive) && (now & Qt::WindowActive))
                             ShowOwnProperties(form);
                     });
}

void UpdateCaption(TBaseIxoInstrumentForm *form)
{
    form->setWindowTitle(form->Name() + QStringLiteral(" - ") + form->Title);
}

void OpenInstrumentWindow(TBaseIxoInstrumentForm *form, const QString &placementSection, int width,
                          int height)
{
    // Loaded before the caption is built, so that the caption shows the Title as it stands after
    // loading.
    form->LoadSettings(QString());
    UpdateCaption(form);
    ShowAsMdiChild(form, placementSection, width, height);
}

// Sets every field unconditionally, so it belongs before LoadSettings; run afterwards it would
// overwrite loaded values.
void SetResponseMeasurementDefaults(TBaseIxoInstrumentForm *form)
{
    form->useRecordDevice = form->usePlaybackDevice = true;
    form->canMemory = form->canZoom = form->canLimits = form->canImport = form->canExportData =
        form->canExportGraph = form->canProcess = form->canPrint = true;
    form->StartMode = 1; // Detached until the settings say otherwise
    form->FrequencyAxisLog = 1;
    form->FrequencyMin = 10;
    form->FrequencyMax = 20000;
    form->PlotMagnitude = 1;
    form->PlotPhase = 1;
    form->PlotMagnitudeLog = 0;
    form->dBMin = -50;
    form->dBMax = 0;
    form->dBSplMin = 40;
    form->dBSplMax = 100;
    form->DegMin = -180;
    form->DegMax = 180;
    form->OhmMin = 0;
    form->OhmMax = 50;
    form->OhmLogMin = 2;
    form->OhmLogMax = 1;
    form->YAxisSteps = 0;
    form->AudioDeviceCalibrationWarning = 1;
    form->ColorPrinting = 0;
    form->EnvironmentTemperature = 20;
}

QString StartModeChoices(const QObject *form)
{
    const QMetaObject *meta = form->metaObject();
    // The lookup includes base classes, so a form inherits the choices declared by its parent
    // class unless it declares its own.
    const int index = meta->indexOfClassInfo("StartModeChoices");
    return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

void RunModal(QWidget *window)
{
    QEventLoop loop;
    QPointer<QWidget> guard(window);
    auto *end = new TModalEnd(window, &loop);
    window->installEventFilter(end);
    // Covers a window that is deleted without being hidden or closed first, which would otherwise
    // leave the loop running.
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    // A window already hidden again during show has sent its quit to a loop not yet running, where
    // it has no effect; entering the loop then would wait for an event that has passed.
    if (window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    // A deleted window has taken the filter with it. A surviving one must lose it here, because
    // the filter points at a loop on this stack frame.
    if (guard) {
        window->removeEventFilter(end);
        delete end;
    }
}
