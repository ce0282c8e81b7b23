#pragma once

// A mesh's buffer as the batching code sees it: it lends back the arrays it was given (the mesh's
// own, not a copy), draws nothing, and remembers whether the accesses it lent were ended. A test
// can make it refuse to lend either part. Shared by the batching tests and benchmark.

#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

namespace gfxdevicetest
{
class MeshArraysVBO : public VBO
{
public:
    void UpdateVertexData(const VertexStreamData& data) override { m_Streams = data; }
    void UpdateIndexData(const IndexBufferData& data) override { m_Indices = data; }
    void DrawVBO(const ChannelBindings&, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t) override
    {
    }
    void DrawCustomIndexed(const ChannelBindings&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
    }
    bool MapVertexStream(VertexStreamData&) override { return false; }
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    bool GetVertexStreamData(VertexStreamData& outData) override
    {
        outData = VertexStreamData();
        if (!lendsVertices)
            return false;
        outData = m_Streams;
        m_IsStreamMapped = true;
        return true;
    }
    bool GetIndexData(IndexBufferData& outData) override
    {
        outData = IndexBufferData();
        if (!lendsIndices)
            return false;
        outData = m_Indices;
        indexDataLent = true;
        return true;
    }
    void ReleaseIndexData() override { indexDataLent = false; }
    size_t GetRuntimeMemorySize() const override { return 0; }

    bool AccessesEnded() const { return !IsVertexStreamMapped() && !indexDataLent; }

    bool lendsVertices = true;
    bool lendsIndices = true;
    bool indexDataLent = false;

private:
    VertexStreamData m_Streams;
    IndexBufferData m_Indices;
};
} // namespace gfxdevicetest
