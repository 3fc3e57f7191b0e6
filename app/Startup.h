// The program's start-up up to the message loop: the dark style, the main frame built hidden, the splash
// while the four image lists load from the resource library, then the main frame shown.
// GUI thread only, with the application object already made.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TIxoForm;

struct StartupOptions
{
    QString libraryFile = QStringLiteral("glyphlib.so"); // resource library: a bare name or a path
    QString programFile;                                 // whose version is shown; empty: this program
    int resourcePauseMs = 200;  // after each image list
    int startingPauseMs = 1000; // after "S t a r t i n g . . ."
};

struct StartupResult
{
    std::unique_ptr<TIxoForm> mainForm; // shown; null when start-up failed
    QStringList splashTexts;            // every progress text the splash showed, in order
    QString error;                      // the message shown when start-up failed
};

// On failure (the resource library cannot be loaded, or anything else raised on the way) the splash is
// freed, the message is shown in the program's error box and no main window is shown. The pauses let
// the window system paint the splash; they take no user input.
StartupResult StartUp(const StartupOptions &options);
