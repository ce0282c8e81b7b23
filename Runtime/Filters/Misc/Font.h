#pragma once

// Font (class 128): the font asset. For every character it can draw it knows where the glyph
// lies in its texture (uv), the quad to draw relative to the pen (vert) and how far the pen then
// moves (width). Three kinds share the class: grid fonts (a texture cut into equal cells, one
// character per cell in code order), character-rect fonts (a list of glyph records made when the
// asset was built) and dynamic fonts (m_ConvertCase -2: glyphs rasterised at run time from
// embedded TrueType bytes or an installed font into the font's own Alpha8 texture, with linked
// fonts for characters the font lacks).
//
// Stored form (version 3): m_Name, m_AsciiStartOffset, m_FontCountX, m_FontCountY, m_Kerning,
// m_LineSpacing, m_PerCharacterKerning (vector of int/float pairs), m_ConvertCase,
// m_DefaultMaterial, m_CharacterRects (vector of CharacterInfo, empty for dynamic fonts),
// m_Texture, m_KerningValues (map of UInt16 pairs to float), m_GridFont (aligned), m_FontData
// (vector of char, aligned), m_FontSize (float), m_Ascent, m_DefaultStyle, m_FontNames.
// A file that has a resource image ("<file>.resourceImage") is read in resource-image form: each
// of the four arrays of plain records (m_PerCharacterKerning, m_CharacterRects, m_KerningValues,
// m_FontData) is stored as its 32-bit count and the 32-bit offset of its records in the image
// (8, 40, 8 and 1 bytes each, as inline; kerning pairs in ascending order). A count or offset that
// is negative, records that do not lie inside the image, an image that could not be loaded or
// pairs out of order refuse the font with an error naming it: its four arrays are read empty.
// Writers always write the inline form.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Filters/Misc/GlyphPacker.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class FontFace;
class Material;
class Texture;
class Texture2D;

// Style bits of a request and of m_DefaultStyle.
enum FontStyle
{
    kStyleDefault = 0,
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleBoldAndItalic = 3,
};

enum TextAnchor
{
    kUpperLeft = 0,
    kUpperCenter,
    kUpperRight,
    kMiddleLeft,
    kMiddleCenter,
    kMiddleRight,
    kLowerLeft,
    kLowerCenter,
    kLowerRight,
};

enum TextAlignment
{
    kLeft = 0,
    kCenter = 1,
    kRight = 2,
};

enum ConvertCase
{
    kDontConvertCase = 0,
    kUpperCase = 1,
    kLowerCase = 2,
    kDynamicFont = -2,
};

struct CharacterInfo
{
    QUARN_DECLARE_SERIALIZE(CharacterInfo)
public:
    // -1 in a stored record stands for the record's own position in m_CharacterRects.
    uint32_t index = 0xFFFFFFFFu;
    Rectf uv = Rectf(0, 0, 0, 0);
    Rectf vert = Rectf(0, 0, 0, 0);
    float width = 0;
    int32_t size = 0;
    int32_t style = 0;
    int32_t lastUsedInFrame = 0;
    bool flipped = false;
};

// Version 2; a record stored in another version advances by its quad's width.
template<class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(2);
    transfer.Transfer(index, "index");
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(width, "width");
    if (!transfer.IsCurrentVersion())
        width = vert.width;
}

// The font frame counter: moved on once per frame by the player loop; glyph use is stamped
// with it, and a full texture keeps the glyphs of the current frame.
int32_t GetFontFrameCounter();
void IncrementFontFrameCounter();

// Called whenever a dynamic font starts its glyph texture afresh: text laid out before then
// points at glyph places that no longer exist (the GUI's cached layouts). Null: nobody listens.
void SetFontTextureResetCallback(void (*callback)());

