/* The table through which glyphlib.so hands out its resources. Plain C, shared by the library, its
 * picture generator and the program's loaders; the program reads it with dlsym and never calls code.
 *
 * A resource is found by kind and by its name, "#" followed by the id in decimal. Bitmaps are the
 * bytes of an uncompressed 24-bit BMP file; fuchsia (255,0,255) marks transparent pixels. The data
 * resource "#1024" is the splash picture, a PNG file. */
#ifndef IXO_GLYPHRESOURCE_H
#define IXO_GLYPHRESOURCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kind numbers as the resource compiler of the original platform numbered them. */
enum { GlyphKindBitmap = 2, GlyphKindData = 10 };

#define GLYPH_TABLE_SYMBOL "glyph_table"
#define GLYPH_TABLE_MAGIC 0x50594C47u /* "GLYP" read as little-endian */
#define GLYPH_TABLE_VERSION 1u

struct GlyphResource {
    uint32_t kind;
    uint32_t size;              /* bytes at data */
    const char *name;           /* "#" + id, NUL-terminated */
    const unsigned char *data;
};

struct GlyphTable {
    uint32_t magic;
    uint32_t version;
    uint32_t count;             /* entries at resources */
    const struct GlyphResource *resources;
};

#define GLYPH_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif
