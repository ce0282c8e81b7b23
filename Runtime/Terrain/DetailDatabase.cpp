/*
 * Stores a terrain's grass and detail densities as a square grid of patches and turns one patch at
 * a time into a renderable mesh. Writes land in per-layer density bytes inside each patch.
 * Prototypes separately get their geometry and a shared texture atlas from RefreshPrototypes,
 * which must have run before a mesh can hold anything. BuildMesh then makes two passes over the
 * same patch, one counting and one filling, and both must visit samples in the same order and take
 * their instance counts from the same function. Random placement is seeded from patch, slot and
 * sample, so a rebuild repeats it.
 */
#include "Runtime/Terrain/DetailDatabase.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Through SetDetailResolution the count stays far lower, since at least 8 samples a patch within
// 4096 a side allow 512 patches at most. For a loaded grid, ValidatePatches applies this bound.
const int kMaxPatchCount = 10000;
// Detail samples a side, as the heightmap's 4097 samples are its most: a script's request beyond
// it would otherwise ask for gigabytes of patch records.
const int kMaxDetailResolution = 4096;
const int kMinPatchSamples = 8;
const int kMaxPatchSamples = 1000;
const int kAtlasMaximumSize = 2048;
const int kTerrainObjectHideFlags = 13;

// An 8 × 8 ordered dither: row x & 7, column y & 7. Spreads the fractional instance counts of
// neighbouring samples so that thin grass thins evenly.
const int kDitherTable[64] = {
    1,  49, 13, 61, 4,  52, 16, 64, //
    33, 17, 45, 29, 36, 20, 48, 32, //
    9,  57, 5,  53, 12, 60, 8,  56, //
    41, 25, 37, 21, 44, 28, 40, 24, //
    3,  51, 15, 63, 2,  50, 14, 62, //
    35, 19, 47, 31, 34, 18, 46, 30, //
    11, 59, 7,  55, 10, 58, 6,  54, //
    43, 27, 39, 23, 42, 26, 38, 22, //
};

// The upper bound is applied last, so when high is below low the result is high: Clamp(5, 0, -1)
// gives -1. PatchRange would get that for a grid of zero patches, which is why callers rule out an
// empty grid first.
int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

// Indices of one patch mesh at most: far above what real prototypes reach within the vertex
// budget, it only keeps a prototype of few vertices and very many triangles from overflowing.
const int kMaxPatchIndices = 16 * DetailDatabase::kMaxPatchVertices;

// The instances of one sample: the dithered density, capped by what is left of the patch's vertex
// (and index) budget. Counting and generating both take this one value, so the arrays sized by the
// count are exactly what generation fills.
int SampleInstanceCount(int x, int y, uint8_t density, float densityScale, int verticesSoFar, int vertexCount,
                        int indicesSoFar, int indexCount)
{
    // The table holds 1 to 64, so the dither adds between about 0.008 and 0.992 before the
    // truncation below. With density 1 and scale 0.5 a sample gets an instance where its entry is
    // 33 or more, which is 32 of every 64 samples: entry 1 gives 0.508 and so none, entry 33 gives
    // 1.008 and so one.
    const float dither = static_cast<float>(kDitherTable[(x & 7) * 8 + (y & 7)]);
    const float wanted = (dither - 0.5f) / 64.0f + densityScale * static_cast<float>(density);
    // NaN and negative densities give no instances.
    int count = wanted > 0.0f ? static_cast<int>(std::min(wanted, 1.0e6f)) : 0;
    // Whole instances only: with 49998 vertices used, a quad of 4 no longer fits, as 2 / 4 is 0.
    // vertexCount must not be zero, so both callers skip prototypes without vertices first.
    // Staying within 50000 vertices also keeps every index inside 16 bits.
    count = std::min(count, (DetailDatabase::kMaxPatchVertices - verticesSoFar) / vertexCount);
    // The test avoids a division by zero for a prototype without triangles. The cap matters for
    // meshes heavy in triangles: 4 vertices with 600 indices would fit 12500 times by vertices,
    // but only 1333 times by indices.
    if (indexCount > 0)
        count = std::min(count, (kMaxPatchIndices - indicesSoFar) / indexCount);
    return count;
}

// Uses the low 23 bits, which a float holds exactly, and divides by their largest value, so both 0
// and 1 can come out.
float Next01(XorshiftRandom& random)
{
    return static_cast<float>(random.Get() & 0x7FFFFF) * (1.0f / 8388607.0f);
}

