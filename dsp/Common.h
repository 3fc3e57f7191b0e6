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

// The two trace colours of the n-th memory overlay: mid tones that read on the dark and the light theme.
inline constexpr std::array<std::array<TColor, 2>, 11> OverlayColors{{
    {{0x003539E5, 0x006179FF}}, // red
    {{0x00008CFB, 0x004DB7FF}}, // orange
    {{0x00009AC4, 0x0020B8E0}}, // gold
    {{0x0042B37C, 0x006AD6A5}}, // lime
    {{0x004F9E2E, 0x007AC95C}}, // green
    {{0x009AA300, 0x00C4D04D}}, // teal
    {{0x00E59B03, 0x00F7C34F}}, // sky blue
    {{0x00E0623F, 0x00F0937C}}, // blue
    {{0x00D9448E, 0x00EB7FB4}}, // violet
    {{0x00A83AD6, 0x00CB7CEE}}, // magenta
    {{0x004B67A0, 0x00708EC9}}, // brown
}};

// The update check asks UpdateUrlPrefix + ProductId; the download page adds "&type=d".
inline constexpr QLatin1StringView ProductId{"4f3b2c1e-8d7a-4e5b-9c6d-2a1b0c9d8e7f"};
inline constexpr QLatin1StringView UpdateUrlPrefix{"https://updates.example.com/ixo/?id="};

#include "dsp/Mset.h"
#include "dsp/Sweepdata.h"
