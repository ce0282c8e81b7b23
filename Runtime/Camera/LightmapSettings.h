#pragma once

// LightmapSettings (class 157, manager slot 20, one per level): the level's baked lightmaps. A
// renderer's lightmap index selects one entry; the render loops bind that entry's textures and
// the renderer's tiling and offset before drawing it. The runtime table keeps each entry's
// device texture names, rebuilt whenever the list is loaded, replaced or appended to.
//
// Stored form (no version): "m_Lightmaps" (a vector of "LightmapData": "m_Lightmap",
// "m_IndirectLightmap"), "m_LightmapsMode", "m_UseDualLightmapsInForward", alignment.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector4.h"

class Texture2D;

struct LightmapData
{
    QUARN_DECLARE_SERIALIZE(LightmapData)

    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;
};

class LightmapSettings : public LevelGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(LightmapSettings, LevelGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    // Appending stops here; a renderer index of 255 means no lightmap.
    static const int kMaxLightmaps = 254;
    static const int kNoLightmapIndex = 255;

    LightmapSettings(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~LightmapSettings() override;

    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;

    // Replaces the list, without a limit.
    void SetLightmaps(const std::vector<LightmapData>& lightmaps);
    // For additive level loads: the list grows by the incoming count, but only as many as fit
    // below the limit are copied; the rest stay empty (and the error says how many were kept).
    void AppendLightmaps(const std::vector<LightmapData>& lightmaps);
    const std::vector<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    int GetLightmapCount() const { return static_cast<int>(m_Lightmaps.size()); }

    // Whether the index selects an entry that has a lightmap texture.
    bool HasLightmap(int index) const;
    // Binds the renderer's lightmap and sets "LIGHTMAP_ON"; false (and "LIGHTMAP_OFF") when the
    // index selects no entry with a lightmap. An entry without an indirect lightmap binds black.
    bool SetupRendererLightmap(int index, const Vector4f& tilingOffset, bool setLightmapMatrix) const;

    int GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int mode) { m_LightmapsMode = mode; }
    bool GetUseDualLightmapsInForward() const { return m_UseDualLightmapsInForward; }
    void SetUseDualLightmapsInForward(bool use) { m_UseDualLightmapsInForward = use; }

private:
    struct RuntimeEntry
    {
        TextureID lightmap = 0;
        TextureID indirectLightmap = 0;
    };
    void Rebuild();

    std::vector<LightmapData> m_Lightmaps;
    int32_t m_LightmapsMode;
    bool m_UseDualLightmapsInForward;
    std::vector<RuntimeEntry> m_Table;
};

// Null when the level has none.
LightmapSettings* GetLightmapSettings();

bool ProvideLightmapSettingsClasses();
// Additive level loads count and append lightmaps through these.
void InstallLightmapLevelLoadServices();
void RemoveLightmapLevelLoadServices();