uint8_t ToByte(float value)
{
    // Written so that NaN fails the comparison and becomes 0. The added half then rounds to the
    // nearest byte: 0.5 gives 128.
    const float clamped = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

uint8_t MultiplyBytes(uint8_t a, uint8_t b)
{
    // Treats 255 as one, so white leaves the other factor unchanged. The division truncates: 160
    // times 128 gives 80.
    return static_cast<uint8_t>(static_cast<int>(a) * static_cast<int>(b) / 255);
}

// The patch columns (or rows) a range of samples touches, clamped to the grid.
void PatchRange(int base, int length, int samples, int count, int& first, int& last)
{
    // Both ends are inclusive, and last may name a patch the range merely reaches: samples 0 to 16
    // with 16 a patch give patches 0 and 1. LocalRange then yields an empty span for patch 1, and
    // ForEachPatchInRect skips it.
    first = Clamp(base / samples, 0, count - 1);
    last = Clamp((base + length) / samples, 0, count - 1);
}

// The patch's local samples inside the range: start inclusive, end exclusive. Bounded by the
// range itself as well as by the patch, so a range past the grid's edge writes nothing outside it.
void LocalRange(int base, int length, int patchStart, int samples, int& start, int& end)
{
    // For samples 10 to 20 with 16 a patch, patch 0 gets 10..16 and patch 1 gets 0..4. When the
    // range misses the patch, start is not below end, and callers must treat that as empty.
    start = std::max(base - patchStart, 0);
    end = std::min(base + length - patchStart, samples);
}

// Calls visit(px, py, x0, x1, y0, y1) for each patch of a count x count grid of samples-wide
// patches that the sample rectangle overlaps, with the patch's local samples inside it (x0..x1,
// y0..y1, ends exclusive); a patch the rectangle only touches at its edge is passed over.
template <class Visit>
void ForEachPatchInRect(int xBase, int yBase, int width, int height, int samples, int count, Visit visit)
{
    // The grid must have at least one patch. Patches are visited row by row, the order in which
    // m_Patches stores them.
    int firstX, lastX, firstY, lastY;
    PatchRange(xBase, width, samples, count, firstX, lastX);
    PatchRange(yBase, height, samples, count, firstY, lastY);
    for (int py = firstY; py <= lastY; ++py)
    {
        for (int px = firstX; px <= lastX; ++px)
        {
            int x0, x1, y0, y1;
            LocalRange(xBase, width, samples * px, samples, x0, x1);
            LocalRange(yBase, height, samples * py, samples, y0, y1);
            // This also drops rectangles wholly outside the grid, which PatchRange clamps onto an
            // edge patch. In a grid of 4 patches of 16, a range starting at 200 is clamped to
            // patch 3 with start 152 and end 16.
            if (x0 >= x1 || y0 >= y1)
                continue;
            visit(px, py, x0, x1, y0, y1);
        }
    }
}

// False (with the error) when the terrain has no detail patches to read or write.
bool HasDetailPatches(int patchCount)
{
    // The layer operations call this before ForEachPatchInRect, which cannot work on a grid of
    // zero patches.
    if (patchCount != 0)
        return true;
    ErrorString("Terrain has zero detail resolution");
    return false;
}

// A prototype left without vertices is skipped by both ComputePatchMeshSize and GenerateMesh, so
// clearing it removes its instances from meshes while the density bytes stay in the patches.
void ClearGeometry(DetailPrototype& prototype)
{
    prototype.vertices.clear();
    prototype.normals.clear();
    prototype.uvs.clear();
    prototype.colors.clear();
    prototype.triangles.clear();
}

// The prefab's mesh as the prototype's geometry, with its material's main texture; null texture
// and empty arrays when any check fails.
Texture2D* SetupPrototypeMesh(DetailPrototype& prototype)
{
    // Cleared first because a refresh runs on prototypes that may still carry geometry from an
    // earlier one, and the triangles below are appended.
    ClearGeometry(prototype);
    GameObject* object = prototype.prototype;
    if (object == nullptr)
        return nullptr;
    Renderer* renderer = static_cast<Renderer*>(object->FindComponentOfClass(ClassID::Renderer));
    // Exactly one material is accepted, since a prototype has a single texture and a single
    // rectangle in the atlas.
    if (renderer == nullptr || renderer->GetMaterialCount() != 1)
        return nullptr;
    Material* material = renderer->GetMaterial(0);
    MeshFilter* filter = static_cast<MeshFilter*>(object->FindComponentOfClass(ClassID::MeshFilter));
    Mesh* mesh = filter != nullptr ? static_cast<Mesh*>(filter->GetSharedMesh()) : nullptr;
    // Indices are 16-bit and a patch holds at most the vertex budget: a larger mesh fits no
    // instance.
    if (material == nullptr || mesh == nullptr || mesh->GetVertexCount() == 0 ||
        mesh->GetVertexCount() > DetailDatabase::kMaxPatchVertices ||
        mesh->GetUV().size() != mesh->GetVertices().size())
        return nullptr;
    const size_t count = mesh->GetVertices().size();
    prototype.vertices = mesh->GetVertices();
    prototype.uvs = mesh->GetUV();
    // White is neutral when GenerateMesh multiplies vertex colours by the instance's tint. The
    // arrays are replaced as a whole unless their length matches the vertices, so they can be
    // indexed together.
    if (mesh->GetColors().size() == count)
        prototype.colors = mesh->GetColors();
    else
        prototype.colors.assign(count, ColorRGBA32(255, 255, 255, 255));
    if (mesh->GetNormals().size() == count)
        prototype.normals = mesh->GetNormals();
    else
        prototype.normals.assign(count, Vector3f(0.0f, 1.0f, 0.0f));
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    prototype.triangles.reserve(triangles.size());
    for (int32_t index : triangles)
    {
        // An index past the prototype's own vertices would, once shifted by the instance's first
        // vertex, point into another instance or past the patch's arrays. The vertices are already
        // copied by now, so everything is cleared again. The check also makes the narrowing to 16
        // bits lossless, as count is at most 50000.
        if (index < 0 || static_cast<size_t>(index) >= count)
        {
            ClearGeometry(prototype);
            return nullptr;
        }
        prototype.triangles.push_back(static_cast<uint16_t>(index));
    }
    if (prototype.triangles.empty())
        return nullptr;
    static const FastPropertyName kMainTex("_MainTex");
    return DynamicObjectCast<Texture2D>(material->GetTexture(kMainTex));
}

// A camera-facing quad standing on its bottom edge, darker and transparent at the bottom.
void SetupPrototypeQuad(DetailPrototype& prototype)
{
    // One unit wide and high, with its origin at the middle of the bottom edge, so scaling by
    // width and height keeps it on the ground. The order is bottom left, top left, top right,
    // bottom right, and the corner offsets in GenerateMesh for render mode 0 rely on it.
    prototype.vertices = {Vector3f(-0.5f, 0.0f, 0.0f), Vector3f(-0.5f, 1.0f, 0.0f), Vector3f(0.5f, 1.0f, 0.0f),
                          Vector3f(0.5f, 0.0f, 0.0f)};
    // These span the whole texture; RefreshPrototypes later squeezes them into the prototype's
    // atlas rectangle.
    prototype.uvs = {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f)};
    prototype.colors = {ColorRGBA32(160, 160, 160, 0), ColorRGBA32(255, 255, 255, 255),
                        ColorRGBA32(255, 255, 255, 255), ColorRGBA32(160, 160, 160, 0)};
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    prototype.triangles = {0, 1, 2, 2, 3, 0};
}
} // namespace

