/*
 * Keeps the painted weights of a terrain's texture layers and blends the layers into one base map
 * that shows the whole terrain. Weights live in alphamaps, four layers to a texture in the order
 * red, green, blue, alpha, so layer n is channel n % 4 of alphamap n / 4. Changing the layers or a
 * resolution rebuilds the base map at once, while writing weights or waking the asset marks it
 * dirty for a later rebuild. A rebuild reads the weights into one byte array, sets up a
 * fixed-point walk over each layer's texture and sums the weighted texels. The same fill also
 * serves the loading thread, which works on a pending texture that the upload step later publishes
 * in place of the current one.
 */
#include "Runtime/Terrain/SplatDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const int kSplatMinResolution = 16;
const int kSplatMaxResolution = 2048;

int SplatOwnerID(const TerrainData* owner)
{
    return owner != nullptr ? owner->GetInstanceID() : 0;
}

uint8_t SplatColorToByte(float c)
{
    // NaN and infinities become 0 first, because converting them to an integer is undefined.
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    const float clamped = std::isfinite(c) ? std::min(std::max(c, 0.0f), 1.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(clamped * 255.0f + 0.5f));
}

// Fills every texel of mip 0 with one colour, then rebuilds the mips and uploads.
void FillSplatAlphamap(Texture2D& texture, const ColorRGBAf& color)
{
    uint8_t* texels = texture.GetRawImageData(0);
    if (texels == nullptr)
    {
        ErrorString("Unable to retrieve image reference");
        return;
    }
    // ARGB32 texels: bytes a, r, g, b.
    const uint8_t texel[4] = {SplatColorToByte(color.a), SplatColorToByte(color.r), SplatColorToByte(color.g),
                              SplatColorToByte(color.b)};
    // Counted from the texture's own size, so the texture must already be resized when this is
    // called.
    const size_t count = static_cast<size_t>(texture.GetDataWidth()) * texture.GetDataHeight();
    for (size_t i = 0; i < count; ++i)
        std::memcpy(texels + i * 4, texel, 4);
    texture.UpdateImageData();
}

// One layer's 16.16 walk over the chosen mip of its texture.
struct SplatSampler
{
    // The defaults describe a single texel: with zero steps and masks, u, v and row stay 0, which
    // is what FillBasemap relies on for a layer it replaces by white.
    std::vector<uint32_t> texels; // RGBA32 as read little-endian: red in the low byte
    uint32_t width = 1;
    // Width × 65536 − 1, and maskV likewise from the height. A masked position cannot exceed its
    // mask, so its integer part stays below the texture's side: 256 texels give 0x00FFFFFF, so at
    // most 255.
    uint32_t maskU = 0;
    uint32_t maskV = 0;
    uint32_t stepU = 0;
    uint32_t stepV = 0;
    // Where u begins, before the half step, on each base map row; v has no such field because it
    // runs on from row to row.
    uint32_t startU = 0;
    uint32_t u = 0;
    uint32_t v = 0;
    uint32_t row = 0;
};

// A float to a 16.16 figure; false when it is not finite or too large to walk with, so the layer
// counts as missing instead of converting out of range.
bool SplatFixedPoint(double value, int64_t& out)
{
    if (!std::isfinite(value) || std::fabs(value) > 4.0e12)
        return false;
    // The cast drops the fraction towards zero.
    out = static_cast<int64_t>(value);
    return true;
}

