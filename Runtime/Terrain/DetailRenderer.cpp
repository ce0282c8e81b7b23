/*
 * Keeps detail meshes cached per render mode and turns them into draw requests for one camera at a
 * time. Render advances the frame counter, then walks the patches around the camera, where
 * GetPatchEntry finds or builds each entry and stamps it with that counter. A second pass queues
 * the visible entries, and a last one erases those without the current stamp. The reload methods
 * only erase, so the next Render that reaches those patches builds them again. Entries own their
 * meshes, so removal goes through EraseEntry.
 */
#include "Runtime/Terrain/DetailRenderer.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// Indexed by render mode, so the order must stay that of the modes: the billboard shader has to be
// entry 0, which Render tests for support.
const char* const kDetailShaderNames[DetailRenderer::kRenderModeCount] = {
    "Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
    "Hidden/TerrainEngine/Details/Vertexlit",
    "Hidden/TerrainEngine/Details/WavingDoublePass",
};
const int kDetailMaterialHideFlags = 13;

struct DetailPropertyNames
{
    FastPropertyName cutoff{"_Cutoff"};
    FastPropertyName mainTex{"_MainTex"};
    FastPropertyName maxDistanceSqr{"_maxDistanceSqr"};
    FastPropertyName cameraPosition{"_CameraPosition"};
    FastPropertyName waveAndDistance{"_WaveAndDistance"};
    FastPropertyName wavingTint{"_WavingTint"};
    FastPropertyName cameraRight{"_CameraRight"};
    FastPropertyName cameraUp{"_CameraUp"};
};

// A whole patch number within ±10⁶; NaN (a terrain of size 0) counts as 0. The grid clamps it
// further, so a camera far away visits the nearest edge patches.
int ToPatchNumber(float value)
{
    if (!(value == value))
        return 0;
    // Clamping comes before the cast because converting a float beyond the int range is undefined;
    // an infinite quotient ends as ±1000000.
    return static_cast<int>(std::min(std::max(value, -1.0e6f), 1.0e6f));
}

const DetailPropertyNames& Names()
{
    static const DetailPropertyNames s_Names;
    return s_Names;
}
} // namespace

// The index is kept in eight bits, so -1 is stored and read back as 255. Without a script mapper
// CreateMaterial gets a null shader, and a material that comes back null stays null in its slot.
DetailRenderer::DetailRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int lightmapIndex)
    : m_TerrainData(terrainData), m_TerrainSize(0.0f, 0.0f, 0.0f), m_LightmapIndex(static_cast<uint8_t>(lightmapIndex)),
      m_Position(position)
{
    ScriptMapper* mapper = GetScriptMapper();
    for (int mode = 0; mode < kRenderModeCount; ++mode)
    {
        Shader* shader = mapper != nullptr ? mapper->FindShader(kDetailShaderNames[mode]) : nullptr;
        m_Materials[mode] = Material::CreateMaterial(shader, kDetailMaterialHideFlags);
        if (m_Materials[mode] != nullptr)
            m_Materials[mode]->SetFloat(Names().cutoff, 0.375f);
    }
}

DetailRenderer::~DetailRenderer()
{
    Cleanup();
    ClearCaches();
}

void DetailRenderer::Cleanup()
{
    for (Material*& material : m_Materials)
    {
        if (material != nullptr)
            DeleteObject(material);
        material = nullptr;
    }
}

// The entry holds the owning pointer to its mesh, so the mesh has to go before the map node does.
// Erasing from a std::map invalidates only this iterator, which is why the sweeps fetch the next
// one beforehand.
void DetailRenderer::EraseEntry(PatchCache& cache, PatchCache::iterator entry)
{
    if (entry->second.mesh != nullptr)
        DeleteObject(entry->second.mesh);
    cache.erase(entry);
}

void DetailRenderer::ClearCaches()
{
    for (PatchCache& cache : m_PatchCaches)
    {
        while (!cache.empty())
            EraseEntry(cache, cache.begin());
    }
}

void DetailRenderer::ReloadAllDetails()
{
    ClearCaches();
}

void DetailRenderer::ReloadDirtyDetails()
{
    TerrainData* data = m_TerrainData;
    if (data == nullptr)
        return;
    for (PatchCache& cache : m_PatchCaches)
    {
        for (PatchCache::iterator entry = cache.begin(); entry != cache.end();)
        {
            PatchCache::iterator next = std::next(entry);
            if (data->m_DetailDatabase.IsPatchDirty(entry->second.x, entry->second.y))
                EraseEntry(cache, entry);
            entry = next;
        }
    }
}

