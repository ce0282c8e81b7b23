/*
 * Draws the built-in pictures pixel by pixel from a table, so no image files are needed. Each
 * table row gives a name, an ID, a size and a kind, and ComputeBuiltinPicturePixel picks the
 * drawing rule by kind: a soft disc, a rounded panel or outlined text in a small bitmap font.
 * BuiltinPicturesWriter turns the rows into textures, adds them to a resources file under the
 * table's IDs and keeps the textures until it is destroyed.
 */
#include "Tools/DefaultResources/BuiltinPictures.h"

#include <cstring>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
const int kGlyphWidth = 5;
const int kGlyphHeight = 7;
// A glyph's advance: its width and one column between letters.
const int kGlyphAdvance = kGlyphWidth + 1;
// Free columns right of the text, so the outline stays inside the picture.
const int kTextRightMargin = 2;

struct Glyph
{
    char character;
    const char* rows[kGlyphHeight]; // top row first, '#' for a lit pixel
};

// The capitals the pictures' texts use; a character without a glyph is a space.
const Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", " # # ", " # # ", "  #  "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
};

// Null is a normal answer: the spaces in the texts have no glyph and are drawn blank. A new text
// with a letter or digit missing from the table would show gaps in the same way.
const Glyph* FindGlyph(char character)
{
    for (const Glyph& glyph : kGlyphs)
    {
        if (glyph.character == character)
            return &glyph;
    }
    return nullptr;
}

// Whether the text lights the pixel at (column, row), both counted from the picture's top left.
bool IsTextPixel(const BuiltinPicture& picture, int column, int row)
{
    const int length = static_cast<int>(std::strlen(picture.text));
    const int textWidth = length * kGlyphAdvance - 1;
    const int left = picture.width - kTextRightMargin - textWidth;
    const int top = (picture.height - kGlyphHeight) / 2;
    const int x = column - left;
    const int y = row - top;
    // Has to come before the division and the lookup: it keeps x / kGlyphAdvance within the text,
    // at most 100 / 6 = 16 for 17 characters, and y within the glyph's rows.
    if (x < 0 || y < 0 || x >= textWidth || y >= kGlyphHeight)
        return false;
    // Columns 0 to 4 belong to the letter, and column 5 is the gap before the next one.
    const int within = x % kGlyphAdvance;
    if (within >= kGlyphWidth)
        return false;
    const Glyph* glyph = FindGlyph(picture.text[x / kGlyphAdvance]);
    return glyph != nullptr && glyph->rows[y][within] == '#';
}

// Lit pixels are white, and any other pixel that touches one, even diagonally, becomes part of a
// translucent black outline. The lit test comes first, or the outline would cover the letters.
ColorRGBA32 TextPixel(const BuiltinPicture& picture, int column, int row)
{
    if (IsTextPixel(picture, column, row))
        return ColorRGBA32(255, 255, 255, 255);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            // The neighbour may lie outside the picture; IsTextPixel answers false for anything
            // beyond the text's box.
            if (IsTextPixel(picture, column + dx, row + dy))
                return ColorRGBA32(0, 0, 0, 160);
        }
    return ColorRGBA32(0, 0, 0, 0);
}

// A dark translucent box whose corners are cut round with a radius of 4 pixels.
ColorRGBA32 PanelPixel(const BuiltinPicture& picture, int x, int y)
{
    const int radius = 4;
    // How far the pixel reaches into a corner zone, 0 between the zones. In a picture 128 wide, x
    // = 0 and x = 127 both give 4, x = 3 and x = 124 give 1. Pixel (1, 1) gives 9 + 9 = 18, more
    // than 16, and is cut away; (1, 2) gives 9 + 4 = 13 and is filled.
    const int cx = x < radius ? radius - x : (x >= picture.width - radius ? x - (picture.width - radius - 1) : 0);
    const int cy = y < radius ? radius - y : (y >= picture.height - radius ? y - (picture.height - radius - 1) : 0);
    if (cx * cx + cy * cy > radius * radius)
        return ColorRGBA32(0, 0, 0, 0);
    return ColorRGBA32(0, 0, 0, 160);
}