// Scratch storage between BuildMesh, which sizes it from the counted totals, and GenerateMesh,
// which fills it. The per-vertex arrays have equal lengths, except that tangents stay empty unless
// the render mode is 0, where they carry the corner offsets of the billboards. uv1s holds each
// instance's root as a 0..1 position on the terrain.
struct DetailDatabase::MeshArrays
{
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<Vector4f> tangents;
    std::vector<Vector2f> uvs;
    std::vector<Vector2f> uv1s;
    std::vector<ColorRGBA32> colors;
    std::vector<uint16_t> indices;
};

bool DetailDatabase::SetDetailResolution(int resolution, int resolutionPerPatch)
{
    if (resolutionPerPatch < 1)
    {
        ErrorString("The detail resolution per patch must be at least 1");
        return false;
    }
    // The division uses the requested samples per patch, before they are raised or lowered, and
    // drops any remainder. A request of 100 with 16 a patch gives 6 patches, 96 samples a side; 64
    // with 4 a patch gives 16 patches of 8, so 128 a side. A negative resolution gives an empty
    // grid.
    const int patchCount = Clamp(resolution / resolutionPerPatch, 0, kMaxPatchCount);
    const int patchSamples = Clamp(resolutionPerPatch, kMinPatchSamples, kMaxPatchSamples);
    // Few samples a patch are raised to the least a patch holds, which can make the grid larger
    // than asked: the grid made is bounded as well as the request.
    if (resolution > kMaxDetailResolution || static_cast<int64_t>(patchCount) * patchSamples > kMaxDetailResolution)
    {
        ErrorString(FormatString("The detail resolution is too large; %d is the largest.", kMaxDetailResolution));
        return false;
    }
    m_PatchCount = patchCount;
    m_PatchSamples = patchSamples;
    // Emptied before the resize because resize alone would keep the old patches' layers, whose
    // bytes were laid out for the previous sample count. A new patch has no slots and therefore no
    // density bytes.
    m_Patches.clear();
    m_Patches.resize(static_cast<size_t>(m_PatchCount) * static_cast<size_t>(m_PatchCount));
    return true;
}

bool DetailDatabase::ValidatePatches()
{
    // The other methods compute offsets from these sizes without checking them again, so this must
    // run on loaded data before they do. Prototype indices are not compared with the prototype
    // list here; the mesh passes skip the ones that are out of range.
    bool valid = m_PatchCount >= 0 && m_PatchCount <= kMaxPatchCount && m_PatchSamples >= kMinPatchSamples &&
                 m_PatchSamples <= kMaxPatchSamples &&
                 m_Patches.size() == static_cast<size_t>(m_PatchCount) * static_cast<size_t>(m_PatchCount);
    const size_t slotBytes = static_cast<size_t>(m_PatchSamples) * static_cast<size_t>(m_PatchSamples);
    // Each slot owns samples² bytes: with 16 samples a patch, 3 layers need 768. The loop ends at
    // the first mismatch and does not start if the grid's own sizes were wrong.
    for (size_t i = 0; valid && i < m_Patches.size(); ++i)
        valid = m_Patches[i].numberOfObjects.size() == m_Patches[i].layerIndices.size() * slotBytes;
    if (valid)
        return true;
    ErrorString("The terrain's detail patches are damaged; its details are dropped");
    // All three fields are reset together so that they agree again. With zero patches, the layer
    // operations report an error and return, and FindPatch gives null.
    m_Patches.clear();
    m_PatchCount = 0;
    m_PatchSamples = kMinPatchSamples;
    return false;
}

