/*
 * Decodes with libpng's simplified API in two steps: the first reads the header, whose size and
 * format set the buffer, and the second fills it. The file variant loads all the bytes and passes
 * them to the memory one. On failure the output is left empty and the error text set.
 */
#include "Tests/TestSupport/PNGReader.h"

#include <png.h>

#include <fstream>
#include <iterator>

bool DecodePNG(const std::vector<uint8_t>& bytes, DecodedPNG& out, std::string& error)
{
    out = DecodedPNG();
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    {
        error = image.message;
        return false;
    }
    // The file's own layout, except that 16-bit samples are read as 8-bit ones.
    const bool sixteenBits = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    // Must precede the size computation below, which then counts one byte per sample: 10 x 5 RGB
    // pixels take 150 bytes.
    image.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_LINEAR);
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.channels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    out.bitsPerChannel = sixteenBits ? 16 : 8;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    {
        error = image.message;
        png_image_free(&image);
        out = DecodedPNG();
        return false;
    }
    return true;
}

bool ReadPNGFile(const std::string& path, DecodedPNG& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path;
        out = DecodedPNG();
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return DecodePNG(bytes, out, error);
}
