#pragma once
// The one name of the file that a name reaches, so that every name of a file (a symbolic link to
// it, a path through a linked folder, a relative path, "a/../b") gives the same text. Any thread.
#include <QString>

// The absolute name of the file that file reaches: every symbolic link on the way followed, its
// folders' and, in a chain, its own (a link whose file does not exist yet gives the name it
// points at: where a save through it creates the file), and "." and ".." taken as the system takes
// them (after the link before them). A part of the path that does not exist is kept as written.
QString ResolvedPath(const QString &file);
