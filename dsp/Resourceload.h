// Helpers that reach outside the program: the loaders of the resource library glyphlib, unique
// temporary file names, the printer colour test and the MDI child lookup.
//
// A library name without a '/' is looked for in the program's folder first, then along the
// system's library search path; a name with a '/' is loaded as it stands. A name ending in ".dll"
// is also tried with ".so" in its place. None of these functions throws or shows a message.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QMdiArea;

// File name of the resource library beside the program.
inline constexpr char GlyphLibraryName[] = "glyphlib.so";

// Resource id of the splash and About picture (a PNG data resource).
inline constexpr int SplashPictureId = 1024;

// Bitmap id of the library as an image with fuchsia (255,0,255) turned transparent
// (Format_ARGB32), or a null image when the library cannot be loaded or lacks the id. The library
// is unloaded again before returning. Any thread.
QImage LoadResourceBitmap(const QString &libraryName, int id);

// Inserts the bitmaps firstId..lastId that the library holds into imageList, the k-th found at
// position k, each with fuchsia turned transparent; ids that are missing (or do not decode) are
// skipped and leave no gap.
// Returns 0, or -1 with imageList unchanged when the library cannot be loaded. The library stays
// loaded for the life of the process. Any thread.
int LoadResourceImageList(const QString &libraryName, QList<QImage> &imageList, int firstId,
                          int lastId);

// The splash picture decoded from the data resource "#1024", or a null image when the library or
// the resource is missing or does not decode. The library is unloaded again. Any thread.
QImage LoadSplashPicture(const QString &libraryName);

// Creates a new, empty file in the temporary folder (QDir::tempPath: TMPDIR, else /tmp) named after the first
// three characters of prefix, four hexadecimal digits and ".TMP", and returns its full path; the
// file is never an existing one. The caller owns and removes the file. Returns an empty text when
// no file can be made, with *error why (the system's reason). Any thread.
QString MakeTempFileName(const QString &prefix, QString *error = nullptr);

// 1 when the named printer is to be treated as monochrome (it does not exist, or it offers no
// colour mode), 0 when it prints in colour. GUI thread.
int IsMonochromePrinter(const QString &printerName);

// True when one of the frame's MDI children (the form inside each sub-window, in creation order)
// has exactly this object name; the comparison is case-sensitive. False for a null frame.
// GUI thread.
bool IsMdiChildOpen(const QMdiArea *frame, const QString &name);