class Font : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(Font, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    typedef std::pair<uint16_t, uint16_t> KerningPair;
    typedef std::map<KerningPair, float> KerningValues;

    Font(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Font() override;

    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;

    // Glyph queries: ch is a UTF-16 code unit, size 0 the font's own, style 0 the default.
    int CharacterToIndex(int ch) const;
    float GetCharacterWidth(int ch, int size = 0, int style = 0);
    void GetCharacterRenderInfo(int ch, int size, int style, Rectf& vert, Rectf& uv, bool& flipped);
    bool HasCharacter(int ch, int size = 0, int style = 0);
    bool HasCachedCharacter(int ch, int size, int style);
    float GetLineSpacing(int size = 0) const;
    float GetTabUnitWidth();
    float GetGridTexelScale() const;
    // The record of the pair, or null.
    const float* FindKerningPair(uint16_t left, uint16_t right) const;
    bool HasKerningPairs() const { return !m_KerningValues.empty(); }

    // Dynamic fonts.
    bool HasCharacterInDynamicFont(int ch);
    struct RasterizedGlyph
    {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        int32_t pitch = 0;
        Rectf vert = Rectf(0, 0, 0, 0);
        float advance = 0;
    };
    bool RasterizeGlyph(int ch, int size, int style, RasterizedGlyph& out);
    void SetupGDIFont();
    void ReleaseGDIFont();
    void SetFontNames(const std::vector<std::string>& names);
    bool CacheFontForText(const uint16_t* chars, int count, int size = 0, int style = 0);
    bool AddCharacterToTexture(int ch, int size, int style);
    void AddCharacterInfo(const Rectf& uv, const Rectf& vert, float advance, int ch, bool flipped, int size,
                          int style);
    bool IsRectFree(int x, int y, int width, int height) const;
    bool ResetCachedTexture();
    void RebuildCharacterLookup();
    void InsertCharacterLookup(CharacterInfo& info);

    bool IsGridFont() const { return m_GridFont; }
    bool IsDynamic() const { return m_ConvertCase == kDynamicFont; }

    // Fields, for the stored form's writers and the tests.
    int32_t m_AsciiStartOffset;
    int32_t m_FontCountX;
    int32_t m_FontCountY;
    float m_Kerning;
    float m_LineSpacing;
    std::vector<std::pair<int32_t, float>> m_PerCharacterKerning;
    int32_t m_ConvertCase;
    PPtr<Material> m_DefaultMaterial;
    std::vector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    // Ordered by whole 16-bit codes, so a pair above 255 is found only for its own characters.
    KerningValues m_KerningValues;
    bool m_GridFont;
    std::vector<char> m_FontData;
    int32_t m_FontSize;
    float m_Ascent;
    uint32_t m_DefaultStyle;
    std::vector<std::string> m_FontNames;

    // The packer's view, for the tests.
    int GetTextureWidth() const { return m_TexWidth; }
    int GetTextureHeight() const { return m_TexHeight; }
    const std::vector<FontTextureRect>& GetPlacedRects() const { return m_Packer->GetPlacedRects(); }
    std::vector<std::pair<int, int>> GetCandidateCorners() const { return m_Packer->GetCandidateCorners(); }
    const CharacterInfo* FindCharacterInfo(int ch, int size, int style);

private:
    struct LookupKey
    {
        uint32_t index;
        int32_t size;
        uint32_t style;
        bool operator<(const LookupKey& o) const;
    };

    // Size 0 for the default; logs and drops overrides on fonts that are not dynamic.
    void NormalizeRequest(int& size, int& style) const;
    CharacterInfo* LookupCharacter(int index, int size, int style);
    int EffectiveFontSize() const;
    Texture2D* GetDynamicTexture() const;

    std::vector<std::pair<int32_t, float>> m_PerCharacterKerningLookup;
    CharacterInfo m_AsciiTable[256];
    std::vector<std::pair<LookupKey, CharacterInfo>> m_SortedList;

    // Glyph texture packer.
    int m_TexWidth;
    int m_TexHeight;
    int m_GlyphPadding;
    std::unique_ptr<GlyphPacker> m_Packer;
    // Glyphs the rasteriser failed on since the texture was last reset: recorded once.
    std::set<LookupKey> m_FailedGlyphs;

    // Faces of a dynamic font.
    std::unique_ptr<FontFace> m_PrimaryFace;
    std::unique_ptr<FontFace> m_LinkedFace;
    FontFace* m_CurrentFace;
    bool m_WarnedFontSize;
};

// Hands Font and TextMesh to the engine class list. The player loop's font frame step is
// IncrementFontFrameCounter, installed with the player's graphics services.
bool ProvideFontClass();
