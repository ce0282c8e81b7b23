// GUI text layout of outside input: a UTF-16 text (lone surrogates and all), a wrap width, a tab
// size and an alignment from the bytes, laid out by TextMeshGenerator2 with a character-rect font
// that has kerning, then asked for cursor positions and indices. The layout must keep one pen
// position per laid-out character plus the end, and the queries must stay among them.
//
// Bytes: wrap width (float), tab size (float), alignment, then the text's code units.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Fuzz/FuzzFontSetup.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GUI/TextMeshGenerator2.h"

namespace
{
void CheckGUIText(bool condition)
{
    if (!condition)
        std::abort();
}

Font* s_GUITextFont = nullptr;

bool SetupGUIText()
{
    if (!fuzzfontsetup::Setup())
        return false;
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = 18;
    for (int c = 33; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = static_cast<uint32_t>(c);
        info.width = static_cast<float>(3 + c % 9) + 0.4f;
        info.vert = Rectf(-0.6f, 1.2f, info.width, -14.7f);
        info.uv = Rectf(0, 0, 0.1f, 0.1f);
        info.flipped = (c % 5) == 0;
        font->m_CharacterRects.push_back(info);
    }
    CharacterInfo space;
    space.index = 32;
    space.width = 4;
    font->m_CharacterRects.push_back(space);
    font->m_KerningValues[Font::KerningPair('A', 'V')] = -2.5f;
    font->m_KerningValues[Font::KerningPair('V', 'A')] = 1e30f;
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    s_GUITextFont = font;
    return true;
}

float ReadGUITextFloat(const uint8_t* data)
{
    float value;
    std::memcpy(&value, data, sizeof(value));
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = SetupGUIText();
    if (!s_Ready || size < 9)
        return 0;
    const float wrapWidth = ReadGUITextFloat(data);
    const float tabSize = ReadGUITextFloat(data + 4);
    const int alignment = data[8] % 12;
    std::vector<uint16_t> units((size - 9) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + 9, units.size() * sizeof(uint16_t));

    TextMeshGenerator2* generator =
        TextMeshGenerator2::Get(UTF16Text(units.data(), static_cast<int>(units.size())), s_GUITextFont, alignment,
                                wrapWidth, tabSize, 0, 0);
    CheckGUIText(generator != nullptr);
    const int laidOut = static_cast<int>(std::min<size_t>(units.size(), TextMeshGenerator2::kMaxCharacters));
    CheckGUIText(generator->GetCursorPositions().size() == static_cast<size_t>(laidOut) + 1);
    const Mesh* mesh = generator->GetMesh();
    CheckGUIText(mesh != nullptr && mesh->GetVertices().size() == 4 * static_cast<size_t>(laidOut) + 4);

    const Rectf rect(wrapWidth, tabSize, 200, 100);
    const float probes[][2] = {{0, 0}, {1e9f, 1e9f}, {-1e9f, 5}, {wrapWidth, tabSize}, {NAN, 3}};
    for (const auto& probe : probes)
    {
        const int index = generator->GetCursorIndex(rect, Vector2f(probe[0], probe[1]));
        CheckGUIText(index >= 0 && index <= laidOut);
        (void)generator->GetCursorPosition(rect, index);
    }
    (void)generator->GetCursorPosition(rect, -7);
    (void)generator->GetCursorPosition(rect, laidOut + 100);
    TextMeshGenerator2::ClearCache();
    return 0;
}
