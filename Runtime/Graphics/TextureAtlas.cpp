/*
 * Chooses a copy mode, finds a place for each source and writes the pixels. PackTexturesIntoAtlas
 * drops null and repeated sources, hands the rest to PackAtlas and spreads the resulting
 * rectangles back over the caller's list. PackAtlas inserts the sources largest first into a fresh
 * AtlasTreeNode tree, growing the atlas or shrinking the sources until one try places them all.
 * The mode links the two halves: it decides whether placements are aligned to blocks, the atlas
 * format and which copy loop runs. The nodes point into the last tree, which must live until the
 * pixels are written.
 */
#include "Runtime/Graphics/TextureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// The mode starts at the first value and only ever moves down this list: one DXT5 source turns
// DXT1 into DXT5, and whatever rules out block copying makes it uncompressed for good.
enum AtlasCopyMode
{
    kCopyDXT1Blocks,
    kCopyDXT5Blocks,
    kCopyUncompressed,
};

// Shrinking stops here: a packing that still does not fit fails.
const int kMaximumShrinkSteps = 100;

int RoundUpToMultipleOf4(int value)
{
    // Adding 3 and then clearing the low two bits turns 5 into 8 and leaves 8 as it is.
    return (value + 3) & ~3;
}

// Copies the blocks of a w x h source level into the atlas level at block (x / 4, y / 4), the
// atlas level being atlasWidth texels wide. DXT1 blocks going into a DXT5 atlas get an opaque
// alpha block in front. Blocks that would fall outside either level are not copied.
void CopyBlocksIntoAtlas(const uint8_t* source, size_t sourceBytes, int sourceFormat, int w, int h,
                         uint8_t* atlasLevel, size_t atlasBytes, int atlasFormat, int atlasWidth, int x, int y)
{
    const size_t sourceBlockBytes = sourceFormat == kTexFormatDXT1 ? 8 : 16;
    const size_t atlasBlockBytes = atlasFormat == kTexFormatDXT1 ? 8 : 16;
    // Rounded up, so a 6-texel width counts 2 blocks. This is also the source's row stride in
    // blocks, so w must cover the source level's full width or later rows would be read from the
    // wrong place.
    const int blockColumns = (w + 3) / 4;
    const int blockRows = (h + 3) / 4;
    const size_t atlasRowBlocks = static_cast<size_t>(atlasWidth) / 4;
    for (int row = 0; row < blockRows; ++row)
    {
        for (int column = 0; column < blockColumns; ++column)
        {
            const size_t from = (static_cast<size_t>(row) * blockColumns + column) * sourceBlockBytes;
            // With a DXT1 atlas 64 texels wide (16 blocks a row), the first block of a source at x
            // = 8, y = 4 goes to (1 * 16 + 2) * 8 = byte 144.
            const size_t to =
                ((static_cast<size_t>(y / 4 + row)) * atlasRowBlocks + x / 4 + column) * atlasBlockBytes;
            if (from + sourceBlockBytes > sourceBytes || to + atlasBlockBytes > atlasBytes)
                continue;
            uint8_t* out = atlasLevel + to;
            if (sourceBlockBytes < atlasBlockBytes)
            {
                // A DXT5 block is 8 bytes of alpha followed by 8 bytes of colour. With every bit
                // set, both alpha end points are 255 and each texel picks index 7, which also
                // reads as 255; the DXT1 block then fills the colour half.
                std::memset(out, 0xFF, 8);
                out += 8;
            }
            std::memcpy(out, source + from, sourceBlockBytes);
        }
    }
}
} // namespace

