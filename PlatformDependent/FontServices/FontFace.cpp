/*
 * Finds font files through fontconfig and turns their glyphs into 8-bit bitmaps through FreeType.
 * Most lookups here run the same way: a fontconfig query yields a file path and face index, and
 * CreateFromFile opens them as a new face that the caller owns. All faces share one FreeType
 * library and most lookups share one fontconfig configuration, both made on first use and kept in
 * globals. The drawing and metrics methods set the pixel size on the FreeType face before each
 * use, because that size is state left behind by whichever call came before.
 */
#include "PlatformDependent/FontServices/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// No glyph taller or wider than the largest glyph texture can be used, so larger requests are
// refused before FreeType allocates their bitmaps.
const int32_t kLargestPixelSize = 4096;
// Installed fonts are compared by at most this many bytes of the wanted name.
const size_t kFullNameBytes = 63;

FT_Library g_FontLibrary = nullptr;
FcConfig* g_FontConfig = nullptr;

FT_Library GetFontLibrary()
{
    // A failed start leaves the global null, so the next call tries again instead of remembering
    // the failure.
    if (g_FontLibrary == nullptr && FT_Init_FreeType(&g_FontLibrary) != 0)
        g_FontLibrary = nullptr;
    return g_FontLibrary;
}

FcConfig* GetFontConfig()
{
    // Loads the system's default configuration unless SetConfigurationFile has already put another
    // one in place.
    if (g_FontConfig == nullptr)
        g_FontConfig = FcInitLoadConfigAndFonts();
    return g_FontConfig;
}

bool SameNameIgnoringCase(const char* a, const std::string& b)
{
    // The null test matters because FreeType leaves the family name null when a font has none.
    return a != nullptr && strcasecmp(a, b.c_str()) == 0;
}

// The file and face index of a fontconfig pattern.
bool GetPatternFile(FcPattern* pattern, std::string& path, int& index)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
        return false;
    // The string belongs to the pattern, so it is copied here and callers may destroy the pattern
    // right after.
    path = reinterpret_cast<const char*>(file);
    // FcPatternGetInteger leaves the value alone when the property is absent, so a pattern without
    // an index means the first face of the file.
    index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return true;
}

// Joins family and style the way full names are usually written: "Sample" with "Bold" gives
// "Sample Bold", while "Sample" with "Regular" or "Book" stays "Sample". The test for those two
// styles is case-sensitive.
std::string FaceFullName(FT_Face face)
{
    std::string name = face->family_name != nullptr ? face->family_name : "";
    if (face->style_name != nullptr && std::string(face->style_name) != "Regular" &&
        std::string(face->style_name) != "Book")
        name += std::string(" ") + face->style_name;
    return name;
}
} // namespace

struct FontFace::State
{
    FT_Face face = nullptr;
    // The private copy FreeType reads a face made from memory out of.
    std::vector<uint8_t> data;
    // Faces of the family's installed weight and slant, by style bits; looked up once.
    std::unique_ptr<FontFace> styled[4];
    // Set even when the lookup finds nothing, so a family without the style is not searched again
    // for each glyph. Entry 0 stays unused, as a plain style returns the face itself.
    bool styledLooked[4] = {false, false, false, false};

    // This body runs before the members are destroyed, so the face is closed while `data`, which
    // FreeType reads from, still exists.
    ~State()
    {
        if (face != nullptr)
            FT_Done_Face(face);
    }
};

FontFace::FontFace() : m_State(new State) {}

FontFace::~FontFace() = default;

// Replaces the shared configuration only after the new one has loaded and its fonts are scanned,
// so a failure leaves the old one in use. Faces already open are not affected, and styled faces
// they have looked up stay cached.
bool FontFace::SetConfigurationFile(const std::string& path)
{
    FcConfig* config = FcConfigCreate();
    if (config == nullptr)
        return false;
    // Parsing only collects the font directories; FcConfigBuildFonts scans them, and without it
    // the lookups would find no fonts.
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config))
    {
        FcConfigDestroy(config);
        return false;
    }
    if (g_FontConfig != nullptr)
        FcConfigDestroy(g_FontConfig);
    g_FontConfig = config;
    return true;
}

