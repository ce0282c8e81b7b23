#pragma once

// A recording vertex buffer that keeps its own interleaved copy of the vertices, as the real
// devices keep a dynamic buffer for skinned meshes, and maps it as interleaved streams. The copy
// is exactly the vertices' bytes and is replaced at every upload, so the sanitizer sees any write
// past it or into a copy that was replaced.

#include <cstdint>
#include <memory>

#include "Runtime/Math/Vector3.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

class InterleavedRecordingVBO : public RecordingVBO
{
public:
    explicit InterleavedRecordingVBO(RecordingGfxDevice& device) : RecordingVBO(device) {}

    void UpdateVertexData(const VertexStreamData& data) override;
    // Fails until the first upload.
    bool MapVertexStream(VertexStreamData& outData) override;
    // The position of `vertex` in the copy.
    Vector3f Position(int vertex) const;

    std::unique_ptr<uint8_t[]> storage;
    uint32_t channels = 0;
    uint32_t vertexCount = 0;
};