// Descends to the first free leaf that fits, left before right, and splits it until a piece is
// tight enough to take. A leaf is split only once the size is known to fit, so a failed call
// leaves the tree unchanged.
AtlasTreeNode* AtlasTreeNode::Insert(int insertWidth, int insertHeight, int padding, bool align)
{
    if (m_Left != nullptr)
    {
        if (AtlasTreeNode* node = m_Left->Insert(insertWidth, insertHeight, padding, align))
            return node;
        return m_Right->Insert(insertWidth, insertHeight, padding, align);
    }
    if (m_Used || width < insertWidth || height < insertHeight)
        return nullptr;
    const float dw = width - insertWidth;
    const float dh = height - insertHeight;
    // Slack of up to twice the padding is not worth another split. With align, slack below 4
    // texels could not hold a block, so the leaf is taken whole too.
    if ((dw <= 2 * padding && dh <= 2 * padding) || (align && dw < 4 && dh < 4))
    {
        m_Used = true;
        return this;
    }
    // The cut goes across the axis with more slack. Placing 16 x 16 without padding in a free 64 x
    // 64 first cuts off a 64 x 16 strip (a tie cuts the height), then a 16 x 16 cell from that
    // strip, which is taken.
    if (dw > dh)
    {
        int step = static_cast<int>(insertWidth + padding);
        if (align)
            step = RoundUpToMultipleOf4(step);
        // The left child keeps the unrounded size while the right one starts at the rounded step:
        // with align, width 6 and padding 1 give a left child 7 wide and a right child starting 8
        // texels along, so its origin stays on a block boundary.
        m_Left.reset(new AtlasTreeNode(x, y, static_cast<float>(insertWidth + padding), height));
        m_Right.reset(new AtlasTreeNode(x + step, y, width - step, height));
    }
    else
    {
        int step = static_cast<int>(insertHeight + padding);
        if (align)
            step = RoundUpToMultipleOf4(step);
        m_Left.reset(new AtlasTreeNode(x, y, width, static_cast<float>(insertHeight + padding)));
        m_Right.reset(new AtlasTreeNode(x, y + step, width, height - step));
    }
    return m_Left->Insert(insertWidth, insertHeight, padding, align);
}