// Prepares the walk of a layer; false when the layer must count as missing.
bool PrepareSplatSampler(const SplatPrototype& prototype, Texture2D* texture, const Vector3f& size, int resolution,
                         int ownerID, SplatSampler& sampler)
{
    if (texture == nullptr)
        return false;
    // How often the texture repeats across the terrain: 1000 units with tiles of 10 make 100. A
    // zero tile size gives infinity or NaN and a negative one a negative count, and the test below
    // turns both away.
    const double tilesX = size.x / prototype.tileSize.x;
    const double tilesZ = size.z / prototype.tileSize.y;
    if (!std::isfinite(tilesX) || !std::isfinite(tilesZ) || tilesX <= 0.0 || tilesZ <= 0.0 ||
        !std::isfinite(prototype.tileOffset.x) || !std::isfinite(prototype.tileOffset.y))
        return false;
    const int64_t w0 = texture->GetDataWidth();
    const int64_t h0 = texture->GetDataHeight();
    if (w0 <= 0 || h0 <= 0)
        return false;
    // Base map texels covered by one tile along each axis: a resolution of 1024 over 100 tiles
    // gives 10.24, cut to 10. Tiles smaller than a texel would give 0, so the lower bound of 1
    // below also prevents a division by zero.
    int64_t px = 0;
    int64_t pz = 0;
    if (!SplatFixedPoint(resolution / tilesX, px) || !SplatFixedPoint(resolution / tilesZ, pz))
        return false;
    // Beyond 2^31 texels per tile no texture has a mip to pick; the bound keeps the product in range.
    px = std::min<int64_t>(std::max<int64_t>(px, 1), int64_t(1) << 31);
    pz = std::min<int64_t>(std::max<int64_t>(pz, 1), int64_t(1) << 31);
    const int64_t ratio = (w0 * h0) / (px * pz);
    // A texture smaller than a tile's share of the base map has no mip to pick.
    if (ratio <= 0)
        return false;
    // The ratio compares areas and each mip has a quarter of the area of the one before, hence
    // half the base-2 logarithm. A 256 × 256 texture with 10 × 10 texels per tile has the ratio
    // 65536 / 100 = 655, whose logarithm is about 9.36, so mip 4 with 16 × 16 texels is read.
    int mip = static_cast<int>(std::log(static_cast<double>(ratio)) / std::log(2.0) * 0.5);
    mip = std::min(std::max(mip, 0), std::max(texture->CountMipmaps() - 1, 0));
    const int minimum = std::max(GetMinimumTextureSizeForFormat(texture->GetTextureFormat()), 1);
    // Small mips are not taken below the format's minimum side, which is held to at least 1, so
    // neither side can become 0.
    const int64_t w = std::max<int64_t>(w0 >> mip, minimum);
    const int64_t h = std::max<int64_t>(h0 >> mip, minimum);
    // Keeps w × 65536 and h × 65536 below 2^31, so that the masks fit their 32-bit fields.
    if (w > 32767 || h > 32767)
        return false;

    sampler.texels.assign(static_cast<size_t>(w * h), 0u);
    if (!texture->ExtractLevelRGBA32(mip, reinterpret_cast<uint8_t*>(sampler.texels.data()),
                                     sampler.texels.size() * 4))
    {
        // The layer still counts as present after a failed read: it is blended as black, whereas a
        // layer this function refuses is replaced by white.
        std::fill(sampler.texels.begin(), sampler.texels.end(), 0u);
        ErrorStringObject("Failed to get pixels of splat texture", ownerID);
    }
    sampler.width = static_cast<uint32_t>(w);
    sampler.maskU = static_cast<uint32_t>(w * 65536 - 1);
    sampler.maskV = static_cast<uint32_t>(h * 65536 - 1);
    int64_t stepU = 0;
    int64_t stepV = 0;
    int64_t startU = 0;
    int64_t startV = 0;
    // The offset as a fraction of a tile, since the terrain size cancels out: an offset of 5 with
    // tiles of 10 is 0.5, which moves the start by 8 texels in a mip 16 wide.
    const double offU = tilesX * prototype.tileOffset.x / size.x;
    const double offV = tilesZ * prototype.tileOffset.y / size.z;
    // A step is the number of mip texels per base map texel: 16 texels × 100 tiles / 1024 =
    // 1.5625, stored as 102400. startV takes the negated offset and is subtracted again below, so
    // the offset moves both axes in the same direction.
    if (!SplatFixedPoint(static_cast<double>(static_cast<float>(w * tilesX / resolution)) * 65536.0, stepU) ||
        !SplatFixedPoint(static_cast<double>(static_cast<float>(h * tilesZ / resolution)) * 65536.0, stepV) ||
        !SplatFixedPoint(w * offU * 65536.0, startU) || !SplatFixedPoint(-h * offV * 65536.0, startV))
        return false;
    // The walk wraps by its masks; two's-complement wrap-around of the sums is intended.
    sampler.stepU = static_cast<uint32_t>(stepU);
    sampler.stepV = static_cast<uint32_t>(stepV);
    sampler.startU = static_cast<uint32_t>(startU);
    // Starting half a step in samples the middle of the first base map texel. This is set once for
    // the whole fill, while FillBasemap sets u again for each row.
    sampler.v = static_cast<uint32_t>(stepV / 2 - startV) & sampler.maskV;
    return true;
}
} // namespace

