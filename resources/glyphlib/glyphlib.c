/* glyphlib holds only data: the resource table generated at build time, plus this entry point,
 * which the program never calls. */
#include "resources/glyphlib/GlyphResource.h"

GLYPH_EXPORT int _Init(void);

int _Init(void)
{
    return 0;
}
