#pragma once

// Texture3D (class 117): a Texture2D whose power-of-two images are the depth slices of a volume
// texture, uploaded as one volume device texture. The CPU copy is kept.
//
// Each stored slice carries its own 2D mip chain, while a volume level halves the depth too: the
// upload repacks level l as slices 0, 2^l, 2 * 2^l, ... at their level l.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Graphics/Texture2D.h"

class Texture3D : public Texture2D
{
    QUARN_DECLARE_OBJECT_CLASS(Texture3D, Texture2D)
public:
    Texture3D(ObjectAllocator& allocator, ObjectCreationMode mode);

    int GetDimension() const override { return kTexDim3D; }
    // The image count is the depth; width, height and depth must be powers of two.
    bool InitTexture(int width, int height, int format, int flags = 0, int imageCount = 1) override;
    void UploadTexture(bool full) override;

    int GetDepth() const { return GetImageCount(); }
    // The volume levels one after another, each with its slices, as the device takes them.
    // Empty without image data, a side or a slice.
    std::vector<uint8_t> PackVolumeLevels() const;

protected:
    // Sides and depth that are powers of two; a volume without texels (a zero side or no slices)
    // is kept empty.
    bool ValidateStoredShape() const override;
};
