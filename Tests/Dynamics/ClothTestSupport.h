#pragma once

// Shared by the cloth tests: the sheet every cloth test drapes, with the extra vertex data a test
// asks for and the seam duplicates a modeller leaves, and the stored form of the cloth base that
// the cloth kinds' stored forms extend.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Mesh;

namespace clothtest
{
// The channels of a cloth drawn with positions and normals only.
const uint32_t kPositionNormal = kVertexChannelMaskVertex | kVertexChannelMaskNormal;

struct SheetMeshOptions
{
    int cells = 2;
    float size = 1.0f;
    // About the game object's origin; otherwise from the origin towards +x and +z.
    bool centred = true;
    bool uv = false;     // (column, row) / cells
    bool uv1 = false;    // (row, column) / cells
    bool colors = false; // (row × 60, column × 60, 7, 255)
    // Off: the collision triangles are left to the mesh's own rebuild from the triangles, as a
    // script's triangles are.
    bool collision = true;
};

// `cells` × `cells` squares in the XZ plane; particle (row, column) is row × (cells + 1) + column.
// A test may change any of it before the mesh is built.
struct SheetMesh
{
    explicit SheetMesh(const SheetMeshOptions& options = SheetMeshOptions());
    // Adds a duplicate of `particle` with its data, drawn by a triangle of its own; physics sees
    // only the particles.
    void Duplicate(int particle);
    // A texture seam down column `column` (0 < column < cells), as a modeller leaves where a
    // texture wraps: each particle of the column gets a duplicate with u = 0 (the sheet needs
    // UVs), and the cells right of the column are drawn with the duplicates. Physics still sees
    // one welded sheet; the drawn triangles keep the particle triangles' order.
    void SeamAlongColumn(int column, int cells);

    int particles = 0;
    bool collision = true;
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv, uv1;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> particleTriangles;
    std::vector<int32_t> seamTriangles;
    // The drawn triangles in place of the particle triangles when not empty.
    std::vector<int32_t> drawnTriangles;
};

// Fills `mesh` with the sheet (a channel only where the sheet has data for it).
void FillSheetMesh(Mesh& mesh, const SheetMesh& sheet);

// The stored form of the cloth base: the Behaviour part, then the cloth settings, with the
// component's defaults. The stored forms of the cloth kinds extend it with their own fields.
struct StoredClothFields
{
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    float bending = 0.0f, stretching = 1.0f, damping = 0.0f, thickness = 0.2f;
    bool useGravity = true, selfCollision = false;
    Vector3f external, random;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        transfer.AlignStream();
        transfer.Transfer(bending, "m_BendingStiffness");
        transfer.Transfer(stretching, "m_StretchingStiffness");
        transfer.Transfer(damping, "m_Damping");
        transfer.Transfer(thickness, "m_Thickness");
        transfer.Transfer(useGravity, "m_UseGravity");
        transfer.Transfer(selfCollision, "m_SelfCollision");
        transfer.AlignStream();
        transfer.Transfer(external, "m_ExternalAcceleration");
        transfer.Transfer(random, "m_RandomAcceleration");
    }
};
} // namespace clothtest