bool PackAtlas(Texture2D& atlas, int maximumSize, int count, Texture2D* const* sources, Rectf* outRectangles,
               int padding, int initFlags)
{
    maximumSize = std::max(maximumSize, 8);
    std::vector<int> widths(count), heights(count);
    AtlasCopyMode mode = kCopyDXT1Blocks;
    bool anyMipMaps = false, allMipMaps = true;
    for (int i = 0; i < count; ++i)
    {
        int w = sources[i]->GetDataWidth();
        int h = sources[i]->GetDataHeight();
        // Each side is halved on its own, so 4096 x 512 under a maximum of 1024 becomes 1024 x
        // 512. Compressed blocks cannot be resampled by copying, hence the change of mode.
        while (w > maximumSize && w > 4)
        {
            w /= 2;
            mode = kCopyUncompressed;
        }
        while (h > maximumSize && h > 4)
        {
            h /= 2;
            mode = kCopyUncompressed;
        }
        widths[i] = w;
        heights[i] = h;
        const int format = sources[i]->GetTextureFormat();
        if (format != kTexFormatDXT1 && format != kTexFormatDXT5)
            mode = kCopyUncompressed;
        else if (format == kTexFormatDXT5 && mode == kCopyDXT1Blocks)
            mode = kCopyDXT5Blocks;
        anyMipMaps = anyMipMaps || sources[i]->HasMipMap();
        allMipMaps = allMipMaps && sources[i]->HasMipMap();
    }
    // Block copying takes the mip levels from the sources, so it needs them to agree on having
    // any.
    if (anyMipMaps && !allMipMaps)
        mode = kCopyUncompressed;

    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Large sources go first, while big free rectangles remain. Sorting indices keeps widths and
    // heights in source order, and the stable sort makes ties, and so the layout, repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return static_cast<int64_t>(widths[a]) * heights[a] > static_cast<int64_t>(widths[b]) * heights[b];
    });

    // Summed in 64 bits: many large sources overflow 32. No area at all (empty sources) packs
    // into a 1 x 1 atlas instead of dividing by a zero width.
    int64_t area = 0;
    for (int i = 0; i < count; ++i)
        area += static_cast<int64_t>(widths[i]) * heights[i];
    int atlasWidth = 1, atlasHeight = 1;
    if (area > 0)
    {
        // Starts near a square: three 256 x 256 sources have area 196608 and side 443, so the
        // width is 512; 196608 / 512 = 384 rows then give a height of 512.
        const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(area)));
        atlasWidth = std::min<int64_t>(maximumSize, NextPowerOfTwo(static_cast<int>(std::min<int64_t>(side, 1 << 30))));
        atlasWidth = std::max(atlasWidth, 1);
        const int64_t rows = area / atlasWidth;
        atlasHeight = static_cast<int>(
            std::min<int64_t>(maximumSize, NextPowerOfTwo(static_cast<int>(std::min<int64_t>(rows, 1 << 30)))));
        atlasHeight = std::max(atlasHeight, 1);
    }

    std::vector<AtlasTreeNode*> nodes(count, nullptr);
    std::unique_ptr<AtlasTreeNode> root;
    int shrinkSteps = 0;
    for (;;)
    {
        // Every try starts from an empty tree, which frees the nodes of the last one. The pointers
        // in nodes are read only after a try that has set them all.
        root.reset(new AtlasTreeNode(0, 0, static_cast<float>(atlasWidth), static_cast<float>(atlasHeight)));
        bool placed = true;
        for (int i : order)
        {
            nodes[i] = root->Insert(widths[i], heights[i], padding, mode != kCopyUncompressed);
            if (nodes[i] == nullptr)
            {
                placed = false;
                break;
            }
        }
        if (placed)
            break;
        if (atlasWidth < maximumSize)
        {
            // The shorter side doubles, the height first when they are equal: 512 x 512 goes to
            // 512 x 1024, then to 1024 x 1024.
            if (atlasHeight >= maximumSize || atlasWidth < atlasHeight)
                atlasWidth *= 2;
            else
                atlasHeight *= 2;
        }
        else if (atlasHeight < maximumSize)
        {
            atlasHeight *= 2;
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                // Sources with a side of 4 or less keep their size; the others lose a quarter of
                // each side per step, 100 becoming 75 and then 56. Scaled sources must be blitted,
                // so the next try also drops the alignment.
                if (widths[i] > 4 && heights[i] > 4)
                {
                    widths[i] = widths[i] * 3 / 4;
                    heights[i] = heights[i] * 3 / 4;
                }
            }
            mode = kCopyUncompressed;
            if (++shrinkSteps >= kMaximumShrinkSteps)
                return false;
        }
    }

    const float fw = static_cast<float>(atlasWidth);
    const float fh = static_cast<float>(atlasHeight);
    for (int i = 0; i < count; ++i)
    {
        const float x = nodes[i]->x, y = nodes[i]->y;
        // The size comes from the source, not from its node, which may include padding. A
        // 256-texel source at x = 256 in an atlas 1024 wide gets x 0.25 and width 0.25.
        outRectangles[i] = Rectf(x / fw, y / fh, (x + widths[i]) / fw - x / fw, (y + heights[i]) / fh - y / fh);
    }

    const int atlasFormat =
        mode == kCopyDXT1Blocks ? kTexFormatDXT1 : mode == kCopyDXT5Blocks ? kTexFormatDXT5 : kTexFormatARGB32;
    if (!atlas.InitTexture(atlasWidth, atlasHeight, atlasFormat, (anyMipMaps ? kTexture2DInitMipMap : 0) | initFlags,
                           1))
        return false;

    if (mode != kCopyUncompressed)
    {
        uint8_t* atlasData = atlas.GetRawImageData(0);
        // Padding, unused space and levels that a source does not reach stay zero.
        std::memset(atlasData, 0, atlas.GetImageDataBytes());
        for (int i = 0; i < count; ++i)
        {
            Texture2D& source = *sources[i];
            if (!source.HasImageData())
                continue;
            const int sourceFormat = source.GetTextureFormat();
            const int levels = std::min(atlas.CountMipmaps(), source.CountMipmaps());
            int x = static_cast<int>(nodes[i]->x), y = static_cast<int>(nodes[i]->y);
            int w = static_cast<int>(nodes[i]->width), h = static_cast<int>(nodes[i]->height);
            int levelWidth = atlasWidth, levelHeight = atlasHeight;
            int sourceWidth = source.GetDataWidth(), sourceHeight = source.GetDataHeight();
            for (int level = 0; level < levels; ++level)
            {
                // The size of the levels before this one is the offset at which it starts.
                const size_t atlasOffset = CalculateImageMipMapSize(atlasWidth, atlasHeight, atlasFormat, level);
                const size_t atlasLevelBytes = CalculateImageSize(levelWidth, levelHeight, atlasFormat);
                const size_t sourceOffset = CalculateImageMipMapSize(source.GetDataWidth(), source.GetDataHeight(),
                                                                     sourceFormat, level);
                const size_t sourceLevelBytes = CalculateImageSize(sourceWidth, sourceHeight, sourceFormat);
                if (sourceOffset + sourceLevelBytes > source.GetImageDataBytes() ||
                    atlasOffset + atlasLevelBytes > atlas.GetImageDataBytes())
                    break;
                CopyBlocksIntoAtlas(source.GetRawImageData(0) + sourceOffset, sourceLevelBytes, sourceFormat,
                                    std::min(w, sourceWidth), std::min(h, sourceHeight), atlasData + atlasOffset,
                                    atlasLevelBytes, atlasFormat, levelWidth, x, y);
                x /= 2;
                y /= 2;
                w /= 2;
                h /= 2;
                // A level smaller than 4 texels still occupies one whole block, so the tracked
                // sides stop at 4.
                levelWidth = std::max(levelWidth / 2, 4);
                levelHeight = std::max(levelHeight / 2, 4);
                sourceWidth = std::max(sourceWidth / 2, 4);
                sourceHeight = std::max(sourceHeight / 2, 4);
                // A cell can only be copied while it starts on a block boundary and spans a block.
                // A source at x = 8 fills level 0 at 8 and level 1 at 4; level 2 would start at 2,
                // so its copy ends there.
                if (x % 4 != 0 || y % 4 != 0 || w < 4 || h < 4)
                    break;
            }
        }
        return true;
    }

    ImageReference atlasView;
    if (!atlas.GetImageView(atlasView, 0, 0))
        return false;
    // Only level 0 is drawn here; the smaller levels of an uncompressed atlas are left to the
    // caller to rebuild.
    atlasView.ClearImage(ColorRGBA32(0, 0, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        Texture2D& source = *sources[i];
        ImageReference cell =
            atlasView.GetSubImage(static_cast<int>(nodes[i]->x), static_cast<int>(nodes[i]->y), widths[i], heights[i]);
        if (cell.IsEmpty())
            continue;
        ImageReference sourceView;
        if (source.GetImageView(sourceView, 0, 0))
        {
            const bool sameSize = sourceView.GetWidth() == widths[i] && sourceView.GetHeight() == heights[i];
            cell.BlitImage(sourceView, sameSize ? kImageBlitCopy : kImageBlitFiltered);
            continue;
        }
        Image extracted;
        // Without a direct view the source is extracted at the cell's size, so the blit is a plain
        // copy. If either step fails the cell stays transparent and packing goes on.
        if (!extracted.AllocateImage(widths[i], heights[i], kTexFormatRGBA32))
            continue;
        if (source.ExtractImage(extracted, 0))
            cell.BlitImage(extracted, kImageBlitCopy);
    }
    return true;
}

