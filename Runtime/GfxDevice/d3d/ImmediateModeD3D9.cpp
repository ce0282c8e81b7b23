/*
 * Collects vertices given one at a time and draws them straight from memory. Normal, Color and the
 * TexCoord methods only change the current vertex; Vertex adds the position and appends a copy, so
 * attributes must be set before their vertex and stay in force until changed, even across Begin.
 * When a batch is full, Vertex draws it through End and starts the next, so one long shape can
 * take several draw calls. The vertex declaration is made at the first draw and kept until
 * ReleaseDeclaration.
 */
#include "Runtime/GfxDevice/d3d/ImmediateModeD3D9.h"

#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

ImmediateModeD3D9::ImmediateModeD3D9(GfxDeviceD3D9& device) : m_Device(device)
{
    memset(&m_Current, 0, sizeof(m_Current));
    m_QuadIndices.resize(kQuadCount * 6);
    for (int quad = 0; quad < kQuadCount; ++quad)
    {
        // Each quad becomes two triangles sharing a diagonal: quad 1 has a = 4 and gets 5, 6, 4
        // and 6, 7, 4. The indices are 16-bit, so kQuadCount must not exceed 16384.
        const uint16_t a = static_cast<uint16_t>(quad * 4);
        uint16_t* indices = &m_QuadIndices[quad * 6];
        indices[0] = a + 1;
        indices[1] = a + 2;
        indices[2] = a;
        indices[3] = a + 2;
        indices[4] = a + 3;
        indices[5] = a;
    }
}

ImmediateModeD3D9::~ImmediateModeD3D9()
{
    ReleaseDeclaration();
}

void ImmediateModeD3D9::ReleaseDeclaration()
{
    if (m_Declaration != nullptr)
        m_Declaration->Release();
    // Null makes the next End create the declaration again, and makes a repeated release harmless.
    m_Declaration = nullptr;
}

void ImmediateModeD3D9::Reset()
{
    m_Vertices.clear();
    memset(&m_Current, 0, sizeof(m_Current));
}

void ImmediateModeD3D9::Begin(GfxPrimitiveType type)
{
    m_Type = type;
    // Vertices left from a batch that was never ended are dropped, not drawn.
    m_Vertices.clear();
}

void ImmediateModeD3D9::Vertex(float x, float y, float z)
{
    const size_t count = m_Vertices.size();
    // Batches split only between whole primitives; 4 suits quads and lines and keeps strips at an
    // even count. With a limit of 100, triangles would split at 102.
    const size_t multiple = m_Type == kPrimitiveTriangles ? 3 : 4;
    if (count >= kMaxBatchVertices && count % multiple == 0)
    {
        // A strip goes on from its last edge: the next batch starts with the last two vertices
        // (at an even position, so its triangles keep the strip's winding).
        ImmediateVertexD3D9 carried[2];
        const bool strip = m_Type == kPrimitiveTriangleStrip;
        if (strip)
        {
            // Copied out first because End clears the vertex list.
            carried[0] = m_Vertices[count - 2];
            carried[1] = m_Vertices[count - 1];
        }
        const GfxPrimitiveType type = m_Type;
        End();
        Begin(type);
        if (strip)
            m_Vertices.assign(carried, carried + 2);
    }
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    m_Vertices.push_back(m_Current);
}

void ImmediateModeD3D9::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void ImmediateModeD3D9::Color(float r, float g, float b, float a)
{
    // Packed as alpha, red, green, blue from the top byte down: bytes of 255 for alpha and red and
    // 0 for the others give 0xFFFF0000.
    m_Current.color = (static_cast<uint32_t>(NormalizedFloatToByte(a)) << 24) |
                      (static_cast<uint32_t>(NormalizedFloatToByte(r)) << 16) |
                      (static_cast<uint32_t>(NormalizedFloatToByte(g)) << 8) | NormalizedFloatToByte(b);
}

