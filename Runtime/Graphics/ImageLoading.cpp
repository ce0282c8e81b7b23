/*
 * Turns the bytes of a JPEG or PNG file into a texture's pixels, and into DXT blocks when
 * compression is asked for and the device supports it. LoadImageIntoTexture tries the JPEG
 * decoder, then the PNG one, and draws a small built-in picture if both fail. A decoder first fits
 * the texture to the picture, then writes rows either straight into level 0 or into a temporary
 * RGBA32 buffer. That buffer belongs to the caller even when the decoder fails;
 * LoadImageIntoTexture compresses it into the texture, frees it and uploads the result.
 */
#include "Runtime/Graphics/ImageLoading.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

// Both decoders leave their function through the libraries' error jumps. Everything that lives
// across such a jump is plain data (library structures, raw pointers freed by hand), so a jump
// skips no destructor.

namespace
{
const char* const kImageNotDecoded =
    "LoadImage: the data is not a JPEG or PNG picture this player can read; the texture shows the placeholder";

// Red question mark on white, bottom row first.
const uint8_t kFallbackPicture[8][8] = {
    {0, 0, 0, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

// Bytes of the RGBA32 buffer a compressing decoder fills: the whole chain when the texture has
// mip maps. -1 when the sizes do not fit.
int64_t CompressionBufferBytes(const Texture2D& texture, int width, int height)
{
    if (!CheckImageDimensionsFit(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
        return -1;
    // With mip maps an 8x4 picture needs 128 + 32 + 8 + 4 = 172 bytes, for levels 8x4, 4x2, 2x1
    // and 1x1. GenerateMipMaps later fills the same layout, so the two must agree on how sides
    // shrink.
    int64_t total = 0;
    const int levels = texture.HasMipMap() ? CalculateMipMapCount3D(width, height, 1) : 1;
    for (int level = 0; level < levels; ++level)
    {
        const int64_t w = width >> level > 0 ? width >> level : 1;
        const int64_t h = height >> level > 0 ? height >> level : 1;
        total += w * h * 4;
        if (total > INT32_MAX)
            return -1;
    }
    return total;
}

// Re-initialises the texture for the picture unless it already fits; false when it cannot take it.
bool PrepareTexture(Texture2D& texture, int width, int height, int format)
{
    // CPU pixels are part of the test because the uncompressed path decodes directly into them.
    if (texture.GetDataWidth() == width && texture.GetDataHeight() == height && texture.GetTextureFormat() == format &&
        texture.HasImageData())
        return true;
    // The texture keeps its own choice of mip maps; only size and format follow the picture.
    return texture.InitTexture(width, height, format, texture.HasMipMap() ? kTexture2DInitMipMap : 0, 1);
}

// Where the decoded rows go: row 0 is the bottom of the picture. Null when there is nowhere.
uint8_t* PrepareDestination(Texture2D& texture, int width, int height, bool compress, uint8_t*& outBuffer,
                            int& rowBytes)
{
    if (compress)
    {
        const int64_t bytes = CompressionBufferBytes(texture, width, height);
        if (bytes < 0)
            return nullptr;
        // The pointer goes into the caller's variable at once, so it outlives an error jump out of
        // the decoder and can still be freed. A failed allocation gives null, which the decoders
        // treat as a refusal.
        outBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
        rowBytes = width * 4;
        return outBuffer;
    }
    ImageReference view;
    if (!texture.GetImageView(view, 0, 0))
        return nullptr;
    // The row size is taken from the view, not computed from the width, so the decoders step
    // through level 0 by the texture's own layout.
    rowBytes = view.GetRowBytes();
    return view.GetImageData();
}

// ---- JPEG ----

struct JPEGErrorManager
{
    // Has to stay the first member: the library only knows this part, and JPEGExitWithJump casts
    // its address back to the whole structure to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

struct JPEGMemorySource
{
    // First member for the same reason: JPEGFillInputBuffer casts info->src back to
    // JPEGMemorySource.
    jpeg_source_mgr manager;
    // An end-of-image marker, served when the data runs out so a truncated file decodes as far as
    // it goes.
    JOCTET endOfImage[2];
};

// The library's own messages ("Not a JPEG file", "Premature end of JPEG file") would go to
// stderr for every PNG and every cut file; a failed decode falls through to the next decoder and
// the caller says, once, when nothing could read the data.
void JPEGExitWithJump(j_common_ptr info)
{
    longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

// Serves as both init_source and term_source: the data is in memory from the start, so there is
// nothing to open or close.
void JPEGSourceNothing(j_decompress_ptr)
{
}

void JPEGEmitNothing(j_common_ptr, int)
{
}

void JPEGOutputNothing(j_common_ptr)
{
}

// The whole file is handed over at the start, so the library gets here only when the data has run
// out. Each call serves the two marker bytes again, and TRUE tells the library to carry on instead
// of suspending.
boolean JPEGFillInputBuffer(j_decompress_ptr info)
{
    JPEGMemorySource* source = reinterpret_cast<JPEGMemorySource*>(info->src);
    info->err->msg_code = JWRN_JPEG_EOF;
    (*info->err->emit_message)(reinterpret_cast<j_common_ptr>(info), -1);
    source->manager.next_input_byte = source->endOfImage;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}

// A skip may run past the end of the data. With 10 bytes left and 15 to skip, 5 remain after the
// real data; two refills of 2 bytes bring that to 1, and the third refill covers it with one byte
// to spare.
void JPEGSkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (count > static_cast<long>(source->bytes_in_buffer))
    {
        count -= static_cast<long>(source->bytes_in_buffer);
        JPEGFillInputBuffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

// Call after jpeg_create_decompress, which sets up the memory manager used here. The permanent
// pool lives until jpeg_destroy_decompress, so no exit path frees the source by hand. The data is
// not copied and must stay valid throughout the decode.
void InstallJPEGMemorySource(j_decompress_ptr info, const uint8_t* data, size_t size)
{
    JPEGMemorySource* source = static_cast<JPEGMemorySource*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JPEGMemorySource)));
    source->endOfImage[0] = 0xFF;
    source->endOfImage[1] = JPEG_EOI;
    source->manager.init_source = JPEGSourceNothing;
    source->manager.fill_input_buffer = JPEGFillInputBuffer;
    source->manager.skip_input_data = JPEGSkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = JPEGSourceNothing;
    source->manager.next_input_byte = data;
    source->manager.bytes_in_buffer = size;
    info->src = &source->manager;
}

// ---- PNG ----

struct PNGReadCursor
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

void PNGReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    PNGReadCursor* cursor = static_cast<PNGReadCursor*>(png_get_io_ptr(png));
    // Cannot wrap below zero: position starts at 0 and advances only by counts that passed the
    // check below.
    const size_t left = cursor->size - cursor->position;
    // A short file fails instead of handing the library bytes nobody wrote.
    if (count > left)
        png_error(png, "Read past the end of the PNG data");
    std::memcpy(out, cursor->data + cursor->position, count);
    cursor->position += count;
}

void PNGIgnoreWarning(png_structp, png_const_charp)
{
}

// The default handler prints the library's text to stderr before it jumps.
[[noreturn]] void PNGErrorJump(png_structp png, png_const_charp)
{
    // Lands in the setjmp branch of DecodePNGIntoTexture, which does the cleanup.
    png_longjmp(png, 1);
}
} // namespace

// Tests a size against a fixed budget of 16 bytes per pixel, whatever the format, so that byte
// counts fit a signed 32-bit integer. 8192x16383 passes; 8192x16384 needs exactly 2^31 bytes and
// is refused. A zero side passes.
bool CheckImageDimensionsFit(uint32_t width, uint32_t height)
{
    // Rounding a side up to whole 4-texel blocks adds 3, which must not wrap: 0xFFFFFFFE + 3
    // becomes 1 and is refused.
    if (width + 3u < width || height + 3u < height)
        return false;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // Keeps the multiplication by 16 below within 64 bits.
    if (pixels > UINT32_MAX)
        return false;
    return pixels * 16u <= static_cast<uint64_t>(INT32_MAX);
}

// Builds the chain in place: level 0 is the input, and each smaller level is written directly
// behind the one it is filtered from. The buffer must already have room for the whole chain, with
// tightly packed rows and slices.
void GenerateMipMaps(uint8_t* data, int width, int height, int depth, int bytesPerPixel, int format)
{
    const int levels = CalculateMipMapCount3D(width, height, depth);
    if (levels < 2 || data == nullptr)
        return;
    int w = width, h = height, d = depth;
    uint8_t* previous = data;
    for (int level = 1; level < levels; ++level)
    {
        const int nw = w / 2 > 0 ? w / 2 : 1;
        const int nh = h / 2 > 0 ? h / 2 : 1;
        const int nd = d / 2 > 0 ? d / 2 : 1;
        uint8_t* current = previous + static_cast<size_t>(w) * h * d * bytesPerPixel;
        for (int slice = 0; slice < nd; ++slice)
        {
            // Depth shrinks by picking slices, not by blending them: 5 slices become 2, taken from
            // source slices 0 and 2.
            const int sourceSlice = slice * 2 < d ? slice * 2 : d - 1;
            ImageReference source(w, h, w * bytesPerPixel, static_cast<TextureFormat>(format),
                                  previous + static_cast<size_t>(sourceSlice) * w * h * bytesPerPixel);
            ImageReference destination(nw, nh, nw * bytesPerPixel, static_cast<TextureFormat>(format),
                                       current + static_cast<size_t>(slice) * nw * nh * bytesPerPixel);
            destination.BlitImage(source, kImageBlitFiltered);
        }
        previous = current;
        w = nw;
        h = nh;
        d = nd;
    }
}

// On success outBuffer holds the RGBA32 picture if compress is set and is null otherwise. It may
// also be set on failure, so the caller frees it either way.
bool DecodeJPEGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t*& outBuffer)
{
    outBuffer = nullptr;
    if (data == nullptr)
        return false;
    jpeg_decompress_struct info;
    JPEGErrorManager error;
    // Fills in the default handlers, so the replacements have to be assigned after it. The error
    // manager must be in place before jpeg_create_decompress, which can already report errors.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JPEGExitWithJump;
    error.manager.emit_message = JPEGEmitNothing;
    error.manager.output_message = JPEGOutputNothing;
    // Library errors from here on return to this branch. Destroying the decompressor releases its
    // pools, and with them the memory source and the scanline row.
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    InstallJPEGMemorySource(&info, data, size);
    jpeg_read_header(&info, TRUE);
    // The output size and component count read below are valid only after this call.
    jpeg_start_decompress(&info);

    const uint64_t stride = static_cast<uint64_t>(info.output_width) * static_cast<uint64_t>(info.output_components);
    const int components = info.output_components;
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    // JPEG carries no alpha, so the formats without a full alpha channel are enough.
    const int format = compress ? kTexFormatDXT1 : kTexFormatRGB24;
    int rowBytes = 0;
    uint8_t* destination = nullptr;
    // Checked before the texture is touched: CMYK and other layouts are refused.
    bool usable = stride <= INT32_MAX && (components == 3 || components == 1) && info.output_width <= INT32_MAX &&
                  info.output_height <= INT32_MAX;
    // A picture the texture cannot take (too large, no memory) fails here, before any row is
    // written into whatever buffer the texture had.
    if (usable)
        usable = PrepareTexture(texture, width, height, format);
    // If either step refuses, destination is still null, and the one test below covers both.
    if (usable)
        destination = PrepareDestination(texture, width, height, compress, outBuffer, rowBytes);
    if (destination == nullptr)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // A single row from the image pool, which the library frees on finish, on destroy and so also
    // after an error.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(stride), 1);
    const int pixelBytes = compress ? 4 : 3;
    while (info.output_scanline < info.output_height)
    {
        const int line = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        uint8_t* out = destination + static_cast<size_t>(height - 1 - line) * rowBytes;
        const JSAMPLE* in = row[0];
        for (int x = 0; x < width; ++x, out += pixelBytes)
        {
            if (components == 3)
            {
                out[0] = in[x * 3];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3 + 2];
            }
            else
            {
                // A grey picture has one sample per pixel, repeated in all three channels.
                out[0] = out[1] = out[2] = in[x];
            }
            if (compress)
                out[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodePNGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t*& outBuffer)
{
    outBuffer = nullptr;
    // The signature is only peeked at; the cursor below starts at 0, so the library reads those 8
    // bytes again itself.
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorJump, PNGIgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Lives on this stack frame; the library keeps just its address, so all reading must finish
    // before the function returns.
    PNGReadCursor cursor = {data, size, 0};
    // Set after the jump point, read after a jump: volatile keeps its value there.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)))
    {
        // Still null if the error came before the row table was allocated, and png_free ignores
        // null.
        png_free(png, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &cursor, PNGReadFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

    // The transformations from here on bring every PNG layout to four 8-bit channels: 16-bit
    // samples are cut to 8, packed pixels and palettes are expanded, grey becomes RGB, and a
    // missing alpha is filled in.
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // A tRNS chunk becomes a real alpha channel, so such a file must not get the filler below as
    // well.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // ARGB32 stores alpha first, while the compression buffer is RGBA. The filler's position below
    // follows the same rule.
    if (!compress)
        png_set_swap_alpha(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_filler(png, 0xFF, compress ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    // Only files that state a gamma are corrected, for a display exponent of 2.0. A file gamma of
    // 0.5 gives a product of 1, which leaves the samples as they are.
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    // Has to be requested before png_read_update_info. The count is 7 for an interlaced file and 1
    // otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // DXT5 rather than the JPEG path's DXT1, because a PNG may carry graded alpha.
    const int format = compress ? kTexFormatDXT5 : kTexFormatARGB32;
    int rowBytes = 0;
    uint8_t* destination = nullptr;
    // The row size already reflects the transformations, so this confirms four bytes per pixel:
    // 400 for a width of 100.
    bool usable = width <= INT32_MAX && height <= INT32_MAX && png_get_rowbytes(png, info) == width * 4u;
    if (usable)
        usable = PrepareTexture(texture, static_cast<int>(width), static_cast<int>(height), format);
    if (usable)
        destination = PrepareDestination(texture, static_cast<int>(width), static_cast<int>(height), compress,
                                         outBuffer, rowBytes);
    // Jumps to the cleanup branch above instead of repeating it here.
    if (destination == nullptr)
        png_error(png, "The texture cannot take the picture");

    rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * height));
    // The table itself turns the picture over: the file's first row points at the last row in
    // memory.
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = destination + static_cast<size_t>(height - 1 - i) * rowBytes;
    // Each pass of an interlaced file adds pixels to rows that earlier passes began, so every pass
    // needs the same full table.
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, height);
    // Reads the chunks after the pixels. An error there still fails the decode, although the
    // pixels have been written by then.
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Returns true for the placeholder too, so the result does not tell a caller whether the picture
// could be read.
bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, int compression)
{
    // Without device support the request is dropped here, before decoding, so the decoders choose
    // RGB24 or ARGB32 and make no buffer.
    if (!gGraphicsCaps.hasS3TCCompression)
        compression = kImageLoadNoCompression;
    const bool compress = compression != kImageLoadNoCompression;
    uint8_t* buffer = nullptr;
    bool decoded = DecodeJPEGIntoTexture(texture, data, size, compress, buffer);
    if (!decoded)
    {
        // A JPEG that broke off midway may have left its buffer here, and the PNG decoder sets the
        // pointer to null on entry, which would lose it.
        delete[] buffer;
        buffer = nullptr;
        decoded = DecodePNGIntoTexture(texture, data, size, compress, buffer);
    }
    if (!decoded)
    {
        delete[] buffer;
        buffer = nullptr;
        // No bytes is how a caller asks for the placeholder (a download not yet done): said only
        // for data that was there and could not be read.
        if (size > 0)
            ErrorStringObject(kImageNotDecoded, texture.GetInstanceID());
        // The placeholder replaces whatever size, format and mip maps the texture had.
        if (texture.InitTexture(8, 8, kTexFormatRGB24, 0, 1))
        {
            uint8_t* pixels = texture.GetRawImageData(0);
            for (int y = 0; y < 8; ++y)
            {
                for (int x = 0; x < 8; ++x, pixels += 3)
                {
                    const bool red = kFallbackPicture[y][x] != 0;
                    // Red is full in both colours; white and red differ only in the other two
                    // channels.
                    pixels[0] = 255;
                    pixels[1] = red ? 0 : 255;
                    pixels[2] = red ? 0 : 255;
                }
            }
        }
    }

    // Read back from the texture, since the placeholder may have changed all three. Its RGB24
    // format and the null buffer then keep it out of the compression step.
    const int format = texture.GetTextureFormat();
    const int width = texture.GetDataWidth();
    const int height = texture.GetDataHeight();
    if (IsDXTFormat(format) && buffer != nullptr && texture.HasImageData())
    {
        const bool dxt5 = format == kTexFormatDXT5;
        // The dithered request is the high-quality one: the encoder's own dithering does nothing.
        const bool highQuality = compression == kImageLoadCompressDithered;
        uint8_t* destination = texture.GetRawImageData(0);
        CompressDXT(width, height, buffer, destination, dxt5, highQuality);
        if (texture.HasMipMap())
        {
            // The smaller levels are filtered from the uncompressed pixels and then compressed one
            // by one, so compression losses do not build up from level to level. The buffer has
            // room because CompressionBufferBytes counted the chain under the same HasMipMap
            // condition.
            GenerateMipMaps(buffer, width, height, 1, 4, kTexFormatRGBA32);
            for (int level = 1; level < texture.CountMipmaps(); ++level)
            {
                // The two offsets count the bytes of the levels before this one, each in its own
                // format. For an 8x8 picture in DXT5, level 1 starts at byte 256 of the buffer and
                // byte 64 of the texture; level 2 starts at 320 and 80.
                CompressDXT(width >> level > 0 ? width >> level : 1, height >> level > 0 ? height >> level : 1,
                            buffer + CalculateImageMipMapSize(width, height, kTexFormatRGBA32, level),
                            destination + CalculateImageMipMapSize(width, height, format, level), dxt5, highQuality);
            }
        }
    }
    delete[] buffer;
    if (!texture.HasImageData())
        return true;
    // Compressed mip levels were filled above and are uploaded as they stand. The uncompressed
    // path wrote level 0 alone, which leaves the smaller levels to UpdateImageData.
    if (IsDXTFormat(format))
        texture.UpdateImageDataDontTouchMipmap();
    else
        texture.UpdateImageData();
    return true;
}
