// Windows-1252, the code page of every fixed-width and length-prefixed text in a measurement-set file.
// Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// One byte per character; a character the code page lacks becomes '?' (one per code point, so a
// surrogate pair gives one '?'). The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the control characters of the same number, so every byte value survives a round trip.
QByteArray ToAnsi(QStringView text);
QString FromAnsi(QByteArrayView bytes);
