// Constants and shared records every part of the program includes. Nothing here changes after start,
// so any thread may read it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// Colour as the program stores it: 0x00BBGGRR; negative values are the system colours.
using TColor = qint32;

// Speed of sound in air, m/s, at the given temperature in degrees Celsius.
inline constexpr double SpeedOfSound(double celsius)
{
    return 331.3 + 0.606 * celsius;
}

// Version attribute written into and expected from the import/export format file.
inline constexpr QLatin1StringView FormatsVersion{"1.1.0"};

// Sequence steps and operator-panel requests: "Target.Command arg1;arg2", comment lines start with "//".
inline constexpr QLatin1StringView TargetSeparator{"."};
inline constexpr QLatin1StringView CommentPrefix{"//"};
inline constexpr QLatin1StringView ArgumentSeparator{";"};

// The sample rates the program measures at: the "Devices" SamplingFrequency index 0 .. 3.
inline constexpr std::array<int, 4> DeviceSampleRates{44100, 48000, 96000, 192000};

// Chosen by index in trace export and import, correction files and result export.
inline constexpr std::array<QLatin1StringView, 4> FieldSeparators{
    QLatin1StringView{";"}, QLatin1StringView{","}, QLatin1StringView{"\t"}, QLatin1StringView{" "}};

// Index 0 is "no qualifier".
inline constexpr std::array<QLatin1StringView, 4> TextQualifiers{
    QLatin1StringView{""}, QLatin1StringView{"'"}, QLatin1StringView{"\""}, QLatin1StringView{"."}};

// Index 0 is "the user's locale setting".
inline constexpr std::array<QLatin1StringView, 3> DecimalSeparators{
    QLatin1StringView{""}, QLatin1StringView{","}, QLatin1StringView{"."}};

// A colour written as the web writes it (0xRRGGBB), as a TColor (0x00BBGGRR).
constexpr TColor RgbHexColor(quint32 rrggbb)
{
    return TColor(((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16));
}

// The two trace colours of the n-th memory overlay: channel A and channel B (magnitude and phase) in
// two contrasting colours. The last pair is no longer the plots' own light grey (C8C8C8 twice), on
// which it vanished, but a brown and a dark grey.
inline constexpr std::array<std::array<TColor, 2>, 11> OverlayColors{{
    {{RgbHexColor(0xFF0000), RgbHexColor(0x00FF00)}},
    {{RgbHexColor(0x0000CD), RgbHexColor(0x008B8B)}},
    {{RgbHexColor(0xFF00FF), RgbHexColor(0xFF1493)}},
    {{RgbHexColor(0x4B0082), RgbHexColor(0x87CEEB)}},
    {{RgbHexColor(0xFFA500), RgbHexColor(0x2995FA)}},
    {{RgbHexColor(0xBFFF00), RgbHexColor(0xAFA080)}},
    {{RgbHexColor(0xFFBF00), RgbHexColor(0x666600)}},
    {{RgbHexColor(0x3939C6), RgbHexColor(0x6A8CAA)}},
    {{RgbHexColor(0x90AB55), RgbHexColor(0x00FFFF)}},
    {{RgbHexColor(0x12FFC0), RgbHexColor(0xFF3322)}},
    {{RgbHexColor(0x8B4513), RgbHexColor(0x404040)}},
}};

// The update check asks UpdateUrlPrefix + ProductId; the download page adds "&type=d".
inline constexpr QLatin1StringView ProductId{"4f3b2c1e-8d7a-4e5b-9c6d-2a1b0c9d8e7f"};
inline constexpr QLatin1StringView UpdateUrlPrefix{"https://updates.example.com/ixo/?id="};

#include "dsp/Mset.h"
#include "dsp/Sweepdata.h"