// Indexing the map creates a blank entry for a new key, and initialised tells it from a built one.
// With 8 patches a side, patch (3, 2) has key 3 + 2 × 8 = 19. A patch with nothing in this mode
// keeps its entry with a null mesh, so BuildMesh is not run for it again on each Render. Density
// counts only at the build.
DetailPatchEntry& DetailRenderer::GetPatchEntry(DetailDatabase& database, int x, int y, int mode, float density)
{
    DetailPatchEntry& entry = m_PatchCaches[mode][x + y * database.m_PatchCount];
    if (entry.initialised == 0)
    {
        entry.mesh = database.BuildMesh(x, y, m_TerrainSize, mode, density);
        entry.empty = entry.mesh == nullptr ? 1 : 0;
        entry.x = x;
        entry.y = y;
        entry.initialised = 1;
    }
    entry.lastUsedFrame = m_FrameCounter;
    return entry;
}

void DetailRenderer::Render(Camera& camera, float viewDistance, int layer, float density)
{
    // NaN fails the comparison and becomes 0, like a negative density.
    density = density > 0.0f ? std::min(density, 1.0f) : 0.0f;
    TerrainData* data = m_TerrainData;
    DetailDatabase* database = data != nullptr ? &data->m_DetailDatabase : nullptr;
    if (IsPlayModeActive() && database != nullptr)
    {
        TimeManager* time = GetTimeManager();
        if (time != nullptr)
            m_WaveTime += time->GetDeltaTime() * database->m_WavingGrassStrength * 0.05f;
    }
    // Has to rise before any entry is fetched: a stamp equal to the counter means used by this
    // call.
    ++m_FrameCounter;
    if (database == nullptr)
        return;
    // Set before any patch is built, because GetPatchEntry passes it to BuildMesh.
    m_TerrainSize = data->m_Heightmap.GetSize();
    const int n = database->m_PatchCount;
    // A new detail resolution (SetDetailResolution tells no one) makes another grid: the patches
    // cached by their numbers in the old one would stand for other patches of the new.
    if (n != m_CachedPatchCount || database->m_PatchSamples != m_CachedPatchSamples)
    {
        ClearCaches();
        m_CachedPatchCount = n;
        m_CachedPatchSamples = database->m_PatchSamples;
    }
    // With n at 0 the clamps below would put both ends at -1 and the loops would ask for patch
    // (-1, -1).
    if (n == 0)
        return;

    database->UpdateDetailPrototypesIfDirty();
    for (Material* material : m_Materials)
    {
        if (material != nullptr)
            material->SetTexture(Names().mainTex, database->GetAtlasTexture());
    }

    GameObject* cameraObject = camera.GetGameObjectPtr();
    Transform* cameraTransform = cameraObject != nullptr ? cameraObject->QueryComponent<Transform>() : nullptr;
    const Vector3f cameraPosition =
        cameraTransform != nullptr ? cameraTransform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    // The camera in the terrain's own space, where the patch meshes and their bounds lie.
    const Vector3f r = cameraPosition - m_Position;
    const float nf = static_cast<float>(n);
    // Rounds to the nearest patch border. On a terrain 200 wide with 32 patches, a camera at x =
    // 100 gives floor(16 + 0.5) = 16, and a view distance of 20 gives ceil(3.2) + 1 = 5, so
    // columns 11 to 21 are visited.
    const int cx = ToPatchNumber(std::floor(r.x * nf / m_TerrainSize.x + 0.5f));
    const int cz = ToPatchNumber(std::floor(r.z * nf / m_TerrainSize.z + 0.5f));
    // The extra patch makes up for that rounding: a camera at 15.6 patches rounds to 16, and with
    // a reach of 3 patches it still sees 12.6, in patch 12 = 16 - 3 - 1.
    const int rx = ToPatchNumber(std::ceil(nf * viewDistance / m_TerrainSize.x)) + 1;
    const int rz = ToPatchNumber(std::ceil(nf * viewDistance / m_TerrainSize.z)) + 1;
    const int minX = std::min(std::max(cx - rx, 0), n - 1);
    const int maxX = std::min(std::max(cx + rx, 0), n - 1);
    const int minY = std::min(std::max(cz - rz, 0), n - 1);
    const int maxY = std::min(std::max(cz + rz, 0), n - 1);

    const float maxDistanceSquared = viewDistance * viewDistance;
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    Shader* billboardShader = m_Materials[0] != nullptr ? m_Materials[0]->GetShader() : nullptr;
    const bool billboardsSupported = billboardShader != nullptr && billboardShader->IsSupported();

    for (int y = minY; y <= maxY; ++y)
    {
        for (int x = minX; x <= maxX; ++x)
        {
            if (database->IsPatchEmpty(x, y))
                continue;
            for (int mode = billboardsSupported ? 0 : 1; mode < kRenderModeCount; ++mode)
            {
                DetailPatchEntry& entry = GetPatchEntry(*database, x, y, mode, density);
                // The entry may come from an earlier call with another camera, so its old result
                // must not survive.
                entry.visible = 0;
                if (entry.mesh == nullptr)
                    continue;
                const AABB& bounds = entry.mesh->GetBounds();
                const AABB worldBounds(bounds.m_Center + m_Position, bounds.m_Extent);
                // The distance runs to the nearest point of the box and uses terrain space, as r
                // does; only the frustum test needs the box in world space.
                entry.visible = SqrDistanceToAABB(r, bounds) <= maxDistanceSquared && IsAABBInsidePlanes(worldBounds, planes)
                                    ? 1
                                    : 0;
            }
        }
    }

    // The camera's up without its roll towards the view direction, and its right: the billboards
    // face the camera but stay upright.
    Vector3f up(0.0f, 1.0f, 0.0f);
    Vector3f right(1.0f, 0.0f, 0.0f);
    if (cameraTransform != nullptr)
    {
        Vector3f localUp = cameraTransform->InverseTransformDirection(Vector3f(0.0f, 1.0f, 0.0f));
        // Looking straight up or down, world up has only a z part here and nothing is left of it,
        // hence the normalise with a default.
        localUp.z = 0.0f;
        up = NormalizeOrDefault(cameraTransform->TransformDirection(localUp));
        const Vector3f backward = cameraTransform->TransformDirection(Vector3f(0.0f, 0.0f, -1.0f));
        right = NormalizeOrDefault(Cross(backward, up));
    }
    Matrix4x4f matrix;
    matrix.SetTranslate(m_Position);

    const DetailPropertyNames& names = Names();
    MaterialPropertyBlock block;
    for (int mode = 0; mode < kRenderModeCount; ++mode)
    {
        block.Clear();
        block.AddFloat(names.maxDistanceSqr, maxDistanceSquared);
        block.AddVector(names.cameraPosition, Vector4f(r.x, r.y, r.z, 1.0f / maxDistanceSquared));
        // Mode 1 is sent a wave amount of 0, while the clock and speed are the same for all modes.
        block.AddVector(names.waveAndDistance,
                        Vector4f(m_WaveTime, database->m_WavingGrassSpeed * 0.4f,
                                 mode == 1 ? 0.0f : database->m_WavingGrassAmount * 6.0f, maxDistanceSquared));
        const ColorRGBAf& tint = database->m_WavingGrassTint;
        block.AddVector(names.wavingTint, Vector4f(tint.r, tint.g, tint.b, tint.a));
        block.AddVector(names.cameraRight, Vector4f(right.x, right.y, right.z, 0.0f));
        block.AddVector(names.cameraUp, Vector4f(up.x, up.y, up.z, 0.0f));
        if (mode == 0 && !billboardsSupported)
            continue;
        for (auto& keyAndEntry : m_PatchCaches[mode])
        {
            DetailPatchEntry& entry = keyAndEntry.second;
            // The cache still holds patches now out of range, whose visible flag dates from an
            // earlier call; the stamp rules them out.
            if (entry.visible == 0 || entry.mesh == nullptr || entry.lastUsedFrame != m_FrameCounter)
                continue;
            IntermediateRenderer* renderer = new IntermediateRenderer();
            renderer->Init(matrix, entry.mesh, entry.mesh->GetBounds(), PPtr<Material>(m_Materials[mode]), layer, false,
                           true, 0);
            renderer->SetCustomProperties(block);
            renderer->SetLightmapIndex(m_LightmapIndex);
            AddIntermediateRenderer(*renderer, &camera);
        }
    }

    // Patches this render did not ask for, and billboards that cannot be drawn, lose their meshes.
    for (PatchCache& cache : m_PatchCaches)
    {
        for (PatchCache::iterator entry = cache.begin(); entry != cache.end();)
        {
            PatchCache::iterator next = std::next(entry);
            if (entry->second.lastUsedFrame < m_FrameCounter)
                EraseEntry(cache, entry);
            entry = next;
        }
    }
}