std::unique_ptr<FontFace> FontFace::CreateFromMemory(const uint8_t* data, size_t size, const std::string& name)
{
    FT_Library library = GetFontLibrary();
    if (library == nullptr || data == nullptr || size == 0)
        return nullptr;
    std::unique_ptr<FontFace> result(new FontFace);
    State& state = *result->m_State;
    // FreeType does not copy a memory font, so the bytes must stay unchanged and at the same
    // address for as long as the face is open.
    state.data.assign(data, data + size);
    const FT_Byte* bytes = state.data.data();
    const FT_Long byteCount = static_cast<FT_Long>(state.data.size());
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(library, bytes, byteCount, 0, &probe) != 0)
        return nullptr;
    // A collection holds several faces: the one the name names, else the first.
    FT_Long chosen = 0;
    const FT_Long faceCount = probe->num_faces;
    // The earliest face whose family or full name matches wins. For "Sample Bold" in a collection
    // of "Sample" and "Sample Bold", face 0 matches neither way and face 1 matches by its full
    // name. A face that cannot be opened is passed over.
    for (FT_Long i = 0; i < faceCount && i < 256; ++i)
    {
        // Face 0 is already open as the probe, so it is tested without a second opening and must
        // not be closed with the other candidates.
        FT_Face candidate = probe;
        if (i != 0 && FT_New_Memory_Face(library, bytes, byteCount, i, &candidate) != 0)
            continue;
        const bool match = SameNameIgnoringCase(candidate->family_name, name) ||
                           SameNameIgnoringCase(FaceFullName(candidate).c_str(), name);
        if (candidate != probe)
            FT_Done_Face(candidate);
        if (match)
        {
            chosen = i;
            break;
        }
    }
    // Zero stands both for a match on the first face and for no match at all; either way the open
    // probe becomes the result.
    if (chosen == 0)
        state.face = probe;
    else
    {
        FT_Done_Face(probe);
        if (FT_New_Memory_Face(library, bytes, byteCount, chosen, &state.face) != 0)
            return nullptr;
    }
    result->m_Family = state.face->family_name != nullptr ? state.face->family_name : "";
    result->m_FullName = FaceFullName(state.face);
    return result;
}

std::unique_ptr<FontFace> FontFace::CreateFromFile(const std::string& path, int index)
{
    FT_Library library = GetFontLibrary();
    if (library == nullptr)
        return nullptr;
    std::unique_ptr<FontFace> result(new FontFace);
    if (FT_New_Face(library, path.c_str(), index, &result->m_State->face) != 0)
        return nullptr;
    FT_Face face = result->m_State->face;
    result->m_Family = face->family_name != nullptr ? face->family_name : "";
    result->m_FullName = FaceFullName(face);
    return result;
}

// Looks for an exact full name, ignoring case, and returns null when no font has it. Unlike
// CreateMatched, it accepts no near substitute.
std::unique_ptr<FontFace> FontFace::CreateInstalled(const std::string& fullName)
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr)
        return nullptr;
    const std::string wanted = fullName.substr(0, kFullNameBytes);
    // An empty pattern matches every installed font. The object set names what each listed entry
    // carries, so the file and index must be in it for GetPatternFile to find them.
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fonts = FcFontList(config, all, objects);
    std::string path;
    int index = 0;
    bool found = false;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i)
    {
        FcChar8* name = nullptr;
        // A font can carry several full names, for instance one per language, so each value is
        // tried until the index runs out.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FULLNAME, n, &name) == FcResultMatch; ++n)
        {
            if (SameNameIgnoringCase(reinterpret_cast<const char*>(name), wanted))
            {
                found = GetPatternFile(fonts->fonts[i], path, index);
                break;
            }
        }
    }
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    return found ? CreateFromFile(path, index) : nullptr;
}

// Returns the font fontconfig ranks nearest to the family, which may belong to another family when
// the wanted one is not installed. Callers that need that very font have to check the names of the
// result.
std::unique_ptr<FontFace> FontFace::CreateMatched(const std::string& family)
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr)
        return nullptr;
    FcPattern* request = FcPatternCreate();
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // FcFontMatch expects both substitutions first: the configuration's rules add aliases and
    // fallbacks, then the defaults fill in what the request left open.
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, request, &result);
    std::string path;
    int index = 0;
    const bool found = match != nullptr && GetPatternFile(match, path, index);
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(request);
    return found ? CreateFromFile(path, index) : nullptr;
}

