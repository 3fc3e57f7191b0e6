#pragma once
// The last steps of an instrument's plot on screen, the same for every instrument: a paint into the
// plot buffers composed into the picture the window keeps, and the paint box asked to show it.
class QWidget;
class TPlotBuffers;

// The plot area drawn into the frame at (left, top), then the frame copied into displayBitmap.
// Any thread, under the instrument's data lock.
void ComposePlotBuffers(TPlotBuffers &buffers, int left, int top);
// The paint box repaints from the kept picture: at once on the GUI thread, queued from any other.
void RepaintPlotBox(QWidget *box);
