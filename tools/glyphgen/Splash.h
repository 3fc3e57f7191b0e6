// The splash and About picture of glyphlib: 510 x 260, RGBA.
//
// The upper part is a dark plot of a distortion spectrum and a frequency response; the lower band is
// light and left empty, because the About box lays its product name, version and web-site labels
// over its left and right ends in grey and black text.
#pragma once

#include <QImage>

constexpr int SplashWidth = 510;
constexpr int SplashHeight = 260;

// Format_ARGB32, so that it is stored as an 8-bit RGBA PNG.
QImage DrawSplash();
