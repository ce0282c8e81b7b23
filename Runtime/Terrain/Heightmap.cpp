/*
 * Stores terrain heights as 16-bit samples on a square grid, with a pyramid of patches, 17 samples
 * a side, that each carry a height error, a height range and a change stamp. An edit changes
 * samples or scale first, brings patch data and the physics height field up to date, then rebuilds
 * the shapes on that field and last calls the change callback. GetPatchIndex gives the slot shared
 * by the per-patch arrays. Error work can be put off, leaving infinity as a mark until
 * RecomputeInvalidPatches runs.
 */
#include "Runtime/Terrain/Heightmap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "External/PhysicsSDK/PhysicsHeightField.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Terrain/PatchIndexStrip.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const float kHeightmapNormalizeScale = 1.0f / Heightmap::kMaxHeightValue;

// Fills the bits below the highest one and adds 1. The decrement keeps exact powers as they are:
// 30 and 32 both give 32.
uint32_t HeightmapNextPowerOfTwo(uint32_t value)
{
    if (value == 0)
        return 0;
    value--;
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    return value + 1;
}

// Levels for a requested resolution, 1 … kMaxLevels; false when the request was larger.
bool HeightmapLevelsForResolution(int resolution, int& outLevels)
{
    // The division rounds down, so a request need not be a grid size: 513 / 17 = 30 goes up to 32,
    // which is bit 5, so 5 levels and 513 samples. 544 / 17 = 32 ends at 513 too.
    uint32_t patches = resolution > 0 ? static_cast<uint32_t>(resolution / 17) : 0u;
    int levels = HighestBit(HeightmapNextPowerOfTwo(patches));
    outLevels = std::max(levels, 1);
    if (outLevels > Heightmap::kMaxLevels)
    {
        outLevels = Heightmap::kMaxLevels;
        return false;
    }
    return true;
}

int HeightmapSizeForLevels(int levels)
{
    return 16 * (1 << levels) + 1;
}

// Each level has a quarter of the patches of the one below it: 2 levels give 16 + 4 + 1 = 21.
int HeightmapPatchCountForLevels(int levels)
{
    int count = 0;
    for (int level = 0; level <= levels; level++)
        count += 1 << (2 * (levels - level));
    return count;
}
} // namespace

Heightmap::Heightmap()
{
}

Heightmap::~Heightmap()
{
    // No shape may outlive the field it stands on.
    while (!m_ShapeUsers.empty())
    {
        HeightmapShapeUser* user = m_ShapeUsers.front();
        user->ReleaseHeightmapShape();
        RemoveShapeUser(user);
    }
    if (m_HeightField != nullptr && m_PhysicsSDK != nullptr)
        m_PhysicsSDK->ReleaseHeightField(*m_HeightField);
}

// Packs the height into the low 16 bits and the material into bits 16 to 22 and again from 24,
// with bit 23 set. The mask keeps a larger index out of bit 23, and the uint16_t cast keeps a
// negative height's sign out of the upper bits. Height 0x1234 with material 5 gives 0x05851234.
uint32_t Heightmap::MakeHeightFieldSample(int16_t height) const
{
    const uint32_t material = static_cast<uint32_t>(m_MaterialIndex) & 0x7Fu;
    return static_cast<uint16_t>(height) | material << 16 | 1u << 23 | material << 24;
}

// desc only points into samples, so the caller must keep that vector alive until the physics call
// is done. Rows run along x because m_Heights stores the y samples of one x together.
void Heightmap::FillHeightFieldDesc(PhysicsHeightFieldDesc& desc, std::vector<uint32_t>& samples) const
{
    samples.resize(m_Heights.size());
    for (size_t i = 0; i < m_Heights.size(); i++)
        samples[i] = MakeHeightFieldSample(m_Heights[i]);
    desc = PhysicsHeightFieldDesc();
    desc.rows = static_cast<uint32_t>(m_Width);
    desc.columns = static_cast<uint32_t>(m_Height);
    desc.format = kPhysicsHeightFieldS16TessellatedMaterials;
    desc.sampleStride = 4;
    desc.verticalExtent = 0.0f;
    desc.thickness = 0.0f;
    desc.convexEdgeThreshold = 4.0f;
    desc.flags = 0;
    desc.samples = samples.data();
}

