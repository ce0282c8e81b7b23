/*
 * Encodes raw pixel arrays into complete PNG and JPEG files held in memory. The PNG path first
 * packs the caller's samples into rows as the file stores them, then libpng compresses the rows
 * and hands its output to a callback that appends it to the returned vector. The JPEG path lets
 * libjpeg allocate and fill a buffer, which is copied into the result and freed. Both paths set
 * the header fields before the first row is written.
 */
#include "Tests/Graphics/TestImageFiles.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace
{
void AppendToVector(png_structp png, png_bytep data, png_size_t size)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void FlushNothing(png_structp)
{
}
} // namespace

std::vector<uint8_t> MakeTestPNG(int width, int height, const std::vector<uint8_t>& pixels, const TestPNGOptions& options)
{
    std::vector<uint8_t> out;
    // Samples per pixel, indexed by PNG colour type: 0 grey, 2 RGB, 3 palette index, 4 grey and
    // alpha, 6 RGBA. Entries 1 and 5 are numbers PNG does not define.
    const int channelsOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = channelsOfType[options.colorType];
    const int bytesPerSample = options.bitDepth == 16 ? 2 : 1;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
    {
        std::vector<uint8_t>& row = rows[y];
        const uint8_t* in = &pixels[static_cast<size_t>(y) * width * channels];
        if (options.bitDepth < 8)
        {
            // Rows are rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, so 2 bytes. They
            // start at zero because the samples are ORed in.
            row.assign((static_cast<size_t>(width) * options.bitDepth + 7) / 8, 0);
            for (int x = 0; x < width; ++x)
            {
                const int bit = x * options.bitDepth;
                // The leftmost pixel takes the highest bits. At 2 bits, x = 1 gives bit 2 and
                // shift 8 - 2 - 2 = 4, so it fills bits 5 and 4.
                const int shift = 8 - options.bitDepth - bit % 8;
                row[bit / 8] |= static_cast<uint8_t>((in[x] & ((1 << options.bitDepth) - 1)) << shift);
            }
            continue;
        }
        for (int i = 0; i < width * channels; ++i)
        {
            row.push_back(in[i]);
            if (bytesPerSample == 2)
                row.push_back(in[i]); // v * 257, big-endian
        }
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No jump point: the pictures are valid by construction, and a library error aborts the test
    // run instead of jumping over the vectors of this frame.
    png_set_write_fn(png, &out, AppendToVector, FlushNothing);
    png_set_IHDR(png, info, width, height, options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (options.colorType == PNG_COLOR_TYPE_PALETTE)
    {
        // Index i is (60 i, 255 - 60 i, 30 i).
        png_color palette[4];
        for (int i = 0; i < 4; ++i)
            palette[i] = {static_cast<png_byte>(60 * i), static_cast<png_byte>(255 - 60 * i),
                          static_cast<png_byte>(30 * i)};
        png_set_PLTE(png, info, palette, 4);
        if (options.transparentIndexZero)
        {
            // One entry covers index 0; palette entries beyond the end of tRNS count as opaque.
            png_byte alpha[1] = {0};
            png_set_tRNS(png, info, alpha, 1, nullptr);
        }
    }
    if (options.gamma > 0.0)
        png_set_gAMA(png, info, options.gamma);
    png_write_info(png, info);
    std::vector<png_bytep> rowPointers;
    for (std::vector<uint8_t>& row : rows)
        rowPointers.push_back(row.data());
    // For an interlaced file libpng runs the Adam7 passes itself, so whole rows are passed either
    // way.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> MakeTestJPEG(int width, int height, int components, const std::vector<uint8_t>& pixels)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed; address and size are
    // final after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives the file's components from in_color_space, so it follows the input fields and
    // precedes the quality and sampling changes, which it would overwrite.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // No chroma subsampling, so small coloured areas come back close to their colour.
    for (int i = 0; i < info.num_components; ++i)
    {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(info.next_scanline) * width * components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}
