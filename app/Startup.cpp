/*
 * Builds the main form behind a splash, fills its four image lists from the library file and then
 * shows it, keeping each splash text in the result. A throw at any step drops both windows and
 * leaves an error text in place of the main form.
 */
#include "app/Startup.h"

#include "app/About_frm.h"
#include "app/Ixo_frm.h"
#include "app/Visualstyle.h"
#include "dsp/Resourceload.h"
#include "platform/Ixoapplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <stdexcept>

namespace {

// Lets the window system map and paint the splash while the main thread waits; user input stays queued
// until the main window is up.
void Pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        // Runs before the test below, so even a pause of 0 ms handles pending events once.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, int(qMax<qint64>(0, left)));
        if (left <= 0)
            break;
        // Sleeps in slices of at most 10 ms so that events are handled between them; with 4 ms
        // left it sleeps 4.
        QThread::msleep(quint32(qMin<qint64>(10, left)));
    }
}

} // namespace

StartupResult StartUp(const StartupOptions &options)
{
    StartupResult result;
    // Declared outside the try block so that the handler can still destroy it.
    std::unique_ptr<TAboutForm> splash;
    try {
        SelectVisualStyle(VisualStyle::Black);
        result.mainForm = std::make_unique<TIxoForm>(nullptr, options.programFile, options.libraryFile);
        TIxoForm &form = *result.mainForm;

        splash = std::make_unique<TAboutForm>(nullptr, options.programFile, options.libraryFile);
        auto showText = [&](const QString &text, int pauseMs) {
            splash->SetStatusText(text);
            result.splashTexts.append(text);
            splash->repaint();
            Pause(pauseMs);
        };
        splash->SetStatusText(QStringLiteral("Loading resources         "));
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = splash->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            splash->move(frame.topLeft());
        }
        splash->show();
        // Sends the text already set through the helper, which records it and repaints without a
        // wait.
        showText(splash->StatusText(), 0);

        // The list pointers reach into the main form, which therefore has to exist before this
        // table.
        const struct
        {
            QList<QImage> *list;
            int first, last;
            const char *text;
        } steps[] = {
            {&form.ImageList1, 100, 115, "Loading resources .       "},
            {&form.ImageList2, 1, 35, "Loading resources . .     "},
            {&form.ImageList3, 36, 70, "Loading resources . . .   "},
            {&form.ImageList4, 116, 133, "Loading resources . . . . "},
        };
        for (const auto &step : steps) {
            // A result of -1 ends the start: the throw skips the remaining lists and form.show().
            if (LoadResourceImageList(options.libraryFile, *step.list, step.first, step.last) == -1)
                throw std::runtime_error("Unable to load: " + options.libraryFile.toStdString());
            showText(QString::fromLatin1(step.text), options.resourcePauseMs);
        }
        showText(QStringLiteral("S t a r t i n g . . ."), options.startingPauseMs);
        // The splash is gone before the main window appears, and ImagesLoaded runs only once all
        // four lists have loaded.
        splash.reset();

        form.ImagesLoaded();
        form.show();
        // The settings file was read while the main frame was built: a damaged file is told now,
        // over the main window.
        form.TellSettingsNotices();
    } catch (...) {
        // Both windows are destroyed before the message is shown, so the caller finds mainForm
        // null whenever this handler has run.
        splash.reset();
        result.mainForm.reset();
        result.error = TIxoApplication::ExceptionText(std::current_exception());
        TIxoApplication::ShowException(result.error);
    }
    return result;
}