SplatDatabase::~SplatDatabase()
{
    // Instance IDs are kept instead of pointers because SetSplatPrototypes can delete an alphamap
    // without taking it off this list; an ID that no longer finds an object is skipped.
    for (int32_t id : m_MadeAlphamaps)
    {
        if (Object* alphamap = FindObjectByInstanceID(id))
            DeleteObject(alphamap);
    }
    // The base map goes with m_BaseMap, when it still exists.
}

// The index is not checked, so the caller keeps it below GetAlphamapCount. The result can be null
// when the reference finds no texture.
Texture2D* SplatDatabase::GetAlphamapTexture(int index)
{
    return m_AlphaTextures[static_cast<size_t>(index)];
}

// Makes an alphamap at the current resolution and records it for the destructor. With
// firstLayerWeighted its red channel is full, so a new terrain shows layer 0 everywhere; the other
// alphamaps start with no weight. The caller stores the result in m_AlphaTextures and must expect
// null.
Texture2D* SplatDatabase::AllocateAlphamap(bool firstLayerWeighted)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID));
    if (texture == nullptr)
        return nullptr;
    texture->ResetToDefaults();
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    texture->Resize(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true);
    texture->SetWrapMode(kTexWrapClamp);
    FillSplatAlphamap(*texture, firstLayerWeighted ? ColorRGBAf(1, 0, 0, 0) : ColorRGBAf(0, 0, 0, 0));
    texture->SetName(FormatString("SplatAlpha %d", GetAlphamapCount()).c_str());
    m_MadeAlphamaps.push_back(texture->GetInstanceID());
    return texture;
}

void SplatDatabase::ClampResolutions()
{
    // Stored resolutions outside the range the setters keep would size alphamaps and the base map
    // from untrusted numbers.
    m_AlphamapResolution = std::min(std::max(m_AlphamapResolution, kSplatMinResolution), kSplatMaxResolution);
    m_BaseMapResolution = std::min(std::max(m_BaseMapResolution, kSplatMinResolution), kSplatMaxResolution);
}

// Brings loaded data into a usable state: the resolutions are clamped in either case, but with bit
// 2 of the mode set no alphamap is made and the base map is not marked dirty.
void SplatDatabase::AwakeAfterLoad(int mode)
{
    ClampResolutions();
    if ((mode & 2) != 0)
        return;
    // Layers divided by four, rounded up: 4 layers need 1 alphamap, 5 need (5 + 3) / 4 = 2 and
    // none need 0.
    const size_t needed = (m_Splats.size() + 3) / 4;
    // A file may list fewer alphamaps than its layers need: the missing ones are made anew.
    if (m_AlphaTextures.size() < needed)
        m_AlphaTextures.resize(needed);
    for (size_t k = 0; k < needed; ++k)
    {
        // Covers both the slots just added and stored references that find no texture. Only slot 0
        // starts with weight, otherwise several layers would be at full weight on the same texel.
        if (static_cast<Texture2D*>(m_AlphaTextures[k]) == nullptr)
            m_AlphaTextures[k] = AllocateAlphamap(k == 0);
    }
    m_BaseMapDirty = true;
}

