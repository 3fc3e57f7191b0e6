#pragma once
// The analyzer's plot under the mouse. Analyzerinteraction.cpp holds TAnalyzerForm's handlers of the
// events its paint box (framework/Plotpaintbox) hands on: the read-out cursor
// (UpdateCursorIndex), the zoom rubber band, limit-line editing with the main frame's limit tools,
// the level-axis drag (WM_PLOT_MOUSE) and the plot's popup menu with its "Cursor" submenu. They are
// built from the shared pieces of framework/Zoom, Plotinteraction and Cursormenu.
//
// The handlers run on the GUI thread. While a capture runs they change what the capture thread's
// paint reads under the data lock and leave the redraw to the next block.
#include <array>

// The narrowband bin the cursor takes for a frequency: the bin nearest to it (bin m lies at
// m x sampleRate / fftSize), within 0 .. fftSize / 2; 0 when nothing can be computed.
int NarrowbandCursorBin(double frequency, double sampleRate, int fftSize);
// The band slot of a fractional-octave plot under x: bandCount equal slots across the plot area;
// left of it the first, right of it the last.
int BandSlotAt(int x, int plotLeft, int plotWidth, int bandCount);
// Where a new limit line's four points go on a fractional-octave plot, whose X values are band
// slots: whole slots at a fifth, two, three and four fifths of the slots, strictly ascending (0 .. 3
// when there are fewer than five slots).
std::array<float, 4> BandSlotLimitPoints(int bandCount);