// Patches lie row by row, so in a grid 4 wide the patch (1, 2) is entry 2 * 4 + 1 = 9. The second
// check covers a vector shorter than the counts claim, as these fields are public and can be
// changed separately.
const DetailPatch* DetailDatabase::FindPatch(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount)
        return nullptr;
    const size_t index = static_cast<size_t>(y) * static_cast<size_t>(m_PatchCount) + static_cast<size_t>(x);
    return index < m_Patches.size() ? &m_Patches[index] : nullptr;
}

// A patch outside the grid counts as empty. Testing for bytes is enough for layers written here,
// because SetLayer removes a slot once all its densities are zero.
bool DetailDatabase::IsPatchEmpty(int x, int y) const
{
    const DetailPatch* patch = FindPatch(x, y);
    return patch == nullptr || patch->numberOfObjects.empty();
}

bool DetailDatabase::IsPatchDirty(int x, int y) const
{
    const DetailPatch* patch = FindPatch(x, y);
    return patch != nullptr && patch->dirty;
}

// SetLayer calls this after its notification, so a flag set by a write lasts only until that call
// returns.
void DetailDatabase::ResetDirtyDetails()
{
    for (DetailPatch& patch : m_Patches)
        patch.dirty = false;
}

// Works by whole patches: a layer is reported if any patch the rectangle overlaps has a slot for
// it, even when the densities inside the rectangle are zero. Up to 256 entries can be written; a
// first call with a null out gives the count needed.
int DetailDatabase::GetSupportedLayers(int xBase, int yBase, int width, int height, int* out) const
{
    if (!HasDetailPatches(m_PatchCount))
        return 0;
    // One flag for each value a layer byte can hold. It removes duplicates between patches and
    // gives the ascending order.
    bool present[256] = {};
    ForEachPatchInRect(xBase, yBase, width, height, m_PatchSamples, m_PatchCount,
                       [&](int px, int py, int, int, int, int) {
                           for (uint8_t index : FindPatch(px, py)->layerIndices)
                               present[index] = true;
                       });
    int count = 0;
    for (int index = 0; index < 256; ++index)
    {
        if (!present[index])
            continue;
        if (out != nullptr)
            out[count] = index;
        ++count;
    }
    return count;
}

// Only samples in patches that have the layer are written. Entries for other patches, or for parts
// of the rectangle beyond the grid, keep what the caller put there, so out has to be filled with
// zeros beforehand if those should read as no density.
void DetailDatabase::GetLayer(int xBase, int yBase, int width, int height, int layer, int* out) const
{
    if (!HasDetailPatches(m_PatchCount))
        return;
    const int P = m_PatchSamples;
    const size_t slotBytes = static_cast<size_t>(P) * static_cast<size_t>(P);
    ForEachPatchInRect(xBase, yBase, width, height, P, m_PatchCount,
                       [&](int px, int py, int x0, int x1, int y0, int y1) {
                           const DetailPatch& patch = *FindPatch(px, py);
                           // The layer is compared as an int, so a value outside 0..255 matches no
                           // slot and nothing is written.
                           const auto slot = std::find(patch.layerIndices.begin(), patch.layerIndices.end(), layer);
                           if (slot == patch.layerIndices.end())
                               return;
                           const uint8_t* bytes =
                               patch.numberOfObjects.data() + (slot - patch.layerIndices.begin()) * slotBytes;
                           // Converts patch samples to places in the caller's rectangle. With 16
                           // samples a patch, patch column 1 and local x 2 are terrain sample 18;
                           // for xBase 10 that is column 8 of out.
                           for (int y = y0; y < y1; ++y)
                               for (int x = x0; x < x1; ++x)
                                   out[(P * py + y - yBase) * width + (P * px + x - xBase)] = bytes[y * P + x];
                       });
}

void DetailDatabase::SetLayer(int xBase, int yBase, int width, int height, int layer, const int* values)
{
    if (!HasDetailPatches(m_PatchCount))
        return;
    // A layer must name an existing prototype, and it is stored in a byte, hence the limit of 255.
    if (layer < 0 || layer >= static_cast<int>(m_DetailPrototypes.size()) || layer > 255)
    {
        ErrorString("Detail index out of bounds in DetailDatabase.SetLayers");
        return;
    }
    const int P = m_PatchSamples;
    const size_t slotBytes = static_cast<size_t>(P) * static_cast<size_t>(P);
    ForEachPatchInRect(
        xBase, yBase, width, height, P, m_PatchCount, [&](int px, int py, int x0, int x1, int y0, int y1) {
            DetailPatch& patch = m_Patches[static_cast<size_t>(py) * m_PatchCount + px];
            size_t slot = std::find(patch.layerIndices.begin(), patch.layerIndices.end(), layer) -
                          patch.layerIndices.begin();
            // The first write of a layer to a patch appends a zeroed slot. Both vectors grow
            // together, which keeps the size rule that ValidatePatches checks.
            if (slot == patch.layerIndices.size())
            {
                patch.layerIndices.push_back(static_cast<uint8_t>(layer));
                patch.numberOfObjects.resize(patch.numberOfObjects.size() + slotBytes, 0);
            }
            // Taken after the resize above, which may move the storage.
            uint8_t* bytes = patch.numberOfObjects.data() + slot * slotBytes;
            for (int y = y0; y < y1; ++y)
            {
                for (int x = x0; x < x1; ++x)
                {
                    // Densities are clamped, not wrapped: 300 is stored as 255 and -3 as 0.
                    const uint8_t value =
                        static_cast<uint8_t>(Clamp(values[(P * py + y - yBase) * width + (P * px + x - xBase)], 0, 255));
                    // Compared before the store, so rewriting the same densities leaves the patch
                    // clean, as does writing zeros into a slot that was only just added.
                    if (bytes[y * P + x] != value)
                        patch.dirty = true;
                    bytes[y * P + x] = value;
                }
            }
            // Drops a slot left without any density, including one added above for nothing but
            // zeros. Later slots move down by one in both vectors, and since GenerateMesh seeds
            // its random numbers from the slot number, the instances of those layers change places
            // too. bytes is not valid after the erase.
            if (std::all_of(bytes, bytes + slotBytes, [](uint8_t b) { return b == 0; }))
            {
                patch.numberOfObjects.erase(patch.numberOfObjects.begin() + slot * slotBytes,
                                            patch.numberOfObjects.begin() + (slot + 1) * slotBytes);
                patch.layerIndices.erase(patch.layerIndices.begin() + slot);
            }
        });
    // Sent before the flags are cleared, so that IsPatchDirty still tells the changed patches
    // apart while NotifyUsers runs. It is sent even when no density changed.
    if (m_Owner != nullptr)
        m_Owner->NotifyUsers(kTerrainDetailLayersChanged);
    ResetDirtyDetails();
}

