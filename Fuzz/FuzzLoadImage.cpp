// Loads arbitrary bytes into a texture as a download or a script would, without compression and
// with dithered compression, into textures of every starting format with and without mip maps,
// then uploads the result through a device that reads every texel the upload claims (the
// batch-mode device otherwise). The image bytes are one heap block of
// exactly their size, so the sanitizers see any read past its end. Promises checked: loading
// always succeeds, and the texture then holds pixels of a size and format it can describe.
// Pictures of more than a million pixels that the loader would take are left out (kMaxPixels).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Fuzz/FuzzLoadImageInput.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ImageLoading.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/GfxDevice/TexelReading.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A few bytes can announce a picture of millions of pixels that the decoders then make from next
// to nothing: loading it is honest work, but one such input costs tens of seconds under the
// sanitizers and starves the rest. Pictures past this are left out, except those past the sizes
// the loader takes at all, which it refuses before doing anything.
const uint64_t kMaxPixels = uint64_t(1) << 20;

uint32_t ReadBigEndian16(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 8 | bytes[1];
}

uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    return ReadBigEndian16(bytes) << 16 | ReadBigEndian16(bytes + 2);
}

bool AnnouncesLargePicture(uint32_t width, uint32_t height)
{
    return uint64_t(width) * height > kMaxPixels && CheckImageDimensionsFit(width, height);
}

// Every JPEG frame header anywhere in the bytes (the decoder skips what lies between markers, so
// any of them may be the one it reads), and a PNG's header, which is its first chunk.
bool AnnouncesLargePicture(const uint8_t* data, size_t size)
{
    static const uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 24 && std::memcmp(data, kPNGSignature, 8) == 0 &&
        AnnouncesLargePicture(ReadBigEndian32(data + 16), ReadBigEndian32(data + 20)))
        return true;
    for (size_t at = 0; at + 9 <= size; ++at)
    {
        const uint8_t marker = data[at + 1];
        const bool frame = data[at] == 0xff && marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 &&
                           marker != 0xc8 && marker != 0xcc;
        if (frame && AnnouncesLargePicture(ReadBigEndian16(data + at + 7), ReadBigEndian16(data + at + 5)))
            return true;
    }
    return false;
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideGraphicsClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    static texelreading::TexelReadingDevice s_Device;
    SetGfxDevice(&s_Device);
    gGraphicsCaps.hasS3TCCompression = true;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const size_t imageBytes = size - 1;
    if (AnnouncesLargePicture(data + 1, imageBytes))
        return 0;
    std::unique_ptr<uint8_t[]> image(new uint8_t[imageBytes == 0 ? 1 : imageBytes]);
    if (imageBytes > 0)
        std::memcpy(image.get(), data + 1, imageBytes);

    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    Check(texture != nullptr);
    const int flags = (options & fuzzloadimage::kMipMaps) != 0 ? kTexture2DInitMipMap : 0;
    Check(texture->InitTexture(4, 4, fuzzloadimage::StartFormat(options), flags, 1));
    const int mode = (options & fuzzloadimage::kCompress) != 0 ? 2 : 0;
    Check(LoadImageIntoTexture(*texture, image.get(), imageBytes, mode));

    Check(texture->HasImageData());
    Check(texture->GetDataWidth() > 0 && texture->GetDataWidth() <= 10000);
    Check(texture->GetDataHeight() > 0 && texture->GetDataHeight() <= 10000);
    Check(IsValidTextureFormat(texture->GetTextureFormat()));
    // Every byte the fields describe lies inside the texture's data: read the last texel.
    texture->GetPixel(0, texture->GetDataWidth() - 1, texture->GetDataHeight() - 1);
    DeleteObject(texture);
    return 0;
}
