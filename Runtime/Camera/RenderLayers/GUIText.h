#pragma once

// GUIText (class 132): a line (or block) of text over a camera's image. Its position is the x and
// y of its Transform read as a fraction of the camera's view; the text is laid out anew at every
// draw and hit test. Pixel-correct (the default) draws glyphs at their pixel size, snapped to
// whole pixels; scaled draws them in screen units, scaled with the Transform. The pixel offset
// moves the text in both modes, as drawn and as hit.
//
// Stored form (version 3) after the Behaviour's: "m_Text" (string, aligned), "m_Anchor",
// "m_Alignment" (SInt16), "m_PixelOffset" (Vector2f), "m_LineSpacing", "m_TabSize" (float),
// "m_Font" (PPtr<Font>), "m_Material" (PPtr<Material>), "m_FontSize", "m_FontStyle" (int),
// "m_PixelCorrect" (bool).

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Camera;
class Font;
class Material;
class TextMeshGenerator;

class GUIText : public GUIElement
{
    QUARN_DECLARE_OBJECT_CLASS(GUIText, GUIElement)
    QUARN_DECLARE_TRANSFER()
public:
    GUIText(ObjectAllocator& allocator, ObjectCreationMode mode);

    void ResetToDefaults() override;

    // m_Font, else the built-in font.
    Font* GetFont() const;
    // The font (else the built-in one) and the material (else the font's default material);
    // (null, null) when neither can be had, with "Couldn't load default font!" or "Couldn't load
    // default font material!" when the built-in font is needed and missing or without material.
    void GetFontAndMaterial(Font*& font, Material*& material) const;
    Material* GetMaterial() const;
    void SetMaterial(Material* material);
    void SetFont(Font* font);
    // Stores the ID as given, without looking it up: a font that is gone reads as the built-in one.
    void SetFontInstanceID(int32_t instanceID) { m_Font = PPtr<Font>(instanceID); }
    void SetupGenerator(TextMeshGenerator& generator, Font* font) const;

    // Pixels of the camera's view, origin at its bottom left; empty for an empty text or no font.
    Rectf GetScreenRect(const Camera* camera) override;
    // Into the render manager's current camera; nothing for an empty text or without a font.
    void Draw() override;

    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text) { m_Text = text; }
    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int anchor) { m_Anchor = static_cast<int16_t>(anchor); }
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int alignment) { m_Alignment = static_cast<int16_t>(alignment); }
    const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2f& offset) { m_PixelOffset = offset; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size) { m_TabSize = size; }
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    int GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int style) { m_FontStyle = style; }
    bool GetPixelCorrect() const { return m_PixelCorrect; }
    void SetPixelCorrect(bool pixelCorrect) { m_PixelCorrect = pixelCorrect; }

private:
    // The view the text is placed in: the camera's pixel rectangle, else the window's.
    static Rectf ViewRectOf(const Camera* camera);

    std::string m_Text;
    int16_t m_Anchor = 0;
    int16_t m_Alignment = 0;
    Vector2f m_PixelOffset;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    PPtr<Font> m_Font;
    PPtr<Material> m_Material;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    bool m_PixelCorrect = true;
};
