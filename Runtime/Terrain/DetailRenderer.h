#pragma once

// Draws the grass and detail objects of one terrain around a camera. The terrain script makes one
// per terrain and calls Render once per camera: the detail patches within the view distance get a
// mesh per render mode, built by the detail database once and cached while they stay in range,
// and each visible one is queued on the camera as a one-frame renderer with the waving values.
//
// Render modes: 0 camera-facing billboards, 1 meshes lit by their own normals, 2 meshes lit by the
// terrain's normal; each draws with its own built-in shader.
//
// Main thread only.

#include <cstdint>
#include <map>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class DetailDatabase;
class Material;
class Mesh;
class TerrainData;

// The cached render data of one detail patch in one mode.
struct DetailPatchEntry
{
    Mesh* mesh = nullptr; // owned; null when the patch has nothing of the mode
    uint8_t visible = 0;
    uint8_t empty = 0;
    uint8_t initialised = 0;
    int lastUsedFrame = 0;
    int x = 0;
    int y = 0;
};

class DetailRenderer
{
public:
    static const int kRenderModeCount = 3;

    DetailRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int lightmapIndex);
    // Erases every cached entry (deleting the meshes) and deletes the materials.
    ~DetailRenderer();
    DetailRenderer(const DetailRenderer&) = delete;
    DetailRenderer& operator=(const DetailRenderer&) = delete;

    // Deletes the three materials; the destructor does it when this was not called.
    void Cleanup();

    // Queues the visible detail patches within viewDistance of the camera on it. density (0..1)
    // takes effect for patches built from now on.
    void Render(Camera& camera, float viewDistance, int layer, float density);
    // Every patch is rebuilt when next drawn.
    void ReloadAllDetails();
    // The patches the detail database reports changed are rebuilt when next drawn.
    void ReloadDirtyDetails();

    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = static_cast<uint8_t>(index); }
    void SetPosition(const Vector3f& position) { m_Position = position; }

    Material* GetMaterial(int mode) const { return m_Materials[mode]; }
    int GetFrameCounter() const { return m_FrameCounter; }
    float GetWaveTime() const { return m_WaveTime; }
    // Read access for tests and tools: the entries cached for a mode, by key x + y × patch count.
    const std::map<int, DetailPatchEntry>& GetPatchCache(int mode) const { return m_PatchCaches[mode]; }

private:
    typedef std::map<int, DetailPatchEntry> PatchCache;

    DetailPatchEntry& GetPatchEntry(DetailDatabase& database, int x, int y, int mode, float density);
    static void EraseEntry(PatchCache& cache, PatchCache::iterator entry);
    void ClearCaches();

    Material* m_Materials[kRenderModeCount] = {};
    PPtr<TerrainData> m_TerrainData;
    Vector3f m_TerrainSize;
    uint8_t m_LightmapIndex;
    PatchCache m_PatchCaches[kRenderModeCount];
    Vector3f m_Position;
    int m_FrameCounter = 0;
    float m_WaveTime = 0.0f;
    // The detail grid the cached patches were built for: a new resolution numbers them anew.
    int m_CachedPatchCount = 0;
    int m_CachedPatchSamples = 0;
};
