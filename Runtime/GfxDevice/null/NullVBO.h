#pragma once

// The null device's vertex buffers: they keep the descriptions they are given (and, when the
// owner asks for it, an interleaved copy of the vertices) and draw nothing.

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

class NullVBO : public VBO
{
public:
    // With HoldsOwnCopy the vertices are interleaved into a copy of the buffer's own and the kept
    // description points into it; otherwise only the description is kept.
    void UpdateVertexData(const VertexStreamData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                 uint32_t availableChannels) override
    {
    }
    void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                           uint32_t statisticsVertexCount) override
    {
    }
    // Hands out the kept description.
    bool MapVertexStream(VertexStreamData& outData) override;
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    // The null device lends no stream data: the record is cleared and the answer is false.
    bool GetVertexStreamData(VertexStreamData& outData) override;
    bool GetIndexData(IndexBufferData& outData) override;
    void ReleaseIndexData() override {}
    size_t GetRuntimeMemorySize() const override { return 0; }

    const VertexStreamData& GetVertexData() const { return m_VertexData; }
    const IndexBufferData& GetIndexDataRecord() const { return m_IndexData; }

private:
    VertexStreamData m_VertexData;
    std::vector<uint8_t> m_OwnCopy;
    IndexBufferData m_IndexData;
    size_t m_IndexBytes = 0;
};

// Lends chunks from scratch buffers that only grow, so a steady frame allocates nothing, and
// draws nothing.
class NullDynamicVBO : public DynamicVBO
{
public:
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                  void** outVertices, uint16_t** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) override {}

    size_t GetVertexScratchCapacity() const { return m_VertexScratch.size(); }
    size_t GetIndexScratchCapacity() const { return m_IndexScratch.size(); }

private:
    std::vector<uint8_t> m_VertexScratch;
    std::vector<uint16_t> m_IndexScratch;
};
