/*
 * Lookup switches that turn Direct3D 9 codes into sizes and readable text. They share no state and
 * need no set-up; the only storage that outlives a call is the buffer for unlisted result codes.
 */
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"

#include <cstdio>

#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

// Compressed formats count their average per pixel: a DXT1 block stores 4 x 4 pixels in 8 bytes,
// which is 64 / 16 = 4 bits, and a DXT3 or DXT5 block takes 16 bytes, which is 8 bits. Depth
// formats count their stencil and unused bits too, so D24X8 is 32.
int GetD3D9FormatBits(uint32_t format)
{
    switch (format)
    {
    case kFmtUnknown:
    case kFmtNULL:
        return 0;
    case kFmtDXT1:
        return 4;
    case kFmtA8:
    case kFmtL8:
    case kFmtDXT3:
    case kFmtDXT5:
        return 8;
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
    case kFmtA4R4G4B4:
    case kFmtX4R4G4B4:
    case kFmtA8L8:
    case kFmtD16Lockable:
    case kFmtD15S1:
    case kFmtD16:
    case kFmtL16:
    case kFmtR16F:
    case kFmtDF16:
        return 16;
    // R8G8B8 is stored in four bytes by every driver that offers it.
    case kFmtR8G8B8:
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8:
    case kFmtA2B10G10R10:
    case kFmtA8B8G8R8:
    case kFmtA2R10G10B10:
    case kFmtD24S8:
    case kFmtD24X8:
    case kFmtD24X4S4:
    case kFmtR32F:
    case kFmtDF24:
    case kFmtINTZ:
    case kFmtRAWZ:
        return 32;
    case kFmtA16B16G16R16F:
        return 64;
    case kFmtA32B32G32R32F:
        return 128;
    // The message needs at most 19 characters, 8 hex digits and the terminator, so 64 bytes are
    // enough. Returning 32 lets the caller's size calculation go on after the report.
    default:
        char message[64];
        snprintf(message, sizeof(message), "Unknown D3D format %x", format);
        ErrorString(message);
        return 32;
    }
}

// Unlike the size lookup, an unlisted format is no error here, so colour formats and depth formats
// without stencil can be passed without a log line.
int GetD3D9StencilBits(uint32_t format)
{
    switch (format)
    {
    case kFmtD15S1:
        return 1;
    case kFmtD24S8:
        return 8;
    case kFmtD24X4S4:
        return 4;
    default:
        return 0;
    }
}

// Listed codes return string literals, which stay valid for the whole run and must not be freed.
// Some listed codes are successes, such as kOkNoAutoGen, so getting a text does not mean that the
// call failed.
const char* GetD3D9ErrorString(Result result)
{
    switch (result)
    {
    case kOkNoAutoGen:
        return "no mipmap autogen";
    case kErrWrongTextureFormat:
        return "wrong texture format";
    case kErrUnsupportedColorOperation:
        return "unsupported color op";
    case kErrUnsupportedColorArg:
        return "unsupported color arg";
    case kErrUnsupportedAlphaOperation:
        return "unsupported alpha op";
    case kErrUnsupportedAlphaArg:
        return "unsupported alpha arg";
    case kErrTooManyOperations:
        return "too many texture operations";
    case kErrConflictingTextureFilter:
        return "conflicting texture filters";
    case kErrUnsupportedFactorValue:
        return "unsupported factor value";
    case kErrConflictingRenderState:
        return "conflicting render states";
    case kErrUnsupportedTextureFilter:
        return "unsupported texture filter";
    case kErrConflictingTexturePalette:
        return "conflicting texture palettes";
    case kErrDriverInternalError:
        return "internal driver error";
    case kErrNotFound:
        return "requested item not found";
    case kErrMoreData:
        return "more data than fits into buffer";
    case kErrDeviceLost:
        return "device lost";
    case kErrDeviceNotReset:
        return "device not reset";
    case kErrNotAvailable:
        return "queried technique not available";
    case kErrOutOfVideoMemory:
        return "out of VRAM";
    case kErrInvalidDevice:
        return "invalid device";
    case kErrInvalidCall:
        return "invalid call";
    case kErrDriverInvalidCall:
        return "driver invalid call";
    case kErrWasStillDrawing:
        return "was still drawing";
    case kOk:
        return "S_OK";
    case kErrFail:
        return "E_FAIL";
    case kErrInvalidArg:
        return "E_INVALIDARG";
    case kErrOutOfMemory:
        return "out of memory";
    default:
        // Static, because the pointer is returned to the caller. Two unlisted codes formatted in
        // one print statement would therefore both show the same text.
        static char s_Unknown[64];
        // The cast hands %X an unsigned 32-bit value, so a failure code with its top bit set, such
        // as 0x80004002, prints as those eight digits.
        snprintf(s_Unknown, sizeof(s_Unknown), "unknown error, code 0x%X", static_cast<uint32_t>(result));
        return s_Unknown;
    }
}