void ImmediateModeD3D9::TexCoordAll(float x, float y, float z)
{
    for (auto& coordinate : m_Current.texCoords)
    {
        coordinate[0] = x;
        coordinate[1] = y;
        coordinate[2] = z;
    }
}

void ImmediateModeD3D9::TexCoord(int unit, float x, float y, float z)
{
    // The vertex has eight coordinate sets; any other unit leaves the current vertex unchanged.
    if (unit < 0 || unit > 7)
    {
        ErrorString("Invalid unit for texcoord");
        return;
    }
    m_Current.texCoords[unit][0] = x;
    m_Current.texCoords[unit][1] = y;
    m_Current.texCoords[unit][2] = z;
}

void ImmediateModeD3D9::End()
{
    if (m_Vertices.empty())
        return;
    Device* device = GetD3D9Device();
    if (device == nullptr)
    {
        // Dropped so that they cannot turn up in a later draw.
        m_Vertices.clear();
        return;
    }
    if (m_Declaration == nullptr)
    {
        // Exactly enough for position, normal, colour, eight coordinate sets and the end marker;
        // another element needs a larger array.
        VertexElement elements[12];
        int count = 0;
        auto add = [&](uint16_t offset, uint8_t type, uint8_t usage, uint8_t index)
        {
            VertexElement& element = elements[count++];
            element.stream = 0;
            element.offset = offset;
            element.type = type;
            element.usage = usage;
            element.usageIndex = index;
        };
        // The offsets are written by hand and must match the layout of ImmediateVertexD3D9.
        // Coordinate sets are 12 bytes apart from 28 on, so unit 2 starts at 52.
        add(0, kDeclFloat3, kDeclUsagePosition, 0);
        add(12, kDeclFloat3, kDeclUsageNormal, 0);
        add(24, kDeclColor, kDeclUsageColor, 0);
        for (uint8_t unit = 0; unit < 8; ++unit)
            add(static_cast<uint16_t>(28 + unit * 12), kDeclFloat3, kDeclUsageTexCoord, unit);
        // Stream 0xFF with the unused type is the marker by which Direct3D finds the end of the
        // list.
        elements[count] = VertexElement();
        elements[count].stream = 0xFF;
        elements[count].type = kDeclUnused;
        if (!Succeeded(device->CreateVertexDeclaration(elements, &m_Declaration)))
            m_Declaration = nullptr;
    }
    device->SetVertexDeclaration(m_Declaration);
    m_Device.BeforeDrawCall(true);

    const uint32_t n = static_cast<uint32_t>(m_Vertices.size());
    const uint32_t stride = sizeof(ImmediateVertexD3D9);
    const void* vertices = m_Vertices.data();
    uint32_t primitives = 0;
    switch (m_Type)
    {
    case kPrimitiveTriangles:
        // Integer division leaves out an incomplete last triangle: 7 vertices draw 2.
        primitives = n / 3;
        device->DrawPrimitiveUP(kPrimTriangleList, primitives, vertices, stride);
        break;
    case kPrimitiveTriangleStrip:
        // The count is unsigned, so n - 2 would wrap to a huge number for a single vertex.
        primitives = n >= 2 ? n - 2 : 0;
        device->DrawPrimitiveUP(kPrimTriangleStrip, primitives, vertices, stride);
        break;
    case kPrimitiveQuads:
        // Dividing first drops an incomplete quad: 10 vertices give 2 quads, so 4 triangles. The
        // index table must cover every quad in the batch.
        primitives = n / 4 * 2;
        device->DrawIndexedPrimitiveUP(kPrimTriangleList, 0, n, primitives, m_QuadIndices.data(), kFmtIndex16, vertices,
                                       stride);
        break;
    case kPrimitiveLines:
        primitives = n / 2;
        device->DrawPrimitiveUP(kPrimLineList, primitives, vertices, stride);
        break;
    }
    m_Device.GetFrameStats().AddDrawCall(primitives, n);
    // Only the vertices go; the current attributes carry over to the next batch.
    m_Vertices.clear();
}