void DetailDatabase::SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes)
{
    // The patches are not renumbered: their layer bytes now refer to the new list, and a byte past
    // its end is skipped when meshes are built. The refresh comes before the notification so that
    // users find the new geometry and atlas in place.
    m_DetailPrototypes = prototypes;
    RefreshPrototypes();
    if (m_Owner != nullptr)
        m_Owner->NotifyUsers(kTerrainLoadedOrPrototypesRefreshed);
}

void DetailDatabase::RemoveDetailPrototype(int)
{
    ErrorString("only implemented in editor");
}

void DetailDatabase::UpdateDetailPrototypesIfDirty()
{
    // The flag starts out true, so the first call does the refresh, which clears the flag.
    if (m_PrototypesDirty)
        RefreshPrototypes();
}

void DetailDatabase::RefreshPrototypes()
{
    // One entry per prototype, null where it has no texture, so that a texture, its atlas
    // rectangle and its prototype share the same index.
    std::vector<Texture2D*> textures(m_DetailPrototypes.size(), nullptr);
    for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
    {
        DetailPrototype& prototype = m_DetailPrototypes[i];
        if (prototype.usePrototypeMesh != 0)
            textures[i] = SetupPrototypeMesh(prototype);
        else if (Texture2D* texture = prototype.prototypeTexture)
        {
            SetupPrototypeQuad(prototype);
            textures[i] = texture;
        }
        else
            ClearGeometry(prototype);
    }
    // A pending atlas is used only if its rectangles match the prototypes in number. Otherwise it
    // is destroyed and the textures found above are packed afresh.
    const bool preloaded = m_Atlas.HasPending() && m_AtlasRectangles.size() == m_DetailPrototypes.size();
    if (preloaded)
    {
        Texture2D* atlas = m_Atlas.PublishPending();
        atlas->SetHideFlags(kTerrainObjectHideFlags);
        atlas->SetWrapMode(kTexWrapClamp);
        atlas->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    }
    else
    {
        m_Atlas.DestroyPending();
        PackAtlas(textures);
    }
    // The second bound matters when PackAtlas could not create a texture: it then leaves the
    // rectangles as they were, perhaps fewer than the prototypes.
    for (size_t i = 0; i < m_DetailPrototypes.size() && i < m_AtlasRectangles.size(); ++i)
    {
        const Rectf& r = m_AtlasRectangles[i];
        // Maps 0..1 into the rectangle: with x 0.5 and width 0.25, a coordinate of 1 becomes 0.75.
        // The coordinates are changed in place, so this must run once on freshly made geometry; a
        // second pass would shrink them again.
        for (Vector2f& uv : m_DetailPrototypes[i].uvs)
            uv = Vector2f(r.x + r.width * uv.x, r.y + r.height * uv.y);
    }
    m_PrototypesDirty = false;
}

void DetailDatabase::PackAtlas(const std::vector<Texture2D*>& textures)
{
    // An existing atlas is packed into again, and a new one is made only when there is none. With
    // no prototypes the texture still exists, so GetAtlasTexture has something to return.
    Texture2D* atlas = m_Atlas.Get();
    if (atlas == nullptr)
    {
        atlas = m_Atlas.Create();
        if (atlas == nullptr)
            return;
        atlas->SetHideFlags(kTerrainObjectHideFlags);
        atlas->InitTexture(2, 2, kTexFormatARGB32, kTexture2DInitMipMap, 1);
        atlas->SetWrapMode(kTexWrapClamp);
    }
    m_AtlasRectangles.assign(textures.size(), Rectf());
    if (!textures.empty())
        PackTexturesIntoAtlas(*atlas, kAtlasMaximumSize, static_cast<int>(textures.size()), textures.data(),
                              m_AtlasRectangles.data(), 0, true, false);
}