void Heightmap::CreateNxHeightField()
{
    if (m_HeightField != nullptr)
    {
        UpdateNxHeightField();
        return;
    }
    if (m_PhysicsSDK == nullptr)
        return;
    PhysicsHeightFieldDesc desc;
    std::vector<uint32_t> samples;
    FillHeightFieldDesc(desc, samples);
    m_HeightField = m_PhysicsSDK->CreateHeightField(desc);
}

void Heightmap::UpdateNxHeightField()
{
    if (m_HeightField == nullptr)
        return;
    PhysicsHeightFieldDesc desc;
    std::vector<uint32_t> samples;
    FillHeightFieldDesc(desc, samples);
    m_HeightField->LoadFromDesc(desc);
}

void Heightmap::Notify(int flags)
{
    if (m_Changed)
        m_Changed(flags);
}

void Heightmap::AddShapeUser(HeightmapShapeUser* user)
{
    if (std::find(m_ShapeUsers.begin(), m_ShapeUsers.end(), user) == m_ShapeUsers.end())
        m_ShapeUsers.insert(m_ShapeUsers.begin(), user);
}

void Heightmap::RemoveShapeUser(HeightmapShapeUser* user)
{
    m_ShapeUsers.erase(std::remove(m_ShapeUsers.begin(), m_ShapeUsers.end(), user), m_ShapeUsers.end());
}

void Heightmap::RebuildShapes()
{
    // A rebuild takes the user off the list and puts it back; walk a copy.
    const std::vector<HeightmapShapeUser*> users = m_ShapeUsers;
    for (HeightmapShapeUser* user : users)
    {
        // Rebuilding one user may take another off the list, and a pointer that is no longer
        // listed must not be called.
        if (std::find(m_ShapeUsers.begin(), m_ShapeUsers.end(), user) != m_ShapeUsers.end())
            user->RebuildHeightmapShape();
    }
}

void Heightmap::AwakeAfterLoad()
{
    CreateNxHeightField();
    RebuildShapes();
}

// Coordinates outside the grid read the nearest edge sample, which the normal and interpolation
// code relies on at the borders. The result is scaled, so kMaxHeightValue comes out as m_Scale.y.
float Heightmap::GetHeight(int x, int y) const
{
    if (m_Heights.empty())
        return 0.0f;
    x = std::clamp(x, 0, m_Width - 1);
    y = std::clamp(y, 0, m_Height - 1);
    return Sample(x, y) * m_Scale.y / kMaxHeightValue;
}

float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    float fx = (m_Width - 1) * u;
    float fy = (m_Height - 1) * v;
    // Far outside the grid the truncation would overflow; the clamp in GetHeight gives the edge.
    fx = std::clamp(fx, -1.0f, static_cast<float>(m_Width));
    fy = std::clamp(fy, -1.0f, static_cast<float>(m_Height));
    // std::clamp lets NaN through, and casting NaN to int is undefined, so this check has to come
    // before the casts.
    if (!(fx == fx) || !(fy == fy))
        return 0.0f;
    int ix = static_cast<int>(fx);
    int iy = static_cast<int>(fy);
    float tx = fx - ix;
    float ty = fy - iy;
    float h00 = GetHeight(ix, iy);
    float h11 = GetHeight(ix + 1, iy + 1);
    // Each cell is two triangles split along the diagonal from (0, 0) to (1, 1), and only the
    // corners of one are used. With tx = 0.75, ty = 0.25, h00 = 0, h10 = 4 and h11 = 8 the height
    // is 0.75 × 4 + 0.25 × 4 = 4.
    if (ty < tx)
    {
        float h10 = GetHeight(ix + 1, iy);
        return h00 + tx * (h10 - h00) + ty * (h11 - h10);
    }
    float h01 = GetHeight(ix, iy + 1);
    return h00 + ty * (h01 - h00) + tx * (h11 - h01);
}

