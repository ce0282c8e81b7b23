#pragma once

// Draws the cloth of its game object: the output lists the Cloth component keeps up to date from
// the simulation. The output positions of a free cloth are already in world space, so the cloth is
// drawn with an identity world matrix and its bounds are kept in world space. New simulation data
// is pulled by the first draw after a step; later cameras of the same frame draw the same buffer.
// While invisible (with pause when not visible) the renderer holds one of the cloth's reasons to
// sleep.
//
// It lives beside the cloth components because it needs them; the mesh libraries stay below the
// physics ones.
//
// Class 161. Main thread only.

#include <cstdint>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Cloth;
class VBO;

class ClothRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS(ClothRenderer, Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    ClothRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Deletes the vertex buffer through the device.
    ~ClothRenderer() override;

    void ResetToDefaults() override;
    // Gives back the reason to sleep it holds: no visibility event would ever do it.
    void PrepareDestroy() override;

    // ---- Render interface ----
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void GetWorldAABB(AABB& outBox) override;
    // The world box in the Transform's frame without scale.
    void GetLocalAABB(AABB& outBox) override;
    // Identity matrix of unit scale, and the world box: the positions are drawn as they are.
    void UpdateSceneSlot(SceneSlot& slot, int flags) override;
    void BecameVisible() override;
    void BecameInvisible() override;

    // Pulls the cloth's new data (the step's data is then consumed) and recomputes the bounds.
    void RefreshFromCloth();

    bool GetPauseWhenNotVisible() const { return m_PauseWhenNotVisible; }
    void SetPauseWhenNotVisible(bool pause) { m_PauseWhenNotVisible = pause; }

    // Channels of the last upload, and those it asked for but the cloth could not supply.
    uint32_t GetChannelsInVBO() const { return m_ChannelsInVBO; }
    uint32_t GetMissingChannels() const { return m_MissingChannels; }
    bool IsPausedWhileInvisible() const { return m_PausedWhileInvisible; }
    // Null when there was no device at construction.
    VBO* GetVBO() const { return m_VBO; }

private:
    // The game object's cloth component, or null.
    Cloth* FindCloth() const;
    void RecomputeBounds(const Cloth& cloth);
    void UploadToVBO(Cloth& cloth, uint32_t channels);

    VBO* m_VBO;
    uint32_t m_ChannelsInVBO;
    uint32_t m_MissingChannels;
    AABB m_Bounds;
    bool m_PauseWhenNotVisible;
    bool m_PausedWhileInvisible;
    // The bounds were never computed (Renderer's own flag of the same name is about the scene).
    bool m_BoundsDirty;
};
