/*
 * Builds a dynamic font, its material and its glyph texture from an installed TrueType file and
 * adds them to a resources file. The font file is read and measured with FreeType first, so a
 * missing file fails before any object is made. The material is then tied to the shader that the
 * DefaultResourcesWriter made, and the font to the material and texture. The writer owns the three
 * objects until it is destroyed.
 */
#include "Tools/DefaultResources/BuiltinFontWriter.h"

#include <fstream>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
const int32_t kBuiltinFontMaterialLocalID = 10100;
// Only looked up here, to find the shader; AddTo stores objects under the other three IDs.
const int32_t kBuiltinFontShaderLocalID = 10101;
const int32_t kBuiltinFontLocalID = 10102;
const int32_t kBuiltinFontTextureLocalID = 10103;
const int kBuiltinFontPixels = 16;

// Ascent and line height in whole pixels at the font's size, as FreeType gives them.
bool MeasureBuiltinFont(const std::vector<uint8_t>& bytes, float& ascent, float& lineHeight)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    bool measured = false;
    // FreeType reads from the caller's bytes without copying them, so they must stay in place
    // until the face is released.
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0)
    {
        // A width of 0 means the same as the height.
        if (FT_Set_Pixel_Sizes(face, 0, kBuiltinFontPixels) == 0)
        {
            // FreeType gives these sizes in 64ths of a pixel, so a stored 960 becomes 15 and any
            // fraction is dropped.
            ascent = static_cast<float>(face->size->metrics.ascender >> 6);
            lineHeight = static_cast<float>(face->size->metrics.height >> 6);
            measured = true;
        }
        // The face belongs to the library and has to be released before it.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return measured;
}
} // namespace

const char* BuiltinFontWriter::GetFontFilePath()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

BuiltinFontWriter::~BuiltinFontWriter()
{
    DeleteObject(m_Font);
    DeleteObject(m_Material);
    DeleteObject(m_Texture);
}

bool BuiltinFontWriter::AddTo(DefaultResourcesWriter& resources, SerializedFileWriter& resourcesFile)
{
    // Read in one piece: every test game writes the font, and a character at a time is slow.
    std::vector<uint8_t> bytes;
    std::ifstream in(GetFontFilePath(), std::ios::binary | std::ios::ate);
    // The file is opened at its end, so the position is its size. A failed open gives -1 and, like
    // an empty file, leaves bytes empty for the error below.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size > 0)
    {
        bytes.resize(static_cast<size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
            bytes.clear();
    }
    float ascent = 0, lineHeight = 0;
    if (bytes.empty() || !MeasureBuiltinFont(bytes, ascent, lineHeight))
    {
        ErrorString(std::string("The built-in font needs ") + GetFontFilePath() + " (fonts-dejavu-core)");
        return false;
    }
    if (!resources.Make())
        return false;
    Shader* shader = nullptr;
    const std::vector<DefaultShaderText>& texts = GetDefaultShaderTexts();
    // Matched by position: entry i of GetShaders is taken as the shader made from text i.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].localID == kBuiltinFontShaderLocalID)
            shader = resources.GetShaders()[i];
    m_Font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    m_Material = static_cast<Material*>(CreateObjectOfClass(ClassID::Material));
    m_Texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    // Objects already made stay in the members when this fails, and the destructor deletes them.
    if (shader == nullptr || m_Font == nullptr || m_Material == nullptr || m_Texture == nullptr)
    {
        ErrorString("The built-in font needs the font, material and texture classes");
        return false;
    }
    // The glyphs exist only on the device: the stored texture is an empty page the font resizes.
    m_Texture->SetName("Arial");
    if (!m_Texture->InitTexture(kBuiltinFontPixels, kBuiltinFontPixels, kTexFormatAlpha8, 0, 1))
        return false;
    m_Material->SetName("Font Material");
    m_Material->SetShaderPPtr(PPtr<Shader>(shader));
    QuarnPropertySheet& saved = m_Material->GetSavedProperties();
    saved.GetColors()[FastPropertyName("_Color")] = ColorRGBAf(1, 1, 1, 1);
    QuarnTexEnv glyphs;
    glyphs.m_Texture = PPtr<Texture>(m_Texture);
    saved.GetTexEnvs()[FastPropertyName("_MainTex")] = glyphs;

    // Has to come before the assignments below, which it could otherwise undo.
    m_Font->ResetToDefaults();
    m_Font->SetName("Arial");
    m_Font->m_ConvertCase = kDynamicFont;
    m_Font->m_GridFont = false;
    m_Font->m_FontSize = kBuiltinFontPixels;
    m_Font->m_Ascent = ascent;
    m_Font->m_LineSpacing = lineHeight;
    m_Font->m_FontNames = {"Arial"};
    m_Font->m_FontData.assign(bytes.begin(), bytes.end());
    m_Font->m_DefaultMaterial = PPtr<Material>(m_Material);
    m_Font->m_Texture = PPtr<Texture>(m_Texture);
    // Stops at the first object that cannot be added.
    return resourcesFile.AddObject(*m_Material, kBuiltinFontMaterialLocalID) &&
           resourcesFile.AddObject(*m_Font, kBuiltinFontLocalID) &&
           resourcesFile.AddObject(*m_Texture, kBuiltinFontTextureLocalID);
}
