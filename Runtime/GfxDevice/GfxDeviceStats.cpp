/*
 * Converts vertex counts to primitive counts; leftover vertices add nothing, and unlisted types
 * give 0.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

int CountImmediatePrimitives(GfxPrimitiveType type, int vertices)
{
    switch (type)
    {
        case kPrimitiveTriangles:
            return vertices / 3;
        case kPrimitiveTriangleStrip:
            return vertices >= 3 ? vertices - 2 : 0;
        case kPrimitiveQuads:
            // Dividing first drops a partial quad: 10 vertices give 4 triangles.
            return vertices / 4 * 2;
        case kPrimitiveLines:
            return vertices / 2;
    }
    return 0;
}