bool PackTexturesIntoAtlas(Texture2D& atlas, int maximumSize, int count, Texture2D* const* sources,
                           Rectf* outRectangles, int padding, bool upload, bool makeNotReadable)
{
    maximumSize = std::min(maximumSize, gGraphicsCaps.maxTextureSize);
    std::vector<Texture2D*> distinct;
    std::vector<int> slotOfSource(count, -1);
    for (int i = 0; i < count; ++i)
    {
        if (sources[i] == nullptr)
        {
            outRectangles[i] = Rectf(0, 0, 0, 0);
            continue;
        }
        const auto found = std::find(distinct.begin(), distinct.end(), sources[i]);
        // For a source not met before, found is the end, and its distance is the index push_back
        // is about to give it. Sources A, null, A, B get the slots 0, -1, 0, 1.
        slotOfSource[i] = static_cast<int>(found - distinct.begin());
        if (found == distinct.end())
            distinct.push_back(sources[i]);
    }
    // With nothing but null sources the atlas is not repacked, though it is still uploaded when
    // asked.
    if (!distinct.empty())
    {
        std::vector<Rectf> rectangles(distinct.size());
        if (!PackAtlas(atlas, maximumSize, static_cast<int>(distinct.size()), distinct.data(), rectangles.data(),
                       padding, upload ? 0 : kTexture2DInitKeepBuffers))
            return false;
        for (int i = 0; i < count; ++i)
        {
            if (slotOfSource[i] >= 0)
                outRectangles[i] = rectangles[slotOfSource[i]];
        }
    }
    if (upload)
    {
        // A compressed atlas already received its levels block by block in PackAtlas.
        if (!IsCompressedTextureFormat(atlas.GetTextureFormat()))
            atlas.RebuildMipMaps();
        if (makeNotReadable)
            atlas.SetIsReadable(false);
        atlas.AwakeAfterLoad(0);
    }
    return true;
}