void DetailDatabase::SetupPreloadedAtlas()
{
    // Needs one stored texture for each prototype, because the rectangles are matched to
    // prototypes by index. On each early return no atlas is left pending here, and
    // RefreshPrototypes packs on its own.
    if (m_PreloadTextureAtlasData.empty() || m_PreloadTextureAtlasData.size() != m_DetailPrototypes.size())
        return;
    std::vector<Texture2D*> textures;
    for (const PPtr<Texture2D>& reference : m_PreloadTextureAtlasData)
    {
        Texture2D* texture = FindTextureForLoading(reference.GetInstanceID());
        if (texture == nullptr)
            return;
        textures.push_back(texture);
    }
    Texture2D* atlas = m_Atlas.CreatePending();
    if (atlas == nullptr)
        return;
    // Packed into a local vector and moved over only on success, so a failure leaves the current
    // rectangles untouched and a pending atlas comes with its own rectangles.
    std::vector<Rectf> rectangles(textures.size());
    if (!PackTexturesIntoAtlas(*atlas, kAtlasMaximumSize, static_cast<int>(textures.size()), textures.data(),
                               rectangles.data(), 0, false, false))
    {
        m_Atlas.DestroyPending();
        return;
    }
    m_AtlasRectangles = std::move(rectangles);
}

// Counts in the same order as GenerateMesh fills: slots, then rows, then columns. The order
// matters because the budget left for a sample depends on all samples before it. In an overfull
// patch the later slots and rows therefore lose instances; quads stop at 12500.
void DetailDatabase::ComputePatchMeshSize(int patchX, int patchY, int renderMode, float density,
                                          int& outVertexCount, int& outIndexCount) const
{
    outVertexCount = 0;
    outIndexCount = 0;
    const DetailPatch* patch = FindPatch(patchX, patchY);
    if (patch == nullptr)
        return;
    const int P = m_PatchSamples;
    const size_t slotBytes = static_cast<size_t>(P) * static_cast<size_t>(P);
    for (size_t s = 0; s < patch->layerIndices.size(); ++s)
    {
        const size_t prototypeIndex = patch->layerIndices[s];
        // Skips a slot whose prototype no longer exists or whose bytes are incomplete.
        // GenerateMesh applies the same test, and the two must stay alike or the totals differ.
        if (prototypeIndex >= m_DetailPrototypes.size() || (s + 1) * slotBytes > patch->numberOfObjects.size())
            continue;
        const DetailPrototype& prototype = m_DetailPrototypes[prototypeIndex];
        const int V = static_cast<int>(prototype.vertices.size());
        const int I = static_cast<int>(prototype.triangles.size());
        if (prototype.renderMode != renderMode || V == 0)
            continue;
        const uint8_t* bytes = patch->numberOfObjects.data() + s * slotBytes;
        for (int y = 0; y < P; ++y)
        {
            for (int x = 0; x < P; ++x)
            {
                const uint8_t b = bytes[y * P + x];
                if (b == 0)
                    continue;
                const int n = SampleInstanceCount(x, y, b, density, outVertexCount, V, outIndexCount, I);
                // The running totals feed the next sample's cap. Three quads add 12 vertices and
                // 18 indices.
                outVertexCount += n * V;
                outIndexCount += n * I;
            }
        }
    }
}

Mesh* DetailDatabase::BuildMesh(int patchX, int patchY, const Vector3f& terrainSize, int renderMode, float density)
{
    int vertexCount = 0;
    int indexCount = 0;
    ComputePatchMeshSize(patchX, patchY, renderMode, density, vertexCount, indexCount);
    // Nothing to draw, which callers must expect: no such patch, no instance of this render mode,
    // or a density that rounds down to none.
    if (vertexCount == 0 || indexCount == 0)
        return nullptr;
    MeshArrays arrays;
    arrays.vertices.resize(vertexCount);
    arrays.normals.resize(vertexCount);
    if (renderMode == 0)
        arrays.tangents.resize(vertexCount);
    arrays.uvs.resize(vertexCount);
    arrays.uv1s.resize(vertexCount);
    arrays.colors.resize(vertexCount);
    arrays.indices.resize(indexCount);
    float largestHalfWidth = 0.0f;
    float largestHeight = 0.0f;
    const int written = GenerateMesh(patchX, patchY, terrainSize, renderMode, density, arrays, largestHalfWidth,
                                     largestHeight);
    // Catches the -1 of a failed fill and also the 0 returned when there is no owner to supply a
    // heightmap. The mesh object is created only after this check, so there is nothing to destroy
    // on failure.
    if (written != vertexCount)
    {
        ErrorString("A detail patch mesh was not filled as counted");
        return nullptr;
    }
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    if (mesh == nullptr)
        return nullptr;
    mesh->ResetToDefaults();
    mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    mesh->SetHideFlags(kTerrainObjectHideFlags);
    mesh->Clear();
    mesh->SetVertices(arrays.vertices.data(), vertexCount);
    mesh->SetColorsPacked(arrays.colors.data(), vertexCount);
    mesh->SetNormals(arrays.normals.data(), vertexCount);
    mesh->SetUV(arrays.uvs.data(), vertexCount);
    mesh->SetUV1(arrays.uv1s.data(), vertexCount);
    if (renderMode == 0)
        mesh->SetTangents(arrays.tangents.data(), vertexCount);
    mesh->SetIndices(arrays.indices.data(), static_cast<unsigned>(indexCount), 0, kMeshIndices16Bit);
    if (renderMode == 0)
    {
        // Every vertex of a billboard sits at its root; the quads open up around it in the
        // shader, so the bounds must make room for the largest of them.
        const float m = std::max(largestHalfWidth, largestHeight);
        // With a largest half width of 1 and height of 2, m is 2: the box grows by 2 to each side
        // in x and z, while in y its bottom stays and its top rises by 2, because the centre moves
        // up by the same 1 that the extent gains.
        AABB bounds = mesh->GetBounds();
        Vector3f extent = bounds.m_Extent + Vector3f(m, m * 0.5f, m);
        Vector3f center = bounds.m_Center + Vector3f(0.0f, m * 0.5f, 0.0f);
        mesh->SetBounds(AABB(center, extent));
    }
    return mesh;
}