// Takes the slope from the eight surrounding samples, the direct neighbours weighted double. A
// rise of 1 per sample along x at a spacing of 1 gives dx = 4 × 2 = 8 and the direction (-8, 5,
// 0); flat ground gives straight up.
Vector3f Heightmap::CalculateNormalSobel(int x, int y) const
{
    float dx = GetHeight(x + 1, y - 1) + 2.0f * GetHeight(x + 1, y) + GetHeight(x + 1, y + 1) -
               (GetHeight(x - 1, y - 1) + 2.0f * GetHeight(x - 1, y) + GetHeight(x - 1, y + 1));
    float dz = GetHeight(x - 1, y + 1) + 2.0f * GetHeight(x, y + 1) + GetHeight(x + 1, y + 1) -
               (GetHeight(x - 1, y - 1) + 2.0f * GetHeight(x, y - 1) + GetHeight(x + 1, y - 1));
    return NormalizeVector3Safe(Vector3f(-dx / m_Scale.x, 5.0f, -dz / m_Scale.z));
}

// Resolves x first, then looks for the y neighbour from the terrain it landed on, so a corner
// sample can be reached through the left or right one. Without a neighbour the final GetHeight
// clamps to the edge.
float Heightmap::GetHeightRespectingNeighbors(int x, int y, const HeightmapNeighbors* renderer) const
{
    const Heightmap* heightmap = this;
    if (renderer != nullptr)
    {
        const HeightmapNeighbors* left = renderer->GetLeftNeighbor();
        const HeightmapNeighbors* right = renderer->GetRightNeighbor();
        if (x < 0 && left != nullptr && left->GetNeighborHeightmap() != nullptr)
        {
            renderer = left;
            heightmap = left->GetNeighborHeightmap();
            // Adjoining terrains share their edge samples, hence the 1: in a 33-wide map x = -1
            // becomes 31, next to the shared column 32, and on the other side x = 33 becomes 1.
            x += heightmap->m_Width - 1;
        }
        else if (x >= m_Width && right != nullptr && right->GetNeighborHeightmap() != nullptr)
        {
            x += 1 - m_Width;
            renderer = right;
            heightmap = right->GetNeighborHeightmap();
        }
        const HeightmapNeighbors* bottom = renderer->GetBottomNeighbor();
        const HeightmapNeighbors* top = renderer->GetTopNeighbor();
        if (y < 0 && bottom != nullptr && bottom->GetNeighborHeightmap() != nullptr)
        {
            heightmap = bottom->GetNeighborHeightmap();
            y += heightmap->m_Height - 1;
        }
        else if (y >= heightmap->m_Height && top != nullptr && top->GetNeighborHeightmap() != nullptr)
        {
            y += 1 - heightmap->m_Height;
            heightmap = top->GetNeighborHeightmap();
        }
    }
    return heightmap->GetHeight(x, y);
}

Vector3f Heightmap::CalculateNormalSobelRespectingNeighbors(int x, int y, const HeightmapNeighbors* renderer) const
{
    auto h = [&](int sx, int sy) { return GetHeightRespectingNeighbors(sx, sy, renderer); };
    float dx = h(x + 1, y - 1) + 2.0f * h(x + 1, y) + h(x + 1, y + 1) -
               (h(x - 1, y - 1) + 2.0f * h(x - 1, y) + h(x - 1, y + 1));
    float dz = h(x - 1, y + 1) + 2.0f * h(x, y + 1) + h(x + 1, y + 1) -
               (h(x - 1, y - 1) + 2.0f * h(x, y - 1) + h(x + 1, y - 1));
    return NormalizeVector3Safe(Vector3f(-dx / m_Scale.x, 5.0f, -dz / m_Scale.z));
}

// Blends the normals of the four grid points around (u, v) and normalises again, since a blend of
// unit vectors can come out shorter. NaN input gives straight up.
Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    float fx = std::clamp((m_Width - 1) * u, -1.0f, static_cast<float>(m_Width));
    float fy = std::clamp((m_Height - 1) * v, -1.0f, static_cast<float>(m_Height));
    if (!(fx == fx) || !(fy == fy))
        return Vector3f(0.0f, 1.0f, 0.0f);
    int ix = static_cast<int>(fx);
    int iy = static_cast<int>(fy);
    float tx = fx - ix;
    float ty = fy - iy;
    Vector3f c00 = CalculateNormalSobel(ix, iy);
    Vector3f c10 = CalculateNormalSobel(ix + 1, iy);
    Vector3f c01 = CalculateNormalSobel(ix, iy + 1);
    Vector3f c11 = CalculateNormalSobel(ix + 1, iy + 1);
    Vector3f a = c00 + (c10 - c00) * tx;
    Vector3f b = c01 + (c11 - c01) * tx;
    return NormalizeVector3Safe(a + (b - a) * ty);
}

