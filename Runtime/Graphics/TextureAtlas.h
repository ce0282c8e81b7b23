#pragma once

// Packs several textures into one Texture2D atlas and reports where each landed as a rectangle in
// 0..1 atlas space. Placement walks a binary tree of free rectangles; the atlas starts from the
// total area and doubles up to a maximum side, after which the sources shrink. When every source
// is DXT1 or DXT5 with the same mip-map use, their blocks are copied in level by level without
// decoding (placements then stay on 4-texel boundaries); otherwise the sources are blitted into
// an ARGB32 atlas.
//
// Main thread only.

#include <memory>

#include "Runtime/Math/Rect.h"

class Texture2D;

// One node of the placement tree: a leaf, or a rectangle split into two children it owns.
class AtlasTreeNode
{
public:
    AtlasTreeNode(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

    // The leaf that takes a width x height rectangle (marked used), or null when none does. With
    // align, splits fall on multiples of 4 and leaves within 4 texels of the size are taken whole.
    AtlasTreeNode* Insert(int insertWidth, int insertHeight, int padding, bool align);

    float x, y, width, height;

private:
    std::unique_ptr<AtlasTreeNode> m_Left;
    std::unique_ptr<AtlasTreeNode> m_Right;
    bool m_Used = false;
};

// Sources may be null (their rectangle is all zeros) or repeated (packed once, sharing the
// rectangle). With upload the atlas's mip maps are rebuilt (uncompressed atlases) and it is
// uploaded, unreadable first when asked. False when nothing fits even after shrinking the sources
// 100 times, or when the atlas cannot take its pixels.
bool PackTexturesIntoAtlas(Texture2D& atlas, int maximumSize, int count, Texture2D* const* sources,
                           Rectf* outRectangles, int padding, bool upload, bool makeNotReadable);

// The packing proper, over distinct non-null sources. initFlags are added to the atlas's
// InitTexture flags (Texture2DInitFlags).
bool PackAtlas(Texture2D& atlas, int maximumSize, int count, Texture2D* const* sources, Rectf* outRectangles,
               int padding, int initFlags);
