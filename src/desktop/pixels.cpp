// desktop/pixels.cpp: built-ins of the pixel functions family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kPixelRows[] = {
    // name                  min  max handler
    {L"PIXELCHECKSUM",     4,   7, BiNotImplemented},
    {L"PIXELGETCOLOR",     2,   3, BiNotImplemented},
    {L"PIXELSEARCH",       5,   8, BiNotImplemented},
};
std::span<const BuiltinRow> PixelBuiltins() { return kPixelRows; }