float Heightmap::GetSteepness(float u, float v) const
{
    // Rounding can push y a little past 1, where acos returns NaN. The next line turns radians
    // into degrees: y = 0.5 gives 60.
    float y = std::clamp(GetInterpolatedNormal(u, v).y, -1.0f, 1.0f);
    return std::acos(y) * 0.5f / 3.1415927f * 360.0f;
}

// Writes one row of x samples per y, as fractions of the full height. Unlike GetHeight it clamps
// nothing, so the rectangle must lie inside the grid.
void Heightmap::GetHeights(int xBase, int yBase, int width, int height, float* out) const
{
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            out[j * width + i] = Sample(xBase + i, yBase + j) * kHeightmapNormalizeScale;
}

// Takes fractions in the layout GetHeights writes and cuts them to 0 or kMaxHeightValue before the
// cast could overflow. With delayLod the patch errors are only marked as pending, and the callback
// gets 4 instead of 1.
void Heightmap::SetHeights(int xBase, int yBase, int width, int height, const float* values, bool delayLod)
{
    for (int j = 0; j < height; j++)
    {
        for (int i = 0; i < width; i++)
        {
            float scaled = std::floor(values[j * width + i] * kMaxHeightValue + 0.5f);
            // Written so that NaN lands on 0 as well.
            int16_t value = 0;
            if (scaled >= kMaxHeightValue)
                value = kMaxHeightValue;
            else if (scaled > 0.0f)
                value = static_cast<int16_t>(scaled);
            Sample(xBase + i, yBase + j) = value;
        }
    }
    if (m_HeightField != nullptr)
    {
        // A block of width rows of height samples: row i is sample column xBase + i.
        std::vector<uint32_t> block(static_cast<size_t>(width) * height);
        // Turns the layout round, from x running fastest in values to y running fastest in the
        // block: for a height of 3, the sample at offset (1, 2) goes to 1 × 3 + 2 = 5.
        for (int i = 0; i < width; i++)
            for (int j = 0; j < height; j++)
                block[static_cast<size_t>(i) * height + j] = MakeHeightFieldSample(Sample(xBase + i, yBase + j));
        m_HeightField->ReplaceSamples(xBase, yBase, width, height, 4 * height, block.data());
    }
    PrecomputeError(xBase, yBase, width, height, delayLod);
    RebuildShapes();
    Notify(delayLod ? 4 : 1);
}

Vector3f Heightmap::GetSize() const
{
    return Vector3f((m_Width - 1) * m_Scale.x, m_Scale.y, (m_Height - 1) * m_Scale.z);
}

void Heightmap::SetSize(const Vector3f& size)
{
    m_Scale = Vector3f(size.x / (m_Width - 1), size.y, size.z / (m_Height - 1));
    RecomputeAllPatches();
    UpdateNxHeightField();
    RebuildShapes();
    Notify(1);
}

int Heightmap::GetAdjustedSize(int resolution)
{
    int levels = 0;
    if (!HeightmapLevelsForResolution(resolution, levels))
        ErrorString("Heightmap resolution is too large; 4097 is the largest.");
    return HeightmapSizeForLevels(levels);
}

// Throws the heights away, as Resize leaves a flat map. The sample spacing stays, so the extent
// from GetSize changes: going from 33 to 65 samples doubles it.
void Heightmap::SetResolution(int resolution)
{
    int levels = 0;
    if (!HeightmapLevelsForResolution(resolution, levels))
        ErrorString("Heightmap resolution is too large; 4097 is the largest.");
    Resize(levels);
    UpdateNxHeightField();
    RebuildShapes();
    Notify(1);
}