// Replaces the layer list and fits the number of alphamaps to it. Weights belong to a layer's
// position, not to its texture, so taking a layer out of the middle hands its weights to the one
// that moves into its place. The rebuild comes last because it reads both the new layers and the
// alphamaps.
void SplatDatabase::SetSplatPrototypes(const std::vector<SplatPrototype>& prototypes)
{
    const size_t needed = (prototypes.size() + 3) / 4;
    while (m_AlphaTextures.size() < needed)
        m_AlphaTextures.push_back(PPtr<Texture2D>(AllocateAlphamap(m_AlphaTextures.empty())));
    // Whole alphamaps are dropped with their weights, as when 5 layers become 4. Going from 4 to 3
    // keeps the texture, and its alpha channel still holds the old weights.
    while (m_AlphaTextures.size() > needed)
    {
        Texture2D* surplus = m_AlphaTextures.back();
        if (surplus != nullptr)
            DeleteObject(surplus);
        m_AlphaTextures.pop_back();
    }
    m_Splats = prototypes;
    RecalculateBasemap(true);
}

// Painted weights are not resampled: each alphamap that exists is refilled, leaving layer 0 at
// full weight and the rest at none. A caller that wants to keep them must read them before and
// write them back after.
void SplatDatabase::SetAlphamapResolution(int resolution)
{
    m_AlphamapResolution = std::min(std::max(resolution, kSplatMinResolution), kSplatMaxResolution);
    for (size_t k = 0; k < m_AlphaTextures.size(); ++k)
    {
        Texture2D* texture = m_AlphaTextures[k];
        if (texture == nullptr)
            continue;
        texture->Resize(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true);
        FillSplatAlphamap(*texture, k == 0 ? ColorRGBAf(1, 0, 0, 0) : ColorRGBAf(0, 0, 0, 0));
    }
    RecalculateBasemap(true);
}

void SplatDatabase::SetBaseMapResolution(int resolution)
{
    // The base map itself is resized in FillBasemap, which compares it with this value.
    m_BaseMapResolution = std::min(std::max(resolution, kSplatMinResolution), kSplatMaxResolution);
    RecalculateBasemap(true);
}

// Reads a block of weights as floats, out[(j × width + i) × layers + layer], so out must hold
// width × height × layers values. An alphamap that is null or cannot be read yields zeros.
// Channels of layers beyond the existing alphamaps are left as the caller had them.
void SplatDatabase::GetAlphamaps(int x, int y, int width, int height, float* out)
{
    const int layers = GetLayerCount();
    if (width <= 0 || height <= 0 || layers == 0)
        return;
    std::vector<ColorRGBAf> block(static_cast<size_t>(width) * height);
    for (int k = 0; k < GetAlphamapCount(); ++k)
    {
        // The last alphamap may be used in part: with 6 layers, alphamap 1 supplies min(4, 6 − 4)
        // = 2 channels, for layers 4 and 5.
        const int channels = std::min(4, layers - 4 * k);
        if (channels <= 0)
            break;
        Texture2D* texture = GetAlphamapTexture(k);
        if (texture == nullptr)
        {
            ErrorStringObject(FormatString("splatdatabase alphamap %d is null", k), SplatOwnerID(m_Owner));
            std::fill(block.begin(), block.end(), ColorRGBAf(0, 0, 0, 0));
        }
        else if (!texture->GetPixels(x, y, width, height, 0, 0, block.data()))
        {
            std::fill(block.begin(), block.end(), ColorRGBAf(0, 0, 0, 0));
        }
        for (size_t texel = 0; texel < block.size(); ++texel)
        {
            const float values[4] = {block[texel].r, block[texel].g, block[texel].b, block[texel].a};
            for (int c = 0; c < channels; ++c)
                out[texel * layers + 4 * k + c] = values[c];
        }
    }
}

