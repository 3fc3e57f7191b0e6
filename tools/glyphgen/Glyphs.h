// The ribbon and inspector pictures of glyphlib, drawn with QPainter.
//
// Ids 1-35 are the large (32 x 32) command pictures, 36-70 their disabled twins in the same order;
// 100-115 the small (16 x 16) command pictures, 116-131 their disabled twins, 132 and 133 the folded
// and open glyphs of a section header. Every picture is 24-bit RGB with fuchsia (255,0,255) where
// the background shows through.
#pragma once

#include <QImage>
#include <QList>

// Every bitmap id the library holds, ascending.
QList<int> GlyphIds();

// Edge length in pixels of bitmap id (32 or 16), 0 for an id the library does not hold.
int GlyphSize(int id);

// The finished picture of id as QImage::Format_RGB888; a null image for an unknown id.
QImage DrawGlyph(int id);