bool FontFace::HasCharacter(uint32_t ch) const
{
    // Index 0 is the font's "missing glyph", so it means the character is not mapped.
    return FT_Get_Char_Index(m_State->face, ch) != 0;
}

// Finds a fallback for a character: fonts are ranked by closeness to this face's family, and the
// first whose character set holds `ch` is opened. Nothing is cached here, so each call sorts the
// fonts again and opens a new face.
std::unique_ptr<FontFace> FontFace::CreateLinkedFace(uint32_t ch) const
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr)
        return nullptr;
    FcPattern* request = FcPatternCreate();
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(m_Family.c_str()));
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off, so fonts that add no new characters over earlier ones stay in
    // the list too.
    FcFontSet* sorted = FcFontSort(config, request, FcFalse, nullptr, &result);
    std::string path;
    int index = 0;
    bool found = false;
    for (int i = 0; sorted != nullptr && i < sorted->nfont && !found; ++i)
    {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch &&
            FcCharSetHasChar(charset, ch))
            found = GetPatternFile(sorted->fonts[i], path, index);
    }
    if (sorted != nullptr)
        FcFontSetDestroy(sorted);
    FcPatternDestroy(request);
    return found ? CreateFromFile(path, index) : nullptr;
}

// Returns the face to draw a style with. `synthetic` comes back true when that is this face
// standing in for a missing bold or italic, and the caller must then shape the glyph itself. A
// styled face stays owned by this one and must not outlive it.
FontFace* FontFace::GetStyledFace(uint32_t style, bool& synthetic)
{
    // Keeps the style within the four entries of the cache arrays.
    style &= 3u;
    synthetic = false;
    if (style == 0)
        return this;
    State& state = *m_State;
    if (!state.styledLooked[style])
    {
        state.styledLooked[style] = true;
        FcConfig* config = GetFontConfig();
        if (config != nullptr && !m_Family.empty())
        {
            const bool bold = (style & kFontFaceBold) != 0;
            const bool italic = (style & kFontFaceItalic) != 0;
            FcPattern* request = FcPatternCreate();
            FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(m_Family.c_str()));
            FcPatternAddInteger(request, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(request, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcConfigSubstitute(config, request, FcMatchPattern);
            FcDefaultSubstitute(request);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(config, request, &result);
            FcChar8* family = nullptr;
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            std::string path;
            int index = 0;
            // Only a face of this very family with the asked weight and slant counts; anything
            // else fontconfig offers is a different font, so the style is made by FreeType.
            if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                SameNameIgnoringCase(reinterpret_cast<const char*>(family), m_Family) &&
                FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
                FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch &&
                (weight >= FC_WEIGHT_BOLD) == bold && (slant != FC_SLANT_ROMAN) == italic &&
                GetPatternFile(match, path, index))
                state.styled[style] = CreateFromFile(path, index);
            if (match != nullptr)
                FcPatternDestroy(match);
            FcPatternDestroy(request);
        }
    }
    if (state.styled[style] != nullptr)
        return state.styled[style].get();
    synthetic = true;
    return this;
}

