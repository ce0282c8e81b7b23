#pragma once

// A camera's chain of image filters: full-screen steps that each draw a source render texture into
// a destination (scripts with "OnRenderImage" on the camera's game object). While filters exist
// the camera renders its scene into a texture of the temporary pool; after the scene the filters
// run in component order, ping-ponging between that texture and at most one more temporary, and
// the last one writes into the camera's real target. Also the blits the filters use: a copy, a
// material blit (one pass or all) and a multi-tap blit with one offset per texture unit.
//
// Filters and blits take objects that scripts hand in: a null source or destination, a texture a
// filter destroyed, or a material without "_MainTex" never crash and always leave the device's
// matrices as they were.
//
// Main thread only.

#include <vector>

#include "Runtime/Math/Vector2.h"

class GfxDevice;
class Material;
class Object;
class RenderTexture;
class Texture;

// The behaviour, the function that renders through it (source and destination are render
// textures or null) and the function that gives its order (its index among its game object's
// components).
typedef void (*ImageFilterRenderFunction)(Object* target, Object* source, Object* destination);
typedef int (*ImageFilterOrderFunction)(Object* target);

struct ImageFilterEntry
{
    Object* target;
    ImageFilterRenderFunction render;
    ImageFilterOrderFunction order;

    bool operator==(const ImageFilterEntry& other) const
    {
        return target == other.target && render == other.render && order == other.order;
    }
};

class ImageFilters
{
public:
    // Inserted after the last entry whose order (asked now) is not above the new one's, so the
    // chain runs in component order and equal orders run in the order they were added.
    void AddImageFilter(const ImageFilterEntry& entry);
    // Removes every entry equal to it, keeping the order of the rest.
    void RemoveImageFilter(const ImageFilterEntry& entry);
    bool HasFilters() const { return !m_Filters.empty(); }
    const std::vector<ImageFilterEntry>& GetFilters() const { return m_Filters; }

    // Takes the texture the camera renders its scene into while filters will run (also without
    // filters when alwaysUseRenderTexture). Nothing happens without render textures or
    // non-power-of-two support.
    void Prepare(bool alwaysUseRenderTexture);
    // The texture Prepare took, while the camera renders; null when there is none.
    RenderTexture* GetFirstTarget() const;
    // Runs the chain into finalTarget (null: the screen); returns every temporary to the pool.
    // Without filters, alwaysCopy copies the first target into finalTarget.
    void DoRender(RenderTexture* finalTarget, bool alwaysCopy);

    // Whether this device can run image filters: render textures on and non-power-of-two
    // textures at least in restricted form.
    static bool IsSupported();

    // Copies source into destination with the built-in copy shader. The source of every blit may be
    // any texture (a render texture, a Texture2D, ...); the destination null is the screen.
    static void Blit(Texture* source, RenderTexture* destination);
    // Draws a full-screen quad into destination with every pass of the material (pass -1) or the
    // one pass; "_MainTex" is set to source when the material has it. Another pass number logs
    // "Invalid pass number for Graphics.Blit" and draws nothing.
    static void BlitMaterial(Texture* source, RenderTexture* destination, Material* material, int pass);
    // Like BlitMaterial with every pass, but each texture unit j samples source offset by
    // offsets[j] texels. Offsets beyond the device's texture-coordinate sets are not sent; with
    // no offset at all "_BlurOffsets" is (0, 0, 0, flip).
    static void BlitMultiTap(Texture* source, RenderTexture* destination, Material* material, int count,
                             const Vector2f* offsets);

private:
    std::vector<ImageFilterEntry> m_Filters;
    // Held by instance ID: a filter may destroy the textures it is handed.
    int m_FirstTarget = 0;
};

// The quad of every blit over the unit square; flipV runs v from 1 at the bottom to 0 at the top.
void DrawFullScreenQuad(GfxDevice& device, bool flipV);
// One texture coordinate per texture unit j < count: base plus offsets[j] scaled to texels.
void SetMultiTapTexCoords(GfxDevice& device, const Vector2f* offsets, float scaleX, float scaleY, float baseU,
                          float baseV, bool flipV, int count);