// Writes a block laid out as GetAlphamaps returns it. Weights are stored as given, without being
// made to sum to 1, so that is up to the caller. The base map is only marked dirty, which lets
// many edits share one rebuild in RecalculateBasemapIfDirty.
void SplatDatabase::SetAlphamaps(int x, int y, int width, int height, const float* in)
{
    const int layers = GetLayerCount();
    if (width > 0 && height > 0 && layers > 0)
    {
        std::vector<ColorRGBAf> block(static_cast<size_t>(width) * height);
        for (int k = 0; k < GetAlphamapCount(); ++k)
        {
            const int channels = std::min(4, layers - 4 * k);
            if (channels <= 0)
                break;
            Texture2D* texture = GetAlphamapTexture(k);
            if (texture == nullptr)
            {
                ErrorStringObject(FormatString("splatdatabase alphamap %d is null", k), SplatOwnerID(m_Owner));
                continue;
            }
            for (size_t texel = 0; texel < block.size(); ++texel)
            {
                // Channels without a layer are written as 0.
                float values[4] = {0, 0, 0, 0};
                for (int c = 0; c < channels; ++c)
                    values[c] = in[texel * layers + 4 * k + c];
                block[texel] = ColorRGBAf(values[0], values[1], values[2], values[3]);
            }
            texture->SetPixels(x, y, width, height, static_cast<int>(block.size()), block.data(), 0, 0);
            texture->UpdateImageData();
        }
    }
    m_BaseMapDirty = true;
}

// Collects the weights of all layers as bytes, weights[(ay × resolution + ax) × layers + layer],
// so that the blend finds a texel's weights side by side. On the main thread an alphamap that is
// missing or unreadable leaves its layers at 0; when loading, a missing one ends the read with
// false.
bool SplatDatabase::ReadWeights(bool loading, std::vector<uint8_t>& weights)
{
    const int layers = GetLayerCount();
    const size_t resolution = static_cast<size_t>(m_AlphamapResolution);
    weights.assign(resolution * resolution * layers, 0);
    std::vector<uint8_t> texels;
    for (int k = 0; 4 * k < layers; ++k)
    {
        Texture2D* texture = nullptr;
        // On the loading thread textures are looked up by instance ID through
        // FindTextureForLoading instead of through the reference.
        if (k < GetAlphamapCount())
            texture = loading ? FindTextureForLoading(m_AlphaTextures[k].GetInstanceID()) : GetAlphamapTexture(k);
        if (texture == nullptr)
        {
            // The main thread makes missing alphamaps when the asset wakes.
            if (loading)
                return false;
            ErrorStringObject(FormatString("splatdatabase alphamap %d is null", k), SplatOwnerID(m_Owner));
            continue;
        }
        // An alphamap of another size than the resolution is read at its own size, scaled.
        const size_t w = static_cast<size_t>(std::max(texture->GetDataWidth(), 0));
        const size_t h = static_cast<size_t>(std::max(texture->GetDataHeight(), 0));
        texels.assign(w * h * 4, 0);
        if (w == 0 || h == 0 || !texture->ExtractLevelRGBA32(0, texels.data(), texels.size()))
            continue;
        const int channels = std::min(4, layers - 4 * k);
        for (size_t ay = 0; ay < resolution; ++ay)
        {
            // Nearest row, rounded down: for an alphamap 256 high and a resolution of 512, row 101
            // reads row 101 × 256 / 512 = 50.
            const size_t sy = ay * h / resolution;
            for (size_t ax = 0; ax < resolution; ++ax)
            {
                const uint8_t* texel = &texels[(sy * w + ax * w / resolution) * 4];
                for (int c = 0; c < channels; ++c)
                    weights[(ay * resolution + ax) * layers + 4 * k + c] = texel[c];
            }
        }
    }
    return true;
}

