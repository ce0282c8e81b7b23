#pragma once

// The renderer that draws a mesh deformed by a list of bone Transforms (class 137). Once per
// rendered frame the skinning pass prepares one SkinMeshInfo per renderer in the skin list, runs
// the deformations as one job group on the job scheduler and finishes them; the deformed vertices
// go straight into the renderer's own dynamic vertex buffer. The renderer keeps the local bounds
// of its last deformation (in its root space: its Transform's world position and rotation, no
// scale) for culling, and hands the deformed data to a cloth on its game object in the cloth pass.
//
// The skin list holds the renderers the frame passes deform: enabled, active, and visible, kept
// up to date offscreen, or with bounds still to compute.
//
// Provided to the engine's class list by ProvideSkinnedMeshClasses. Main thread only, except the
// deformations of a pass, which touch only their own records, outputs and bounds.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Deformation/SkinMeshInfo.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class JobScheduler;
class Mesh;
class SkinnedClothLink;
class Transform;
class VBO;

class SkinnedMeshRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS(SkinnedMeshRenderer, Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    // Flag bit of PrepareSkin: deform in root space even with a cloth (the immediate paths).
    static const int kPrepareInRootSpace = 1;

    SkinnedMeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Deletes the buffer through the device and leaves the mesh's user list and the skin list.
    ~SkinnedMeshRenderer() override;

    // Registers the visibility and mesh messages.
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void DeactivateComponent(int mode) override;
    void UpdateSceneRegistration() override;

    // ---- Fields ----
    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    void UpdateCachedMesh();
    const std::vector<PPtr<Transform>>& GetBones() const { return m_Bones; }
    // Takes effect at the next deformation; the bounds are not marked.
    void SetBones(const std::vector<PPtr<Transform>>& bones) { m_Bones = bones; }
    int GetQuality() const { return m_Quality; }
    // Stored unchecked; a value other than 0, 1, 2 or 4 deforms as 0 (the quality level's count).
    void SetQuality(int quality) { m_Quality = quality; }
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    // Last reported visible ("OnBecameVisible") and not since invisible.
    bool IsVisible() const { return m_Visible; }
    void SetUpdateWhenOffscreen(bool update);
    void SetCloth(SkinnedClothLink* cloth) { m_Cloth = cloth; }
    SkinnedClothLink* GetCloth() const { return m_Cloth; }

    // ---- State, for the passes and their tests ----
    bool IsInSkinList() const { return m_SkinListNode.IsInList(); }
    bool IsBoundsDirty() const { return m_DirtyAABB; }
    const AABB& GetSkinnedBounds() const { return m_AABB; }
    uint32_t GetChannelsInVBO() const { return m_ChannelsInVBO; }
    uint32_t GetMissingChannels() const { return m_MissingChannels; }
    VBO* GetVBO() const { return m_VBO; }
    // The bones per vertex the next preparation uses.
    int GetEffectiveBonesPerVertex() const;

    // ---- Skinning ----
    // Fills the record; false (with the zero box, nothing allocated, nothing mapped) when the
    // renderer cannot be deformed now.
    bool PrepareSkin(uint32_t requestedChannels, SkinMeshInfo& info, int flags);
    void FinishSkin(SkinMeshInfo& info);
    // Prepares, deforms on this thread and finishes.
    void SkinImmediate(uint32_t requestedChannels, int flags);
    static void SkinAll(bool clothPass);
    static void FinishAll(bool clothPass);
    // The player loop's skinning pass: SkinAll(false), then FinishAll(false).
    static void UpdateAllSkinnedMeshes();
    static int32_t SkinJob(void* record);
    // The scheduler the passes run their jobs on; null (the default) is the process's. Benchmarks
    // compare worker counts through it.
    static void SetSkinningJobScheduler(JobScheduler* scheduler);
    // Renderers in the skin list, in list order.
    static int GetSkinListCount();

    // ---- Render interface ----
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void GetWorldAABB(AABB& outBox) override;
    void GetLocalAABB(AABB& outBox) override;
    void UpdateSceneSlot(SceneSlot& slot, int flags) override;

    // ---- Message reactions ----
    void OnBecameVisible();
    void OnBecameInvisible();
    void OnMeshModified();
    void OnMeshDeleted();

private:
    void UpdateSkinListMembership(bool active);
    bool FailPreparation();
    VBO* GetOrCreateVBO();
    void RebuildSourceVertices(Mesh& mesh, uint32_t channels);
    bool CheckInfluences(Mesh& mesh, const void* influences, int bonesPerVertex, int boneCount);
    void PrepareClothNormals(Mesh& mesh, const SkinMeshInfo& info);
    // At the end of the cloth pass: what the cloth wrote into that buffer of the renderer's own is
    // what the mapped buffer must draw.
    void CopyClothPositionsToDrawnBuffer(const SkinMeshInfo& info);
    void MarkMeshChanged();
    static void FreeRecord(SkinMeshInfo& info);

    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh;
    std::vector<PPtr<Transform>> m_Bones;
    AABB m_AABB;
    int32_t m_Quality;
    bool m_UpdateWhenOffscreen;
    bool m_DirtyAABB;
    bool m_Visible;
    bool m_VBODirty;
    bool m_BecameVisible;
    VBO* m_VBO;
    std::unique_ptr<uint8_t[]> m_SourceVertices;
    int32_t m_SourceCapacity;
    int32_t m_SourceStride;
    uint32_t m_ChannelsInVBO;
    uint32_t m_MissingChannels;
    SkinnedClothLink* m_Cloth;
    IntrusiveListElement<Object> m_MeshUserNode;
    IntrusiveListElement<SkinnedMeshRenderer> m_SkinListNode;

    // The bone indices of the mesh's influences are checked once per mesh change (and again for a
    // new layout or bone count), never per frame.
    int32_t m_CheckedBonesPerVertex;
    int32_t m_CheckedBoneCount;
    bool m_BoneIndicesValid;
    // The record of the running pass was prepared in the cloth's space (its bounds are turned
    // back when finished).
    bool m_PreparedWithClothRoot;
    // A cloth needs normals even when the buffer has no normal slot: they are deformed from a
    // position-and-normal copy of the mesh into a buffer of the renderer's own.
    SkinMeshInfo m_ClothRecord;
    bool m_ClothRecordActive;
    bool m_ClothSourceDirty;
    std::vector<uint8_t> m_ClothSource;
    std::vector<uint8_t> m_ClothOutput;
};

// Hands class 137 to the engine's class list.
bool ProvideSkinnedMeshClasses();
