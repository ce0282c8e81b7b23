/*
 * Builds a flat square sheet for the cloth tests and hands it to a Mesh. The constructor lays the
 * particles first and the seam helpers only append behind them, so an index below `particles` is
 * always a particle and its row and column can be worked out from it. Drawing gets the triangles
 * with their duplicates, while the collision data gets the welded particles alone. Edits to the
 * sheet belong before FillSheetMesh, which copies the data.
 */
#include "Tests/Dynamics/ClothTestSupport.h"

#include <gtest/gtest.h>

#include "Runtime/Filters/Mesh/Mesh.h"

namespace clothtest
{
SheetMesh::SheetMesh(const SheetMeshOptions& options) : collision(options.collision)
{
    const int cells = options.cells, side = cells + 1;
    const float size = options.size, offset = options.centred ? size * 0.5f : 0.0f;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
        {
            vertices.push_back(Vector3f(c * size / cells - offset, 0.0f, r * size / cells - offset));
            if (options.uv)
                uv.push_back(Vector2f(float(c) / cells, float(r) / cells));
            if (options.uv1)
                uv1.push_back(Vector2f(float(r) / cells, float(c) / cells));
            if (options.colors)
                colors.push_back(ColorRGBA32(uint8_t(r * 60), uint8_t(c * 60), 7, 255));
        }
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c)
        {
            const int32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
            // Both triangles share the diagonal b–d and face +y. With 2 cells the first square has
            // a = 0, b = 1, d = 3, e = 4 and gives 0 3 1 and 1 3 4.
            particleTriangles.insert(particleTriangles.end(), {a, d, b, b, d, e});
        }
    particles = int(vertices.size());
}

void SheetMesh::Duplicate(int particle)
{
    // The size is read before the push, so it is the new vertex's index. Two corners on the same
    // particle make the triangle zero in area.
    seamTriangles.insert(seamTriangles.end(), {int32_t(vertices.size()), particle, particle});
    vertices.push_back(vertices[particle]);
    if (!uv.empty())
        uv.push_back(uv[particle]);
    if (!uv1.empty())
        uv1.push_back(uv1[particle]);
    if (!colors.empty())
        colors.push_back(colors[particle]);
}

void SheetMesh::SeamAlongColumn(int column, int cells)
{
    const int side = cells + 1;
    std::vector<int32_t> duplicateOf(vertices.size(), -1);
    for (int r = 0; r < side; ++r)
    {
        const int particle = r * side + column;
        duplicateOf[particle] = int32_t(vertices.size());
        vertices.push_back(vertices[particle]);
        if (!uv.empty())
            uv.push_back(Vector2f(0.0f, uv[particle].y));
        if (!uv1.empty())
            uv1.push_back(uv1[particle]);
        if (!colors.empty())
            colors.push_back(colors[particle]);
    }
    drawnTriangles = particleTriangles;
    for (size_t t = 0; t < drawnTriangles.size(); t += 3)
    {
        // A cell right of the column has every corner at the column or beyond.
        bool right = true;
        // The remainder is the column, since these triangles hold particle indices only. With 2
        // cells and column 1, triangle 1 4 2 has columns 1, 1, 2 and becomes 9 10 2, while 0 3 1
        // starts in column 0 and stays.
        for (int c = 0; c < 3; ++c)
            right = right && drawnTriangles[t + c] % side >= column;
        for (int c = 0; right && c < 3; ++c)
            if (duplicateOf[drawnTriangles[t + c]] >= 0)
                drawnTriangles[t + c] = duplicateOf[drawnTriangles[t + c]];
    }
}

void FillSheetMesh(Mesh& mesh, const SheetMesh& sheet)
{
    EXPECT_TRUE(mesh.SetVertices(sheet.vertices.data(), int(sheet.vertices.size())));
    if (!sheet.uv.empty())
    {
        EXPECT_TRUE(mesh.SetUV(sheet.uv.data(), int(sheet.uv.size())));
    }
    if (!sheet.uv1.empty())
    {
        EXPECT_TRUE(mesh.SetUV1(sheet.uv1.data(), int(sheet.uv1.size())));
    }
    if (!sheet.colors.empty())
    {
        EXPECT_TRUE(mesh.SetColorsPacked(sheet.colors.data(), int(sheet.colors.size())));
    }
    std::vector<int32_t> triangles = sheet.drawnTriangles.empty() ? sheet.particleTriangles : sheet.drawnTriangles;
    triangles.insert(triangles.end(), sheet.seamTriangles.begin(), sheet.seamTriangles.end());
    EXPECT_TRUE(mesh.SetTriangles(triangles.data(), unsigned(triangles.size()), 0, false));
    if (!sheet.collision)
        return;
    // Physics never gets the duplicates or the seam triangles, whichever triangles are drawn.
    mesh.GetCollisionTrianglesForWriting().assign(sheet.particleTriangles.begin(), sheet.particleTriangles.end());
    mesh.SetCollisionVertexCount(sheet.particles);
}
} // namespace clothtest