// Writes the blended layers into mip 0 and rebuilds the smaller mips; making the result visible is
// left to UploadBasemap. After false the texture may be resized but unfilled, so the caller must
// not publish it.
bool SplatDatabase::FillBasemap(Texture2D& texture, bool loading)
{
    const int resolution = m_BaseMapResolution;
    if (texture.GetDataWidth() != resolution || texture.GetDataHeight() != resolution ||
        texture.GetTextureFormat() != kTexFormatRGBA32 || !texture.HasMipMap())
        texture.Resize(resolution, resolution, kTexFormatRGBA32, true);
    // Fetched after the resize, which may replace the pixel memory.
    uint8_t* pixels = texture.GetRawImageData(0);
    if (pixels == nullptr)
    {
        ErrorString("Unable to retrieve image reference");
        return false;
    }

    const int layers = GetLayerCount();
    const size_t texelCount = static_cast<size_t>(resolution) * resolution;
    if (layers == 0)
    {
        // Without layers the base map is opaque white.
        std::memset(pixels, 0xFF, texelCount * 4);
    }
    else
    {
        const Vector3f size = m_Owner != nullptr ? m_Owner->m_Heightmap.GetSize() : Vector3f(1, 1, 1);
        std::vector<SplatSampler> samplers(static_cast<size_t>(layers));
        for (int i = 0; i < layers; ++i)
        {
            // An ID of 0 means that no texture is assigned. Such a layer becomes white at once,
            // since waiting for the main thread would not supply one.
            const int32_t textureID = m_Splats[i].texture.GetInstanceID();
            Texture2D* layerTexture =
                loading ? FindTextureForLoading(textureID) : static_cast<Texture2D*>(m_Splats[i].texture);
            // A layer texture the loading thread cannot reach yet is left to the main thread.
            if (loading && layerTexture == nullptr && textureID != 0)
                return false;
            if (!PrepareSplatSampler(m_Splats[i], layerTexture, size, resolution, SplatOwnerID(m_Owner), samplers[i]))
            {
                // Missing, or tiled so that it cannot be walked: white.
                ErrorStringObject(FormatString("Terrain splat %d is null.", i), SplatOwnerID(m_Owner));
                // Reset as a whole, because PrepareSplatSampler may have filled in part of it
                // before it gave up.
                samplers[i] = SplatSampler();
                samplers[i].texels.assign(1, 0xFFFFFFFFu);
            }
        }
        std::vector<uint8_t> weights;
        if (!ReadWeights(loading, weights))
            return false;
        const uint32_t alphamapResolution = static_cast<uint32_t>(m_AlphamapResolution);
        // Alphamap texels per base map texel in 16.16: 512 over 1024 gives 32768, so x = 3 reads
        // column 98304 >> 16 = 1. At the largest resolution the product is 2048 × 65536 = 2^27,
        // and as x and y stay below the resolution, their products with the step stay below that
        // too.
        const uint32_t aStep = (alphamapResolution * 65536u) / static_cast<uint32_t>(resolution);
        for (uint32_t y = 0; y < static_cast<uint32_t>(resolution); ++y)
        {
            const uint32_t ay = (y * aStep) >> 16;
            for (SplatSampler& sampler : samplers)
            {
                // Each row starts again at the same u, while v holds still along the row, so its
                // texel offset is worked out once here.
                sampler.u = (sampler.stepU / 2 + sampler.startU) & sampler.maskU;
                sampler.row = (sampler.v >> 16) * sampler.width;
            }
            const uint8_t* weightRow = &weights[static_cast<size_t>(ay) * alphamapResolution * layers];
            uint8_t* out = pixels + static_cast<size_t>(y) * resolution * 4;
            for (uint32_t x = 0; x < static_cast<uint32_t>(resolution); ++x)
            {
                const uint32_t ax = (x * aStep) >> 16;
                const uint8_t* weight = weightRow + static_cast<size_t>(ax) * layers;
                // Products are divided by 256, not 255, and rounded down: a value of 255 at full
                // weight gives 65025 >> 8 = 254. The masks leave out the layer texture's alpha.
                uint32_t sum = 0;
                for (int i = 0; i < layers; ++i)
                {
                    SplatSampler& sampler = samplers[i];
                    const uint32_t t = sampler.texels[sampler.row + (sampler.u >> 16)];
                    const uint32_t w = weight[i];
                    sampler.u = (sampler.u + sampler.stepU) & sampler.maskU;
                    // Red and blue in one multiplication, green in another; weights normally
                    // sum to 255, so the plain sum does not carry.
                    sum += ((((t & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu) | ((((t >> 8) & 0xFFu) * w) & 0x0000FF00u);
                }
                // Red sits in the low byte, so the bytes go out in the order r, g, b, a that
                // RGBA32 expects.
                const uint8_t texel[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                                          static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)};
                std::memcpy(out + x * 4, texel, 4);
            }
            for (SplatSampler& sampler : samplers)
                sampler.v = (sampler.v + sampler.stepV) & sampler.maskV;
        }
    }
    texture.RebuildMipMaps();
    return true;
}

// Rebuilds the base map on the main thread. The pending texture has to go first, because
// UploadBasemap prefers it and would publish it over the new result. When the texture cannot be
// made or filled, the dirty flag keeps its value, so a dirty base map is tried again later.
// Without upload the flag is still cleared, and the caller has to call UploadBasemap.
void SplatDatabase::RecalculateBasemap(bool upload)
{
    // What the loading thread prepared is older than this.
    m_BaseMap.DestroyPending();
    const int resolution = m_BaseMapResolution;
    Texture2D* texture = m_BaseMap.Get();
    if (texture == nullptr)
    {
        texture = m_BaseMap.Create();
        if (texture == nullptr)
            return;
        texture->InitTexture(resolution, resolution, kTexFormatRGBA32, kTexture2DInitMipMap | kTexture2DInitKeepBuffers,
                             1);
    }
    if (!FillBasemap(*texture, false))
        return;
    if (upload)
        UploadBasemap();
    m_BaseMapDirty = false;
}

// Builds the base map into a pending texture while loading, leaving the current one alone;
// UploadBasemap publishes it afterwards. It clamps the resolutions itself so as not to depend on
// AwakeAfterLoad having run. False means that nothing is pending and the main thread has to build
// the base map.
bool SplatDatabase::PrepareBasemap()
{
    ClampResolutions();
    const int resolution = m_BaseMapResolution;
    Texture2D* texture = m_BaseMap.CreatePending();
    if (texture == nullptr)
        return false;
    texture->InitTexture(resolution, resolution, kTexFormatRGBA32, kTexture2DInitMipMap | kTexture2DInitKeepBuffers, 1);
    if (!FillBasemap(*texture, true))
    {
        // A texture left pending here would be published half filled by the next UploadBasemap.
        m_BaseMap.DestroyPending();
        return false;
    }
    m_BaseMapDirty = false;
    return true;
}

// True means that a rebuild was attempted; if it failed, the flag is still set and the next call
// tries again.
bool SplatDatabase::RecalculateBasemapIfDirty()
{
    if (!m_BaseMapDirty)
        return false;
    RecalculateBasemap(true);
    return true;
}

void SplatDatabase::UploadBasemap()
{
    // A pending texture takes precedence and becomes the current one; without either there is
    // nothing to do.
    Texture2D* texture = m_BaseMap.HasPending() ? m_BaseMap.PublishPending() : m_BaseMap.Get();
    if (texture == nullptr)
        return;
    texture->SetHideFlags(13);
    // Clamping keeps filtering at the terrain's border from mixing in texels of the opposite edge.
    texture->SetWrapMode(kTexWrapClamp);
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
}