// Needs no error pass because a flat map has an error and height range of 0. The physics field,
// shapes and callback are left to the caller.
void Heightmap::Resize(int levels)
{
    m_Levels = levels;
    m_Width = m_Height = HeightmapSizeForLevels(levels);
    m_Heights.assign(static_cast<size_t>(m_Width) * m_Height, 0);
    int patches = HeightmapPatchCountForLevels(levels);
    m_PrecomputedError.assign(patches, 0.0f);
    m_MinMaxPatchHeights.assign(2 * patches, 0.0f);
    StampAllPatches();
}

void Heightmap::StampAllPatches()
{
    ++m_LastChangeStamp;
    m_PatchChangeStamps.assign(m_PrecomputedError.size(), m_LastChangeStamp);
}

// Levels are stored one after the other, finest first, each row by row. With m_Levels = 2, patch
// (1, 1) of level 1 sits at 16 + 1 × 2 + 1 = 19.
int Heightmap::GetPatchIndex(int x, int y, int level) const
{
    int index = 0;
    for (int k = 0; k < level; k++)
        index += 1 << (2 * (m_Levels - k));
    return index + y * (1 << (m_Levels - level)) + x;
}

float Heightmap::GetPrecomputedError(int x, int y, int level) const
{
    return m_PrecomputedError[GetPatchIndex(x, y, level)];
}

// The box is relative to the terrain's origin, with patch y along z. After a delayed edit the
// stored height range is still the old one until RecomputeInvalidPatches runs.
AABB Heightmap::GetPatchBounds(int x, int y, int level) const
{
    int index = GetPatchIndex(x, y, level);
    float span = static_cast<float>((1 << level) * 16);
    Vector3f min(x * span * m_Scale.x, m_MinMaxPatchHeights[2 * index] * m_Scale.y, y * span * m_Scale.z);
    Vector3f max((x + 1) * span * m_Scale.x, m_MinMaxPatchHeights[2 * index + 1] * m_Scale.y, (y + 1) * span * m_Scale.z);
    return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}

// Takes every 2^level-th sample, with x choosing the row of out. Patch x = 1 at level 1 reads
// columns 32, 34 and so on to 64, which is also where patch 2 begins.
void Heightmap::GetPatchHeights(int x, int y, int level, float* out) const
{
    int s = 1 << level;
    float scale = m_Scale.y / kMaxHeightValue;
    for (int r = 0; r < kPatchSamples; r++)
    {
        const int16_t* row = &m_Heights[static_cast<size_t>(s * (16 * x + r)) * m_Height];
        for (int c = 0; c < kPatchSamples; c++)
            out[r * kPatchSamples + c] = row[s * (16 * y + c)] * scale;
    }
}

// Finds how far the patch's 17 × 17 samples stray from the full grid, by comparing each fine
// sample with the bilinear blend of the coarse ones around it. Level 0 leaves out no samples, so
// its error is 0.
float Heightmap::ComputeMaximumHeightError(int x, int y, int level) const
{
    if (level == 0)
        return 0.0f;
    float coarse[kPatchSamples * kPatchSamples];
    GetPatchHeights(x, y, level, coarse);
    int s = 1 << level;
    float step = 1.0f / (17 * s);
    float scale = m_Scale.y / kMaxHeightValue;
    int xStart = 16 * s * x;
    int yStart = 16 * s * y;
    float error = 0.0f;
    for (int i = 0; i <= 16 * s; i++)
    {
        // This is i / s, the position in coarse samples: at level 1, i = 3 gives 1.5, halfway
        // between coarse samples 1 and 2.
        float a = i * step * 17.0f;
        int ia = static_cast<int>(a);
        int ia1 = std::min(ia + 1, 16);
        float ta = a - ia;
        // Patches reach the last sample exactly; the clamp only guards rounding.
        int fineX = std::min(xStart + i, m_Width - 1);
        const int16_t* row = &m_Heights[static_cast<size_t>(fineX) * m_Height];
        for (int j = 0; j <= 16 * s; j++)
        {
            float b = j * step * 17.0f;
            int ib = static_cast<int>(b);
            int ib1 = std::min(ib + 1, 16);
            float tb = b - ib;
            // The bilinear blend written as differences, so equal corners give their value exactly
            // and a flat patch has no error at all.
            float nearRow = coarse[ia * 17 + ib] + ta * (coarse[ia1 * 17 + ib] - coarse[ia * 17 + ib]);
            float farRow = coarse[ia * 17 + ib1] + ta * (coarse[ia1 * 17 + ib1] - coarse[ia * 17 + ib1]);
            float interpolated = nearRow + tb * (farRow - nearRow);
            float fine = row[std::min(yStart + j, m_Height - 1)] * scale;
            error = std::max(error, std::fabs(fine - interpolated));
        }
    }
    return error;
}

