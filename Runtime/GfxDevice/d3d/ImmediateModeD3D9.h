#pragma once

// Immediate-mode drawing on Direct3D 9: vertices are gathered on the CPU and drawn from user
// memory, quads through a prebuilt list of 8192 quads. A batch is flushed once it holds 8188
// vertices; a triangle strip carries its last two vertices into the next batch so that no
// triangle of it is lost.

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

namespace D3D9
{
class VertexDeclaration;
}
class GfxDeviceD3D9;

struct ImmediateVertexD3D9
{
    float position[3];
    float normal[3];
    uint32_t color;
    float texCoords[8][3];
};
static_assert(sizeof(ImmediateVertexD3D9) == 124, "the immediate vertex declaration describes 124 bytes");

class ImmediateModeD3D9
{
public:
    explicit ImmediateModeD3D9(GfxDeviceD3D9& device);
    ~ImmediateModeD3D9();

    void Begin(GfxPrimitiveType type);
    void Vertex(float x, float y, float z);
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    void TexCoordAll(float x, float y, float z);
    void TexCoord(int unit, float x, float y, float z);
    void End();
    // Empties the gathered vertices and zeroes the current one.
    void Reset();
    // The declaration goes with the device.
    void ReleaseDeclaration();

    static constexpr uint32_t kMaxBatchVertices = 8188;
    static constexpr int kQuadCount = 8192;

private:
    GfxDeviceD3D9& m_Device;
    GfxPrimitiveType m_Type = kPrimitiveTriangles;
    std::vector<ImmediateVertexD3D9> m_Vertices;
    ImmediateVertexD3D9 m_Current;
    D3D9::VertexDeclaration* m_Declaration = nullptr;
    std::vector<uint16_t> m_QuadIndices;
};