// Draws one glyph in a style, with coverage scaled to 0..64. `out` is cleared first, so nothing
// from an earlier glyph survives a failure. A character the face lacks is loaded as glyph 0, so
// success does not prove that the font has it; HasCharacter does.
bool FontFace::RasterizeGlyph(uint32_t ch, int32_t pixelSize, uint32_t style, FontGlyphBitmap& out)
{
    out = FontGlyphBitmap();
    if (pixelSize <= 0 || pixelSize > kLargestPixelSize)
        return false;
    bool synthetic = false;
    FontFace* source = GetStyledFace(style, synthetic);
    FT_Face face = source->m_State->face;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        return false;
    // Skipping embedded bitmaps yields outlines, which the slanting below needs:
    // FT_GlyphSlot_Oblique does nothing to a bitmap.
    if (FT_Load_Char(face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // Both style steps change the loaded outline, so they must come after the load and before the
    // render. A real bold or italic face skips them, or the style would be applied twice.
    if (synthetic && (style & kFontFaceBold) != 0)
        FT_GlyphSlot_Embolden(slot);
    if (synthetic && (style & kFontFaceItalic) != 0)
        FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The advance is in 1/64 pixel, and adding 32 before the shift rounds to the nearest pixel:
    // 480 (7.5 pixels) gives 512 >> 6 = 8. It is read after the style steps because emboldening
    // can widen it.
    out.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    out.originX = slot->bitmap_left;
    out.originY = slot->bitmap_top;
    // A blank glyph such as a space still succeeds, with its advance set and no pixels.
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr)
        return true;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256)
        return false;
    out.width = static_cast<int32_t>(bitmap.width);
    out.height = static_cast<int32_t>(bitmap.rows);
    out.levels.resize(static_cast<size_t>(out.width) * out.height);
    // The pitch is the byte distance between rows and can exceed the width, so rows are copied one
    // at a time into the tightly packed `levels`.
    const int pitch = bitmap.pitch;
    for (int32_t row = 0; row < out.height; ++row)
    {
        // A negative pitch stores the rows bottom up.
        const uint8_t* source =
            pitch >= 0 ? bitmap.buffer + row * pitch : bitmap.buffer + (out.height - 1 - row) * -pitch;
        uint8_t* target = out.levels.data() + static_cast<size_t>(row) * out.width;
        // Maps 0..255 to 0..64: 0 gives 0, 128 gives 8319 / 255 = 32, and 255 gives 16447 / 255 =
        // 64.
        for (int32_t column = 0; column < out.width; ++column)
            target[column] = static_cast<uint8_t>((source[column] * 64 + 127) / 255);
    }
    return true;
}

// Answers with the path of the nearest font to a pattern in fontconfig's name syntax, such as
// "Sample:bold", or an empty string. It loads a configuration of its own and destroys it again, so
// one set through SetConfigurationFile has no effect here. The face index is not returned.
std::string FontFace::FindFontFile(const std::string& pattern)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return std::string();
    std::string path;
    FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (request != nullptr)
    {
        FcConfigSubstitute(config, request, FcMatchPattern);
        FcDefaultSubstitute(request);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, request, &result);
        FcChar8* file = nullptr;
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = reinterpret_cast<const char*>(file);
        if (match != nullptr)
            FcPatternDestroy(match);
        FcPatternDestroy(request);
    }
    FcConfigDestroy(config);
    return path;
}

std::unique_ptr<FontFace> FontFace::CreateFromFile(const std::string& path)
{
    return CreateFromFile(path, 0);
}

// Gives the values in FreeType's 1/64 pixel units, unrounded, unlike the whole-pixel advance of
// the glyph methods: 640 means 10 pixels. On failure both outputs are left as they were.
bool FontFace::GetSizeMetrics(int32_t pixelSize, int32_t& ascender, int32_t& descender)
{
    FT_Face face = m_State->face;
    if (pixelSize <= 0 || pixelSize > kLargestPixelSize || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        return false;
    ascender = static_cast<int32_t>(face->size->metrics.ascender);
    descender = static_cast<int32_t>(face->size->metrics.descender);
    return true;
}

// Draws with this face alone, without styles, and keeps FreeType's full 0..255 coverage where
// RasterizeGlyph scales to 0..64.
bool FontFace::RenderGlyphCoverage(uint32_t ch, int32_t pixelSize, FontGlyphBitmap& out)
{
    out = FontGlyphBitmap();
    FT_Face face = m_State->face;
    if (pixelSize <= 0 || pixelSize > kLargestPixelSize || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        return false;
    // FT_LOAD_RENDER loads and draws in one call, which works here because no style step has to
    // come in between. Embedded bitmaps are not excluded, so the result need not come from an
    // outline.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    out.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    out.originX = slot->bitmap_left;
    out.originY = slot->bitmap_top;
    // The advance and origin are already set, so a glyph without gray pixels succeeds with an
    // empty size and no levels.
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || slot->bitmap.buffer == nullptr)
        return true;
    out.width = static_cast<int32_t>(slot->bitmap.width);
    out.height = static_cast<int32_t>(slot->bitmap.rows);
    out.levels.resize(static_cast<size_t>(out.width) * out.height);
    for (int32_t row = 0; row < out.height; ++row)
        for (int32_t column = 0; column < out.width; ++column)
            out.levels[static_cast<size_t>(row) * out.width + column] = slot->bitmap.buffer[row * slot->bitmap.pitch + column];
    return true;
}