void Heightmap::RecalculateMinMaxHeight(int x, int y, int level)
{
    float heights[kPatchSamples * kPatchSamples];
    GetPatchHeights(x, y, level, heights);
    float minHeight = std::numeric_limits<float>::infinity();
    float maxHeight = -std::numeric_limits<float>::infinity();
    for (float h : heights)
    {
        minHeight = std::min(minHeight, h);
        maxHeight = std::max(maxHeight, h);
    }
    int index = GetPatchIndex(x, y, level);
    // Stored as a fraction of the height scale, which GetPatchBounds multiplies back in.
    m_MinMaxPatchHeights[2 * index] = minHeight / m_Scale.y;
    m_MinMaxPatchHeights[2 * index + 1] = maxHeight / m_Scale.y;
}

void Heightmap::PrecomputeError(int xBase, int yBase, int width, int height, bool delayLod)
{
    // Every patch touched here gets this edit's stamp: the touched ones include those whose
    // normals read an edited sample one beyond their edge.
    ++m_LastChangeStamp;
    for (int level = 0; level <= m_Levels; level++)
    {
        int s = 1 << level;
        int patches = 1 << (m_Levels - level);
        for (int y = 0; y < patches; y++)
        {
            int sy = 16 * s * y;
            // The margin is one sample step of the level. At level 0, patch 0 ends at sample 16,
            // and an edit starting at 17 still touches it, while one starting at 18 does not.
            if (sy + 17 * s < yBase || sy > yBase + height)
                continue;
            for (int x = 0; x < patches; x++)
            {
                int sx = 16 * s * x;
                if (sx + 17 * s < xBase || sx > xBase + width)
                    continue;
                int index = GetPatchIndex(x, y, level);
                m_PatchChangeStamps[index] = m_LastChangeStamp;
                if (delayLod)
                {
                    // Infinity is the mark that RecomputeInvalidPatches looks for; the height
                    // range keeps its old value until then.
                    m_PrecomputedError[index] = std::numeric_limits<float>::infinity();
                    continue;
                }
                m_PrecomputedError[index] = ComputeMaximumHeightError(x, y, level);
                RecalculateMinMaxHeight(x, y, level);
            }
        }
    }
}

void Heightmap::RecomputeAllPatches()
{
    PrecomputeError(0, 0, m_Width, m_Height, false);
}

// Finishes delayed edits and leaves in out the indices of just the patches it recomputed. The
// change stamps stay as they are, since the edit already set them.
void Heightmap::RecomputeInvalidPatches(std::vector<int>& out)
{
    out.clear();
    for (int level = 0; level <= m_Levels; level++)
    {
        int patches = 1 << (m_Levels - level);
        for (int y = 0; y < patches; y++)
        {
            for (int x = 0; x < patches; x++)
            {
                int index = GetPatchIndex(x, y, level);
                if (m_PrecomputedError[index] != std::numeric_limits<float>::infinity())
                    continue;
                m_PrecomputedError[index] = ComputeMaximumHeightError(x, y, level);
                RecalculateMinMaxHeight(x, y, level);
                out.push_back(index);
            }
        }
    }
}

