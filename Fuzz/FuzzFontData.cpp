// Arbitrary bytes as a dynamic font's embedded font file: the font is set up over them (FreeType
// refuses them, or reads a face), and a few glyphs are rasterised and packed into its texture at
// a size taken from byte 0. Whatever the bytes, every glyph record must lie inside the texture.

#include <cstdlib>
#include <vector>

#include "Fuzz/FuzzFontSetup.h"
#include "Runtime/Graphics/Texture2D.h"

namespace
{
void CheckFontData(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = fuzzfontsetup::Setup();
    if (!s_Ready || size < 1)
        return 0;
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    font->ResetToDefaults();
    font->m_ConvertCase = kDynamicFont;
    font->m_GridFont = false;
    font->m_FontSize = 4 + data[0] % 60;
    font->m_Ascent = static_cast<float>(data[0] % 40);
    font->m_DefaultStyle = data[0] >> 6;
    font->m_FontNames = {"Fuzz"};
    font->m_FontData.assign(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    font->m_Texture.SetInstanceID(texture->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    const uint16_t text[] = {'A', 'g', 'W', ' ', '_', 0xE9, 0x3A9, '1'};
    font->CacheFontForText(text, 8, 0, 0);
    font->CacheFontForText(text, 4, font->m_FontSize * 2, 1);
    for (const CharacterInfo& info : font->m_CharacterRects)
    {
        CheckFontData(info.uv.x >= 0 && info.uv.x + info.uv.width <= 1.0f);
        CheckFontData(info.uv.y <= 1.0f && info.uv.y + info.uv.height >= 0);
    }
    DeleteObject(font);
    DeleteObject(texture);
    return 0;
}
