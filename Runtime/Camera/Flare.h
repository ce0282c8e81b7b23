#pragma once

// Flare (class 121): a lens-flare asset. One texture holds several flare images side by side (the
// texture layout says how it is cut up) and each FlareElement draws one textured quad somewhere
// on the line from the flare's position in the view to the view axis. Where flares are, how bright
// they are and when they are drawn belongs to the flare manager (LensFlare.h), which calls Render
// once per visible flare with the view matrix at identity and the flare texture on unit 0.
//
// Stored form: "m_FlareTexture" (PPtr<Texture>), "m_TextureLayout" (int), "m_Elements" (vector
// of FlareElement, 32 bytes each: the four flags follow each other unpadded), "m_UseFog" (bool).
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Texture;
struct ChannelBindings;

struct FlareElement
{
    QUARN_DECLARE_SERIALIZE(FlareElement)
public:
    uint32_t m_ImageIndex = 0;
    float m_Position = 0.0f;
    float m_Size = 0.5f;
    ColorRGBAf m_Color = ColorRGBAf(1, 1, 1, 0);
    bool m_UseLightColor = true;
    bool m_Rotate = false;
    bool m_Zoom = true;
    bool m_Fade = true;
};

// The rectangle of one image of a layout, in layout coordinates: (0, 0) at the texture image's
// top left, (1, 1) at its bottom right. Index beyond the layout's images give rectangles beyond
// the texture, which sample by its wrap mode: nothing is read from memory by the index.
// Layouts below 0 are drawn as layout 0.
void GetFlareImageRect(uint32_t imageIndex, const Vector2f& halfTexelOffset, int layout, Vector2f& outMin,
                       Vector2f& outMax);

class Flare : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(Flare, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    Flare(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Flare() override;

    void ResetToDefaults() override;
    // Forgets the half-texel inset, so the next draw computes it from the (maybe new) texture.
    void AwakeAfterLoad(int mode) override;

    // Draws every element at the camera-space position (in front of the camera: negative z).
    // Nothing when the dynamic vertex buffer refuses the chunk.
    void Render(const Vector3f& position, float brightness, const ColorRGBAf& sourceColor,
                const ChannelBindings& channels);

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    int GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int layout);
    const std::vector<FlareElement>& GetElements() const { return m_Elements; }
    void SetElements(const std::vector<FlareElement>& elements);
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool useFog);
    const Vector2f& GetHalfTexelOffset() const { return m_HalfTexelOffset; }

private:
    PPtr<Texture> m_FlareTexture;
    int32_t m_TextureLayout;
    std::vector<FlareElement> m_Elements;
    bool m_UseFog;
    Vector2f m_HalfTexelOffset;
};

// Hands Flare to the engine class list; false when the list refuses it.
bool ProvideFlareClass();