// Returns the number of vertices written, 0 without a patch or owner, or -1 when the arrays do not
// fit what is generated. The two size results are only ever raised, so the caller must start them
// at zero.
int DetailDatabase::GenerateMesh(int patchX, int patchY, const Vector3f& terrainSize, int renderMode, float density,
                                 MeshArrays& arrays, float& outHalfWidth, float& outHeight)
{
    const DetailPatch* patch = FindPatch(patchX, patchY);
    if (patch == nullptr || m_Owner == nullptr)
        return 0;
    const Heightmap& heightmap = m_Owner->m_Heightmap;
    const int N = m_PatchCount;
    const int P = m_PatchSamples;
    const size_t slotBytes = static_cast<size_t>(P) * static_cast<size_t>(P);
    // Samples along a whole side of the terrain; its inverse is the width of one sample in 0..1
    // terrain coordinates.
    const float R = static_cast<float>(N) * static_cast<float>(P);
    const float inverseR = 1.0f / R;
    const size_t vertexCapacity = arrays.vertices.size();
    const size_t indexCapacity = arrays.indices.size();
    int vertexCount = 0;
    size_t indexCount = 0;
    XorshiftRandom random(0);
    for (size_t s = 0; s < patch->layerIndices.size(); ++s)
    {
        const size_t prototypeIndex = patch->layerIndices[s];
        if (prototypeIndex >= m_DetailPrototypes.size() || (s + 1) * slotBytes > patch->numberOfObjects.size())
            continue;
        const DetailPrototype& prototype = m_DetailPrototypes[prototypeIndex];
        const int V = static_cast<int>(prototype.vertices.size());
        const size_t I = prototype.triangles.size();
        if (prototype.renderMode != renderMode || V == 0)
            continue;
        const float noiseSpread = prototype.noiseSpread;
        const float minWidth = prototype.minWidth, widthRange = prototype.maxWidth - prototype.minWidth;
        const float minHeight = prototype.minHeight, heightRange = prototype.maxHeight - prototype.minHeight;
        const ColorRGBAf dry = prototype.dryColor;
        const ColorRGBAf healthy = prototype.healthyColor;
        const uint8_t* bytes = patch->numberOfObjects.data() + s * slotBytes;
        for (int y = 0; y < P; ++y)
        {
            for (int x = 0; x < P; ++x)
            {
                const uint8_t b = bytes[y * P + x];
                if (b == 0)
                    continue;
                const uint32_t k = static_cast<uint32_t>(s * slotBytes) + static_cast<uint32_t>(y * P + x);
                // Reseeding for each sample makes its instances independent of how many its
                // neighbours have, and a higher density adds instances after the ones already
                // there. In a grid of 4, patch (1, 2) gives 6 * 1013 = 6078; slot 0 with 16
                // samples a patch at x 3, y 1 adds 19, for a seed of 6097.
                random.SetSeed((static_cast<uint32_t>(N) * static_cast<uint32_t>(patchX) + static_cast<uint32_t>(patchY)) *
                                   1013u +
                               k);
                // The sample's lower corner in 0..1 terrain coordinates: with 4 patches of 16,
                // sample 8 of patch 1 lies at 8 / 64 + 1 / 4 = 0.375.
                const float cx = static_cast<float>(x) * inverseR + static_cast<float>(patchX) / static_cast<float>(N);
                const float cy = static_cast<float>(y) * inverseR + static_cast<float>(patchY) / static_cast<float>(N);
                const int instances =
                    SampleInstanceCount(x, y, b, density, vertexCount, V, static_cast<int>(indexCount), static_cast<int>(I));
                for (int instance = 0; instance < instances; ++instance)
                {
                    // Checked before anything of the instance is written, so a mismatch with the
                    // counting pass ends in -1 instead of writing past the arrays.
                    if (static_cast<size_t>(vertexCount + V) > vertexCapacity || indexCount + I > indexCapacity)
                        return -1;
                    // The order of the draws, u, then v, then the turn angle further down, is part
                    // of the result: changing it would move the instances.
                    const float u = Next01(random) * inverseR + cx;
                    const float v = Next01(random) * inverseR + cy;
                    const Vector3f p(terrainSize.x * u, heightmap.GetInterpolatedHeight(u, v), terrainSize.z * v);
                    // Noise of -0.69 gives 0 and 0.793 gives 1; a noise of 0 gives about 0.465.
                    // Nothing clamps t, so width and height can go past their limits, while ToByte
                    // clamps the colours. The noise is sampled at terrain positions, so the tint
                    // runs on smoothly across patch borders.
                    const float t = (PerlinNoise::Noise(p.x * noiseSpread, p.z * noiseSpread) + 0.69f) / 1.483f;
                    const ColorRGBA32 color(ToByte(dry.r * (1.0f - t) + healthy.r * t),
                                            ToByte(dry.g * (1.0f - t) + healthy.g * t),
                                            ToByte(dry.b * (1.0f - t) + healthy.b * t),
                                            ToByte(dry.a * (1.0f - t) + healthy.a * t));
                    // The same t drives colour and size, so plants closer to the healthy colour
                    // are also closer to the maximum size. With limits 1 and 2, a t of 0.465 gives
                    // 1.465.
                    const float width = minWidth + widthRange * t;
                    const float height = minHeight + heightRange * t;
                    for (int i = 0; i < V; ++i)
                    {
                        const size_t target = static_cast<size_t>(vertexCount + i);
                        arrays.uv1s[target] = Vector2f(u, v);
                        arrays.uvs[target] = i < static_cast<int>(prototype.uvs.size()) ? prototype.uvs[i] : Vector2f(0, 0);
                        const ColorRGBA32 own = i < static_cast<int>(prototype.colors.size())
                                                    ? prototype.colors[i]
                                                    : ColorRGBA32(255, 255, 255, 255);
                        arrays.colors[target] = ColorRGBA32(MultiplyBytes(own.r, color.r), MultiplyBytes(own.g, color.g),
                                                            MultiplyBytes(own.b, color.b), MultiplyBytes(own.a, color.a));
                    }
                    // Shifts the prototype's indices to this instance's first vertex: the second
                    // quad of a patch turns 0, 1, 2, 2, 3, 0 into 4, 5, 6, 6, 7, 4.
                    for (size_t i = 0; i < I; ++i)
                        arrays.indices[indexCount + i] = static_cast<uint16_t>(prototype.triangles[i] + vertexCount);
                    if (renderMode == 0)
                    {
                        const float halfWidth = 0.5f * width;
                        const Vector3f normal = heightmap.GetInterpolatedNormal(u, v);
                        // Offsets from the root in the corner order of SetupPrototypeQuad, passed
                        // on in the tangents. In this mode a prototype's own vertex positions are
                        // not used, and vertices after the fourth get no offset.
                        const Vector4f corners[4] = {Vector4f(-halfWidth, 0.0f, 0.0f, 0.0f),
                                                     Vector4f(-halfWidth, height, 0.0f, 0.0f),
                                                     Vector4f(halfWidth, height, 0.0f, 0.0f),
                                                     Vector4f(halfWidth, 0.0f, 0.0f, 0.0f)};
                        for (int i = 0; i < V; ++i)
                        {
                            const size_t target = static_cast<size_t>(vertexCount + i);
                            arrays.vertices[target] = p;
                            arrays.normals[target] = normal;
                            arrays.tangents[target] = i < 4 ? corners[i] : Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
                        }
                        // BuildMesh enlarges the mesh bounds by these, since the vertex positions
                        // alone do not show the size of the quads.
                        outHalfWidth = std::max(outHalfWidth, halfWidth);
                        outHeight = std::max(outHeight, height);
                    }
                    else
                    {
                        // A turn of up to 2π about the vertical axis; the quaternion takes half
                        // the angle.
                        const float angle = Next01(random) * 6.283185f;
                        const Quaternionf rotation(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
                        const Vector3f scale(width, height, width);
                        // In mode 2 every vertex takes the ground's normal at the root, so the
                        // whole instance is lit like the terrain below it. Otherwise the
                        // prototype's own normals are turned with it.
                        const Vector3f terrainNormal =
                            renderMode == 2 ? heightmap.GetInterpolatedNormal(u, v) : Vector3f(0.0f, 1.0f, 0.0f);
                        for (int i = 0; i < V; ++i)
                        {
                            const size_t target = static_cast<size_t>(vertexCount + i);
                            const Vector3f& local = prototype.vertices[i];
                            // Scaled first, then turned, then moved to the root. Scaling after the
                            // turn would stretch the shape along the terrain's axes instead of its
                            // own.
                            arrays.vertices[target] =
                                p + rotation * Vector3f(local.x * scale.x, local.y * scale.y, local.z * scale.z);
                            if (renderMode == 2)
                                arrays.normals[target] = terrainNormal;
                            else
                                arrays.normals[target] = i < static_cast<int>(prototype.normals.size())
                                                             ? rotation * prototype.normals[i]
                                                             : Vector3f(0.0f, 1.0f, 0.0f);
                        }
                    }
                    // Advanced only once the instance is complete. At the end of each sample the
                    // totals equal those of ComputePatchMeshSize, so the next call to
                    // SampleInstanceCount sees the same remaining budget.
                    vertexCount += V;
                    indexCount += I;
                }
            }
        }
    }
    // The index total is compared here and the vertex total by BuildMesh, so between them both
    // arrays are known to be filled exactly.
    return indexCount == indexCapacity ? vertexCount : -1;
}
