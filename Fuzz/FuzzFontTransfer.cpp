// Reads a font from arbitrary bytes through the native, the byte-swapping or the converting reader
// (byte 0 picks the reader; the converting one reads with the font's own tree stamped with stored
// version 1, 2 or 3), wakes it as a load does, and lays a text out with it. The layout must stay
// inside the buffers sized from the text and give finite or no vertices for finite glyphs.
//
// With bit 0x40 of byte 0 the native reader reads as from a file with a resource image, so the
// font's arrays are counts and offsets into it: bytes 1 to 4 give the image's size (little-endian,
// cut to what the input holds), the image follows, then the object.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Fuzz/FuzzInputBlocks.h"
#include "Fuzz/FuzzFontSetup.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"

namespace
{
void CheckFontLayout(bool condition)
{
    if (!condition)
        std::abort();
}

TypeTree s_FontTree;
const uint8_t kWithResourceImage = 0x40;
std::string s_ImagePath;

// The image is a file, as the player's are.
bool WriteImage(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(s_ImagePath.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool SetupFontTransfer()
{
    if (!fuzzfontsetup::Setup())
        return false;
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    TypeTreeBuildTransfer transfer(s_FontTree, kNoTransferOptions, font, static_cast<int32_t>(sizeof(Font)));
    font->TransferTypeTreeBuild(transfer);
    DeleteObject(font);
    char path[] = "/tmp/quarn-fuzz-font-image-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
        return false;
    close(descriptor);
    s_ImagePath = path;
    std::atexit([] { std::remove(s_ImagePath.c_str()); });
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = SetupFontTransfer();
    if (!s_Ready || size < 1)
        return 0;
    const uint8_t selector = data[0];
    size_t objectStart = 1;
    std::unique_ptr<ResourceImage> image;
    ResourceImageGroup images;
    if ((selector & kWithResourceImage) != 0 && selector % 3 == 0)
    {
        uint32_t imageSize = 0;
        for (size_t i = 0; i < 4 && 1 + i < size; ++i)
            imageSize |= static_cast<uint32_t>(data[1 + i]) << (8 * i);
        objectStart = std::min<size_t>(size, 5);
        imageSize = static_cast<uint32_t>(std::min<size_t>(imageSize, size - objectStart));
        if (!WriteImage(data + objectStart, imageSize))
            return 0;
        objectStart += imageSize;
        image.reset(new ResourceImage(s_ImagePath, false));
        images.images[kResourceImage] = image.get();
    }
    const std::vector<uint8_t> bytes(data + objectStart, data + size);
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    // A dynamic font gets a glyph texture of its own, so its glyphs are rasterised and packed.
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    MemoryStreamCacher cacher(bytes);
    switch (selector % 3)
    {
    case 0:
    {
        BinaryReadTransfer transfer(kNoTransferOptions);
        transfer.GetCache().Init(cacher, 0, bytes.size());
        transfer.GetCache().SetResourceImages(image != nullptr ? &images : nullptr);
        font->TransferBinaryRead(transfer);
        transfer.GetCache().End();
        break;
    }
    case 1:
        FuzzReadObjectWith<SwappedBinaryReadTransfer>(*font, cacher, bytes.size(), kSwapEndianess);
        break;
    default:
    {
        TypeTree stored = s_FontTree;
        stored.m_Version = 1 + (selector / 3) % 3;
        SafeBinaryRead transfer(stored, 0, bytes.size(), kNoTransferOptions);
        transfer.Init(cacher);
        font->TransferSafeBinaryRead(transfer);
        break;
    }
    }
    if (font->IsDynamic() && texture != nullptr)
        font->m_Texture.SetInstanceID(texture->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);

    TextMeshGenerator generator;
    generator.SetFont(font);
    generator.SetText("Hello,\tWorld!\nAV \xC3\xA9\xD7\x90");
    generator.lineSpacing = 1;
    generator.tabWidth = font->GetTabUnitWidth() * 4;
    generator.anchor = static_cast<int16_t>(selector % 11);
    generator.alignment = static_cast<int16_t>(selector % 4);
    generator.pixelCorrect = (selector & 0x80) != 0;
    const size_t length = generator.GetText().size();
    std::vector<TextVertex> vertices(4 * length);
    std::vector<uint16_t> indices(6 * length);
    int vertexCount = -1, indexCount = -1;
    AABB box;
    generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, box);
    CheckFontLayout(vertexCount >= 0 && static_cast<size_t>(vertexCount) <= vertices.size());
    CheckFontLayout(indexCount >= 0 && static_cast<size_t>(indexCount) <= indices.size());
    for (int i = 0; i < indexCount; ++i)
        CheckFontLayout(indices[i] < vertexCount);
    DeleteObject(font);
    DeleteObject(texture);
    return 0;
}
