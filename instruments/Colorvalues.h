#pragma once
// Colour values as the instruments store them in their settings: TColor, 0x00BBGGRR, with the
// framework's system colours as negative values (resolved when painting).
#include "dsp/Common.h"

constexpr TColor RgbColor(int red, int green, int blue)
{
    return TColor((red & 0xff) | ((green & 0xff) << 8) | ((blue & 0xff) << 16));
}

inline constexpr TColor clBlack = 0;
inline constexpr TColor clRed = RgbColor(255, 0, 0);
inline constexpr TColor clGray = RgbColor(128, 128, 128);
inline constexpr TColor clLightGray = RgbColor(200, 200, 200);
// System colours: the text colour and the face colour of windows.
inline constexpr TColor clWindowText = TColor(0xFF000008u);
inline constexpr TColor clBtnFace = TColor(0xFF00000Fu);