// Takes over the loaded arrays once their sizes agree with the grid. On failure the map becomes a
// flat one of 33 × 33 samples, keeping the scale if that is usable. The physics field is not
// touched here; AwakeAfterLoad sees to it.
bool Heightmap::SetFromStoredData(std::vector<int16_t> heights, std::vector<float> precomputedError,
                                  std::vector<float> minMaxPatchHeights, int width, int height, int levels,
                                  const Vector3f& scale, const char* assetName)
{
    bool gridValid = levels >= 1 && levels <= kMaxLevels && width == height &&
                     width == HeightmapSizeForLevels(levels) &&
                     heights.size() == static_cast<size_t>(width) * height;
    size_t patches = gridValid ? static_cast<size_t>(HeightmapPatchCountForLevels(levels)) : 0;
    // Files that leave out the patch data get it recomputed; counts that disagree with the grid
    // mean the file is damaged.
    bool patchDataMissing = precomputedError.empty() && minMaxPatchHeights.empty();
    if (!patchDataMissing && (precomputedError.size() != patches || minMaxPatchHeights.size() != 2 * patches))
        gridValid = false;
    bool scaleValid = std::isfinite(scale.x) && std::isfinite(scale.y) && std::isfinite(scale.z) &&
                      scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f;
    if (!gridValid || !scaleValid)
    {
        ErrorString(std::string("Terrain data '") + (assetName ? assetName : "") +
                    "' holds a heightmap that is not valid; it is replaced by a flat one.");
        m_Scale = scaleValid ? scale : Vector3f(1.0f, 1.0f, 1.0f);
        Resize(1);
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_Levels = levels;
    m_Scale = scale;
    m_Heights = std::move(heights);
    if (!patchDataMissing)
    {
        m_PrecomputedError = std::move(precomputedError);
        m_MinMaxPatchHeights = std::move(minMaxPatchHeights);
        StampAllPatches();
    }
    else
    {
        m_PrecomputedError.assign(patches, 0.0f);
        m_MinMaxPatchHeights.assign(2 * patches, 0.0f);
        // Must come before RecomputeAllPatches, which writes stamps by index and needs the array
        // at its full size.
        StampAllPatches();
        RecomputeAllPatches();
    }
    return true;
}

// Vertices are numbered with y running fastest, which the index strips have to match. Positions
// are relative to the terrain, not the patch, and texture coordinates span the whole terrain: at
// level 1, patch x = 1, i = 3 is column 38, so u is 38 / (m_Width - 1).
void Heightmap::UpdatePatchMesh(Mesh& mesh, int x, int y, int level, const HeightmapNeighbors* renderer) const
{
    const int kCount = kPatchSamples * kPatchSamples;
    std::vector<Vector3f>& vertices = mesh.GetVerticesForWriting();
    std::vector<Vector3f>& normals = mesh.GetNormalsForWriting();
    std::vector<Vector2f>& uv = mesh.GetUVForWriting();
    vertices.resize(kCount);
    normals.resize(kCount);
    uv.resize(kCount);
    const int s = 1 << level;
    const float heightScale = m_Scale.y / kMaxHeightValue;
    const float uScale = 1.0f / static_cast<float>(m_Width - 1);
    const float vScale = 1.0f / static_cast<float>(m_Height - 1);
    const float uBase = static_cast<float>(16 * s * x) * uScale;
    const float vBase = static_cast<float>(16 * s * y) * vScale;
    for (int i = 0; i < kPatchSamples; ++i)
    {
        const int gx = s * (16 * x + i);
        const float u = static_cast<float>(i * s) * uScale + uBase;
        const int16_t* column = &m_Heights[static_cast<size_t>(gx) * m_Height];
        for (int j = 0; j < kPatchSamples; ++j)
        {
            const int gy = s * (16 * y + j);
            const int vertex = i * kPatchSamples + j;
            vertices[vertex] = Vector3f(static_cast<float>(gx) * m_Scale.x, column[gy] * heightScale,
                                        static_cast<float>(gy) * m_Scale.z);
            uv[vertex] = Vector2f(u, static_cast<float>(j * s) * vScale + vBase);
            // Slopes are taken at full grid resolution whatever the level, so a vertex keeps its
            // normal when the patch is built at another one.
            normals[vertex] = CalculateNormalSobelRespectingNeighbors(gx, gy, renderer);
        }
    }
    mesh.SetChannelsDirty(true, false);
}

// The strip is chosen by the edge mask alone, since patches number their vertices alike; hence the
// unnamed parameters. If the mask yields no strip, this leaves the mesh's indices as they were.
void Heightmap::UpdatePatchIndices(Mesh& mesh, int, int, int, int edgeMask)
{
    unsigned count = 0;
    const uint16_t* strip = GetPatchIndexStrip(edgeMask, count);
    if (strip == nullptr)
        return;
    mesh.SetIndices(strip, count, 0, kMeshIndices16Bit | kMeshIndicesStrip | kMeshIndicesDontComputeRange);
}
