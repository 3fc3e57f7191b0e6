// The program's two visual styles, applied to the whole application: "Black" (dark) and "Light Gray".
// GUI thread only.
#pragma once

#include <QPalette>

enum class VisualStyle { Black, LightGray };

QPalette StylePalette(VisualStyle style);

// Puts the application on the program's widget style (Fusion, TControlStyle) with the style's
// palette; later windows follow it too.
void SelectVisualStyle(VisualStyle style);
