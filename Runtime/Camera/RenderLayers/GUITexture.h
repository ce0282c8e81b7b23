#pragma once

// Drawing a texture into a screen rectangle (Graphics.DrawTexture, and every picture the
// immediate-mode GUI draws): the rectangle is in the current pixel space with y growing downward,
// the source rectangle in texture coordinates (growing upward, so the rectangle's bottom shows the
// source's bottom). Borders in pixels keep their size on screen and in the texture: with any
// border the picture is drawn as nine slices, else as one quad. The vertex colour multiplies the
// texture through the material's passes; without a material the shared GUI texture material
// ("Internal-GUITexture.shader" of the built-in resources) draws it.
//
// Uses the device's current matrices and target; main thread only.

#include <cstdint>
#include <memory>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Camera;
class Material;
class PropertySheet;
class Texture;

// GUITexture (class 131): a texture stretched over the rectangle its Transform gives in viewport
// units (position the centre, lossy scale the size), widened by a pixel inset and tinted by a
// colour, whose default grey shows the texture as it is. Borders in pixels keep their size on
// screen and in the texture (nine slices; with none the nine cells are degenerate).
//
// Stored form after the Behaviour's: "m_Texture" (PPtr<Texture>), "m_Color" (ColorRGBA),
// "m_PixelInset" (Rectf), "m_LeftBorder", "m_RightBorder", "m_TopBorder", "m_BottomBorder" (int).
//
// Each element draws with a property sheet of its own over the shared GUI texture shader, holding
// its texture as "_MainTex": elements never share or overwrite each other's texture. The sheet is
// built on load, on a texture or colour change, and when a draw sees the texture's data size or
// the mip limit differ from what the sheet was built with.
class GUITexture : public GUIElement
{
    QUARN_DECLARE_OBJECT_CLASS(GUITexture, GUIElement)
    QUARN_DECLARE_TRANSFER()
public:
    GUITexture(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~GUITexture() override;

    // Forgets the shared GUI texture material (the objects themselves die with the others).
    static void CleanupClass();
    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;

    void SetTexture(Texture* texture);
    Texture* GetTexture() const { return m_Texture.ResolveChecked(); }
    void SetColor(const ColorRGBAf& color);
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetPixelInset(const Rectf& inset) { m_PixelInset = inset; }
    const Rectf& GetPixelInset() const { return m_PixelInset; }
    void SetBorders(int left, int right, int top, int bottom);

    // Pixels of the camera's view (of the window without one), origin at its bottom left.
    Rectf GetScreenRect(const Camera* camera) override;
    // Into the render manager's current camera; nothing without a texture, or one whose data width
    // or height is 0.
    void Draw() override;

    // The element's own sheet, or null before it was first built (or without a texture).
    const PropertySheet* GetPropertySheet() const { return m_PropertySheet.get(); }

private:
    // Caches the texture's data size and mip limit and builds the sheet from them.
    void CacheTextureSize();
    void RebuildPropertySheet();

    PPtr<Texture> m_Texture;
    ColorRGBAf m_Color;
    Rectf m_PixelInset;
    int m_LeftBorder = 0;
    int m_RightBorder = 0;
    int m_TopBorder = 0;
    int m_BottomBorder = 0;
    std::unique_ptr<PropertySheet> m_PropertySheet;
    int m_CachedDataWidth = 0;
    int m_CachedDataHeight = 0;
    int m_CachedMipLimit = 0;
};

// A null texture logs "DrawGUITexture: texture is null" and draws nothing; so does a device that
// grants no dynamic-buffer chunk (without a message).
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, const ColorRGBA32& color,
                    Material* material = nullptr);
// The whole texture.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, const ColorRGBA32& color, Material* material = nullptr);
// The whole texture without borders.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const ColorRGBA32& color, Material* material = nullptr);

// The nine cells of a GUITexture in a pixel space whose y grows upward: columns round(x),
// round(x) + left, round(x + width) - right, round(x + width), rows likewise from round(y) with
// the bottom border; always 16 vertices and 54 indices, drawn by every pass of the shared GUI
// texture shader's first subshader with the given sheet. Nothing for a null texture or one whose
// data width or height is 0.
void DrawGUITextureCells(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                         int bottomBorder, const ColorRGBAf& color, const PropertySheet& properties);

// Fills (or empties) the player loop's texture size and screen texture drawing, with which it
// draws the development-build mark: GUI texture drawing in the window's pixels.
void InstallGUITextureLoopServices(bool install);

// Rounds a screen coordinate to the pixel edge it snaps to: floor(v + 0.5).
float RoundGUICoordinate(float value);
