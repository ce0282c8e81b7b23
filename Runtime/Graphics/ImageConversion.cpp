#include "Runtime/Graphics/ImageConversion.h"

#include <png.h>

#include <csetjmp>
#include <string>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// zlib's fastest level: screenshots are encoded inside a frame.
const int kPNGCompressionLevel = 1;
// Most screenshots and encoded textures need more than this; it saves the first regrowths.
const size_t kInitialPNGBufferBytes = 4096;

// The PNG colour type an image of the format is written as: RGB for the formats without alpha
// the file can hold exactly, RGBA for every other.
int PNGColorTypeOf(TextureFormat format)
{
    return format == kTexFormatRGB24 || format == kTexFormatRGB565 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
}

// Whether libpng can take the image's rows as they are (ARGB32 only needs its alpha moved).
bool IsWrittenDirectly(TextureFormat format)
{
    return format == kTexFormatRGB24 || format == kTexFormatRGBA32 || format == kTexFormatARGB32;
}

void LogPNGError(const char* message)
{
    ErrorString(std::string("PNG encoding failed: ") + (message != nullptr ? message : ""));
}

// libpng cannot go on after an error: the handler jumps back into WritePNG. It keeps no object
// with a destructor alive across the jump.
void OnPNGError(png_structp png, png_const_charp message)
{
    LogPNGError(message);
    png_longjmp(png, 1);
}

void OnPNGWarning(png_structp, png_const_charp)
{
}

void AppendPNGBytes(png_structp png, png_bytep data, size_t length)
{
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool appended = true;
    try
    {
        out.insert(out.end(), data, data + length);
    }
    catch (...)
    {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory for the encoded bytes");
}

void FlushNothing(png_structp)
{
}

// ARGB32 pixels are stored alpha first; PNG wants alpha last.
void MoveAlphaLast(const uint8_t* argb, int width, uint8_t* rgba)
{
    for (int x = 0; x < width; ++x, argb += 4, rgba += 4)
    {
        rgba[0] = argb[1];
        rgba[1] = argb[2];
        rgba[2] = argb[3];
        rgba[3] = argb[0];
    }
}

// Every local here is plain data, so a jump back from the error handler skips no destructor.
// `rowBuffer` holds one RGBA row for formats that need reordering.
bool WritePNG(png_structp png, png_infop info, const ImageReference& image, int colorType, uint8_t* rowBuffer,
              std::vector<uint8_t>& out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, AppendPNGBytes, FlushNothing);
    png_set_compression_level(png, kPNGCompressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.GetWidth()), static_cast<png_uint_32>(image.GetHeight()),
                 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The last image row is the top of the picture.
    for (int y = image.GetHeight() - 1; y >= 0; --y)
    {
        const uint8_t* row = image.GetRowPtr(y);
        if (image.GetFormat() == kTexFormatARGB32)
        {
            MoveAlphaLast(row, image.GetWidth(), rowBuffer);
            row = rowBuffer;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}
} // namespace

bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.IsEmpty())
        return false;
    const int colorType = PNGColorTypeOf(image.GetFormat());
    // Other layouts go through the blitter into 8-bit RGB or RGBA first.
    if (!IsWrittenDirectly(image.GetFormat()))
    {
        if (image.GetRowBytes() < int64_t(image.GetWidth()) * GetBytesPerPixelOfImageFormat(image.GetFormat()))
        {
            ErrorString("Cannot encode an image whose rows overlap as PNG");
            return false;
        }
        Image converted;
        if (!converted.AllocateImage(image.GetWidth(), image.GetHeight(),
                                     colorType == PNG_COLOR_TYPE_RGB ? kTexFormatRGB24 : kTexFormatRGBA32))
        {
            ErrorString("Cannot encode an image as PNG: no memory for its converted pixels");
            return false;
        }
        converted.BlitImage(image, kImageBlitCopy);
        return ConvertImageToPNGBuffer(converted, out);
    }

    std::vector<uint8_t> rowBuffer;
    if (image.GetFormat() == kTexFormatARGB32)
        rowBuffer.resize(static_cast<size_t>(image.GetWidth()) * 4);
    out.reserve(kInitialPNGBufferBytes);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPNGError, OnPNGWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool written = info != nullptr && WritePNG(png, info, image, colorType, rowBuffer.data(), out);
    png_destroy_write_struct(&png, &info);
    if (!written)
        out.clear();
    return !out.empty();
}

bool ConvertImageToPNGFile(const ImageReference& image, const std::string& path)
{
    std::vector<uint8_t> bytes;
    return ConvertImageToPNGBuffer(image, bytes) && WriteBytesToFile(bytes.data(), bytes.size(), path);
}
