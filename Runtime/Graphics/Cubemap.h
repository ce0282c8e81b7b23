#pragma once

// Cubemap (class 89): a Texture2D whose six square power-of-two images are the faces +X, -X, +Y,
// -Y, +Z, -Z, each with its own mip chain, uploaded as one cube-map device texture. The CPU copy
// is kept even for an unreadable cube map, since faces are rendered into and read back.
//
// Main thread only.

#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
    QUARN_DECLARE_OBJECT_CLASS(Cubemap, Texture2D)
public:
    Cubemap(ObjectAllocator& allocator, ObjectCreationMode mode);

    int GetDimension() const override { return kTexDimCube; }
    // The image count is ignored: a cube map always has six faces.
    bool InitTexture(int width, int height, int format, int flags = 0, int imageCount = 6) override;
    // Wrap mode becomes clamp: seams between faces show with any other.
    void UploadTexture(bool full) override;

protected:
    // Six square faces whose side is a power of two.
    bool ValidateStoredShape() const override;
};