// Returns a texture the caller has to delete, or null after an error message.
Texture2D* DrawPicture(const BuiltinPicture& picture)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    if (texture == nullptr || !texture->InitTexture(picture.width, picture.height, kTexFormatRGBA32))
    {
        ErrorString(std::string("The built-in picture \"") + picture.resourceName + "\" could not be made");
        DeleteObject(texture);
        return nullptr;
    }
    texture->SetName(picture.textureName);
    uint8_t* texels = texture->GetRawImageData();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const ColorRGBA32 c = ComputeBuiltinPicturePixel(picture, x, y);
            // Four bytes per pixel, row after row from the bottom: in a picture 64 wide, pixel (1,
            // 2) starts at byte 4 * (2 * 64 + 1) = 516.
            uint8_t* texel = texels + 4 * (y * picture.width + x);
            texel[0] = c.r;
            texel[1] = c.g;
            texel[2] = c.b;
            texel[3] = c.a;
        }
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    // Nearest filtering keeps the letters and panel edges sharp; the soft disc keeps the texture's
    // own filter setting.
    if (picture.kind != kBuiltinPictureSoftDisc)
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
    return texture;
}
} // namespace

const std::vector<BuiltinPicture>& GetBuiltinPictures()
{
    // The order matters within a run, because the writer matches its textures to these rows by
    // index. Only the text kind reads the last field, so the other kinds can leave it null.
    static const std::vector<BuiltinPicture> pictures = {
        {"Default-Particle.psd", 10300, "Default-Particle", 64, 64, kBuiltinPictureSoftDisc, nullptr},
        {"EscToExit_back.png", 10401, "EscToExit_back", 128, 32, kBuiltinPicturePanel, nullptr},
        {"EscToExit_text.png", 10402, "EscToExit_text", 128, 32, kBuiltinPictureText, "PRESS ESC TO EXIT"},
        {"QuarnWaterMark-beta.png", 10408, "QuarnWaterMark-beta", kBuildMarkWidth, kBuildMarkHeight, kBuiltinPictureText,
         "BETA BUILD"},
        {"QuarnWaterMark-dev.png", 10410, "QuarnWaterMark-dev", kBuildMarkWidth, kBuildMarkHeight, kBuiltinPictureText,
         "DEVELOPMENT BUILD"},
    };
    return pictures;
}

// The name has to match exactly, including case and extension. The result points into the static
// table, so it stays valid and must not be deleted.
const BuiltinPicture* FindBuiltinPicture(const char* resourceName)
{
    for (const BuiltinPicture& picture : GetBuiltinPictures())
    {
        if (std::strcmp(picture.resourceName, resourceName) == 0)
            return &picture;
    }
    return nullptr;
}

ColorRGBA32 ComputeBuiltinPicturePixel(const BuiltinPicture& picture, int x, int y)
{
    switch (picture.kind)
    {
    case kBuiltinPictureSoftDisc:
    {
        // White, its alpha the spot cookie's soft fall-off.
        const int alpha = ComputeSoftSpotCookieTexel(x, y, picture.width);
        return ColorRGBA32(255, 255, 255, static_cast<uint8_t>(alpha));
    }
    case kBuiltinPicturePanel:
        return PanelPixel(picture, x, y);
    case kBuiltinPictureText:
        // Stored rows start at the bottom; the text is laid out from the top.
        return TextPixel(picture, x, picture.height - 1 - y);
    }
    // Reached only by a kind the switch does not handle, which is drawn fully transparent.
    return ColorRGBA32(0, 0, 0, 0);
}

BuiltinPicturesWriter::~BuiltinPicturesWriter()
{
    for (Texture2D* picture : m_Pictures)
        DeleteObject(picture);
}

bool BuiltinPicturesWriter::AddTo(SerializedFileWriter& resourcesFile)
{
    // The pictures are drawn on the first call; a later call adds the same textures again without
    // redrawing them.
    if (m_Pictures.empty())
    {
        for (const BuiltinPicture& picture : GetBuiltinPictures())
        {
            Texture2D* texture = DrawPicture(picture);
            if (texture == nullptr)
                return false;
            // Stored as soon as it is drawn, so if a later picture fails, the destructor still
            // deletes this one.
            m_Pictures.push_back(texture);
        }
    }
    for (size_t i = 0; i < m_Pictures.size(); ++i)
    {
        if (!resourcesFile.AddObject(*m_Pictures[i], GetBuiltinPictures()[i].localID))
            return false;
    }
    return true;
}
