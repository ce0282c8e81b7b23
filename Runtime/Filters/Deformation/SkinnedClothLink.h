#pragma once

// What the skinned renderer needs of the cloth that its game object may carry: where to find the
// deformed vertices of the cloth pass, and when the renderer's visibility changes (a cloth pauses
// while nobody sees it). The cloth sets itself on the renderer while it is enabled.

#include <cstdint>

class SkinnedClothLink
{
public:
    virtual ~SkinnedClothLink() = default;

    // Called in the cloth pass after the deformation, before the buffers are unmapped: the
    // pointers stay valid until the pass's finish. positions and normals are never null;
    // tangents is null when the deformation had none.
    virtual void ReceiveSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                        int stride, int vertexCount) = 0;
    virtual void RendererVisibilityChanged(bool visible) = 0;
};
