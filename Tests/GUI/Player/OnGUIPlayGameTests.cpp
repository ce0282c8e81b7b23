// A game of OnGUI controls (Tests/GUI/Managed/OnGUIPlayGame.cs) in the real player, its window on a
// private Xvfb display and drawn by Mesa: xdotool clicks the button and the toggle, types into a
// text field, moves the focus with the tab key, drags the window by its title bar, and clicks and
// drags the cube and the GUI texture. The log tells what the controls and the mouse messages saw;
// the game's last picture of its screen is compared, pixel by pixel, with the whole screen the test
// paints itself: the skin's pictures nine-sliced by the styles' borders, the bordered picture drawn
// into a rect of fractional edges through the grid, the skin font's glyphs from FreeType at the pens
// the game logs, the two scripts' depths, the moved window and the development build's mark.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Tests/GUI/Player/ExpectedGUIScreen.h"
#include "Tests/TestSupport/DevelopmentMark.h"
#include "Tests/TestSupport/ImageComparison.h"
#include "Tools/DefaultResources/BuiltinFontWriter.h"
#include "Tools/DefaultResources/BuiltinPictures.h"
#include "Tools/DefaultResources/GameSkinWriter.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
using playertest::Contains;

// The lines of the log that hold `part`, in order, with only that part kept.
std::vector<std::string> Sequence(const std::string& log, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> found;
    for (const std::string& line : playertest::LinesContaining(log, prefix))
    {
        if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        {
            const size_t at = line.find(prefix) + prefix.size();
            found.push_back(line.substr(at, line.size() - suffix.size() - at));
        }
    }
    return found;
}

// ---- The picture of the screen the test computes ----
//
// What the game draws once the test is done (the mouse away from every control, no field with the
// keyboard, the toggle on, the window moved to (210, 300)), from the rects of
// Tests/GUI/Managed/OnGUIPlayGame.cs, the built-in skin's pictures (GameSkinWriter's own pixels)
// nine-sliced by the borders the skin's styles carry, and the skin font's glyphs from FreeType at
// the pens the game logs. Compared with a tolerance of kChannelTolerance per channel (llvmpipe
// rounds each blend to 8 bits); a few pixels more may differ in each region, where a glyph's or
// a slice's edge falls on a pixel's centre.
const int kChannelTolerance = 10;
const int kMismatchesPerRegion = 6;

const GUIScreenRect kWholeScreen = {0, 0, 640, 480};

// Something drawn, where a fault would show: its own count of differing pixels.
struct Region
{
    std::string what;
    GUIScreenRect rect;
};

GUIScreenPicture SkinPicture(const char* resourceName)
{
    GUIScreenPicture picture;
    for (const GameSkinPicture& p : GetGameSkinPictures())
    {
        if (std::string(p.resourceName) != resourceName)
            continue;
        picture.width = p.width;
        picture.height = p.height;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
            {
                const ColorRGBA32 c = ComputeGameSkinPixel(p, x, y);
                picture.texels.push_back(ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
            }
    }
    return picture;
}

GUIScreenPicture SolidPicture(const ColorRGBAf& color)
{
    GUIScreenPicture picture;
    picture.width = picture.height = 1;
    picture.texels = {color};
    return picture;
}

// The game's bordered picture: 16 × 16, a 4-pixel red frame round blue, filtered bilinearly as
// textures scripts make are.
GUIScreenPicture FramedPicture()
{
    GUIScreenPicture picture;
    picture.width = picture.height = 16;
    picture.bilinear = true;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool frame = x < 4 || x >= 12 || y < 4 || y >= 12;
            picture.texels.push_back(frame ? ColorRGBAf(1, 0, 0, 1) : ColorRGBAf(0, 0, 1, 1));
        }
    return picture;
}

struct Border
{
    int left, right, top, bottom;
};

// The built-in resources' development mark, as the player loop draws it over every frame of a
// development build (games the project's writer makes are): 1 pixel in from the window's right
// edge, 3 up from its bottom, at the picture's own colours.
GUIScreenPicture DevelopmentMarkPicture()
{
    GUIScreenPicture picture;
    const BuiltinPicture* mark = FindBuiltinPicture("QuarnWaterMark-dev.png");
    if (mark == nullptr)
        return picture;
    picture.width = mark->width;
    picture.height = mark->height;
    for (int y = 0; y < mark->height; ++y)
        for (int x = 0; x < mark->width; ++x)
        {
            const ColorRGBA32 c = ComputeBuiltinPicturePixel(*mark, x, y);
            picture.texels.push_back(ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
        }
    return picture;
}

GUIScreenRect DevelopmentMarkRect(int screenWidth, int screenHeight)
{
    const testsupport::DevelopmentMarkArea mark = testsupport::GetDevelopmentMarkArea(screenWidth, screenHeight);
    return {static_cast<float>(mark.x), static_cast<float>(mark.y), static_cast<float>(mark.width),
            static_cast<float>(mark.height)};
}

// A skin picture drawn by a style: the picture, the style's border, the rect it is drawn into
// (the style's fixed size applied) and the clip round it.
struct SkinDraw
{
    const char* what;
    const char* picture;
    Border border;
    GUIScreenRect rect;
    GUIScreenRect clip;
};

// A text drawn by a style: the pens are logged under `key`; the line's first pen must lie where
// the style's padding and alignment put it (0 upper left, 1 upper centre, 4 middle centre).
struct TextDraw
{
    const char* key;
    const char* text;
    GUIScreenRect rect;
    Border padding;
    int alignment;
    ColorRGBAf color;
    GUIScreenRect clip;
};

// The pens logged for `key`, one per character.
std::vector<std::pair<float, float>> LoggedPens(const std::string& log, const std::string& key)
{
    std::vector<std::pair<float, float>> pens;
    const std::vector<std::string> lines = playertest::LinesContaining(log, "GUI play: pens " + key + " ");
    if (lines.empty())
        return pens;
    std::istringstream words(lines.front().substr(lines.front().find(key + " ") + key.size() + 1));
    for (std::string word; words >> word;)
    {
        const size_t comma = word.find(',');
        if (comma == std::string::npos)
            break;
        pens.emplace_back(std::strtof(word.c_str(), nullptr), std::strtof(word.c_str() + comma + 1, nullptr));
    }
    return pens;
}

class SkinFont
{
public:
    SkinFont()
    {
        const std::string path = BuiltinFontWriter::GetFontFilePath();
        if (FT_Init_FreeType(&m_Library) == 0 && FT_New_Face(m_Library, path.c_str(), 0, &m_Face) == 0 &&
            FT_Set_Pixel_Sizes(m_Face, 0, 16) == 0)
        {
            m_Ascent = static_cast<int>(m_Face->size->metrics.ascender >> 6);
            m_LineHeight = static_cast<int>(m_Face->size->metrics.height >> 6);
        }
    }
    ~SkinFont()
    {
        if (m_Face != nullptr)
            FT_Done_Face(m_Face);
        if (m_Library != nullptr)
            FT_Done_FreeType(m_Library);
    }
    bool IsLoaded() const { return m_LineHeight > 0; }
    int GetLineHeight() const { return m_LineHeight; }

    int Advance(char c)
    {
        if (FT_Load_Char(m_Face, static_cast<FT_ULong>(c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0)
            return 0;
        return static_cast<int>((m_Face->glyph->advance.x + 32) >> 6);
    }

    // The glyph's coverage at the pen (the line's top left), in the font texture's 64 levels.
    void Draw(ExpectedGUIScreen& screen, char c, float penX, float penY, const ColorRGBAf& color,
              const GUIScreenRect& clip)
    {
        if (FT_Load_Char(m_Face, static_cast<FT_ULong>(c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0 ||
            FT_Render_Glyph(m_Face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return;
        const FT_Bitmap& bitmap = m_Face->glyph->bitmap;
        std::vector<float> coverage(bitmap.rows * bitmap.width);
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
            {
                const int level = (bitmap.buffer[row * bitmap.pitch + column] * 64 + 127) / 255;
                coverage[row * bitmap.width + column] = std::min(4 * level, 255) / 255.0f;
            }
        const int left = static_cast<int>(std::floor(penX + 0.5f)) + m_Face->glyph->bitmap_left + 1;
        const int top = static_cast<int>(std::floor(penY + 0.5f)) + m_Ascent - m_Face->glyph->bitmap_top;
        screen.DrawCoverage(left, top, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), coverage, color,
                            clip);
    }

private:
    FT_Library m_Library = nullptr;
    FT_Face m_Face = nullptr;
    int m_Ascent = 0;
    int m_LineHeight = 0;
};

void DrawSkin(ExpectedGUIScreen& screen, std::vector<Region>& regions, const SkinDraw& draw)
{
    const GUIScreenPicture picture = SkinPicture(draw.picture);
    ASSERT_GT(picture.width, 0) << draw.picture;
    screen.DrawSliced(draw.rect, picture, draw.border.left, draw.border.right, draw.border.top, draw.border.bottom,
                      ColorRGBAf(1, 1, 1, 1), draw.clip);
    regions.push_back({draw.what, draw.rect});
}

void DrawText(ExpectedGUIScreen& screen, std::vector<Region>& regions, SkinFont& font, const std::string& log,
              const TextDraw& draw)
{
    const std::string text = draw.text;
    const std::vector<std::pair<float, float>> pens = LoggedPens(log, draw.key);
    ASSERT_EQ(text.size(), pens.size()) << "the pens of " << draw.key << "\n" << log;
    // The line where the style puts it: the content rect inside the padding, the line's width
    // the sum of FreeType's advances, one line high.
    int width = 0;
    for (char c : text)
        width += font.Advance(c);
    const float contentX = draw.rect.x + draw.padding.left;
    const float contentY = draw.rect.y + draw.padding.top;
    const float contentWidth = draw.rect.width - draw.padding.left - draw.padding.right;
    const float contentHeight = draw.rect.height - draw.padding.top - draw.padding.bottom;
    const float across = draw.alignment % 3 * 0.5f, down = draw.alignment / 3 * 0.5f;
    const float lineX = std::floor(contentX + (contentWidth - width) * across + 0.5f);
    const float lineY = std::floor(contentY + (contentHeight - font.GetLineHeight()) * down + 0.5f);
    EXPECT_NEAR(lineX, pens[0].first, 0.01f) << draw.key;
    EXPECT_NEAR(lineY, pens[0].second, 0.01f) << draw.key;
    // Each glyph at its pen, which its advance moves on.
    float penX = lineX;
    for (size_t i = 0; i < text.size(); ++i)
    {
        EXPECT_NEAR(penX, pens[i].first, 0.01f) << draw.key << " before '" << text[i] << "'";
        font.Draw(screen, text[i], pens[i].first, pens[i].second, draw.color, draw.clip);
        penX += font.Advance(text[i]);
    }
    regions.push_back({std::string("text of ") + draw.key,
                       {lineX, lineY, static_cast<float>(width), static_cast<float>(font.GetLineHeight())}});
}

// Paints what the game's last picture must show; a region for each thing drawn.
void PaintExpectedScreen(const std::string& log, ExpectedGUIScreen& screen, std::vector<Region>& regions)
{
    SkinFont font;
    ASSERT_TRUE(font.IsLoaded()) << BuiltinFontWriter::GetFontFilePath();
    const Border box = {6, 6, 6, 6};
    const GUIScreenRect group = {330, 10, 150, 100};
    // The scroll view's own clip: its rect less the vertical scrollbar (15 wide, 1 margin).
    const GUIScreenRect scrolled = {330, 120, 134, 100};

    // The GUI texture (the solid yellow picture at the layer's colour, mid grey, doubled) under
    // the OnGUI controls; the lit cube is not computed.
    screen.DrawSliced({520, 200, 80, 50}, SolidPicture(ColorRGBAf(1, 1, 0, 1)), 0, 0, 0, 0, ColorRGBAf(1, 1, 1, 1),
                      kWholeScreen);
    regions.push_back({"GUI texture", {520, 200, 80, 50}});
    screen.Ignore({490, 55, 150, 125});

    // The driver's controls, in the order drawn.
    const SkinDraw skins[] = {
        {"panel box", "GameSkin/box.png", box, {10, 10, 300, 230}, kWholeScreen},
        {"button", "GameSkin/button.png", box, {20, 40, 120, 30}, kWholeScreen},
        {"toggle (on)", "GameSkin/toggle on.png", {14, 0, 14, 0}, {20, 80, 120, 20}, kWholeScreen},
        {"field A", "GameSkin/textfield.png", {3, 3, 3, 3}, {20, 110, 200, 24}, kWholeScreen},
        {"field B", "GameSkin/textfield.png", {3, 3, 3, 3}, {20, 140, 200, 24}, kWholeScreen},
        {"group box", "GameSkin/box.png", box, group, kWholeScreen},
        // The slider at (10, 60) in the group, 12 high; its thumb, 10 wide, half way along the
        // 132 pixels inside the slider's padding of -1.
        {"slider", "GameSkin/horizontalslider.png", {3, 3, 0, 0}, {340, 70, 130, 12}, group},
        {"slider thumb", "GameSkin/slider thumb.png", {4, 4, 4, 4}, {400, 70, 10, 12}, group},
        // The scroll view's bar, right of its clip; the thumb a third of it long (100 of 300),
        // at the top, 13 wide.
        {"scrollbar", "GameSkin/vertical scrollbar.png", {0, 0, 6, 6}, {465, 120, 15, 100}, kWholeScreen},
        {"scrollbar thumb", "GameSkin/vertical scrollbar thumb.png", {6, 6, 6, 6}, {465, 120, 13, 100.0f / 3},
         kWholeScreen},
    };
    for (const SkinDraw& draw : skins)
        ASSERT_NO_FATAL_FAILURE(DrawSkin(screen, regions, draw));
    const ColorRGBAf boxText(0.8f, 0.8f, 0.8f, 1), text(0.9f, 0.9f, 0.9f, 1), fieldText(0.8f, 0.8f, 0.8f, 1);
    std::vector<TextDraw> texts = {
        {"panel", "Panel", {10, 10, 300, 230}, {4, 4, 4, 4}, 1, boxText, kWholeScreen},
        {"button", "Click me", {20, 40, 120, 30}, {6, 6, 3, 3}, 4, text, {26, 43, 108, 24}},
        {"label", "Label text", {150, 40, 150, 30}, {0, 0, 3, 3}, 0, text, kWholeScreen},
        {"toggle", "Toggle", {20, 80, 120, 20}, {16, 0, 0, 0}, 0, text, kWholeScreen},
        {"fieldA", "hi", {20, 110, 200, 24}, {3, 3, 3, 3}, 0, fieldText, {23, 113, 194, 18}},
        {"fieldB", "field", {20, 140, 200, 24}, {3, 3, 3, 3}, 0, fieldText, {23, 143, 194, 18}},
        {"group", "Group", group, {4, 4, 4, 4}, 1, boxText, group},
        {"inGroup", "In the group", {340, 40, 130, 20}, {0, 0, 3, 3}, 0, text, group},
    };
    static const char* const kRows[] = {"Row 0", "Row 1", "Row 2", "Row 3"};
    static const char* const kRowKeys[] = {"row0", "row1", "row2", "row3"};
    for (int i = 0; i < 4; ++i)
        texts.push_back({kRowKeys[i], kRows[i], {330, 120.0f + 30 * i, 130, 30}, {0, 0, 3, 3}, 0, text, scrolled});
    for (const TextDraw& draw : texts)
        ASSERT_NO_FATAL_FAILURE(DrawText(screen, regions, font, log, draw));

    const GUIScreenPicture red = SolidPicture(ColorRGBAf(1, 0, 0, 1));
    screen.DrawSliced({200, 200, 90, 40}, red, 0, 0, 0, 0, ColorRGBAf(1, 1, 1, 1), kWholeScreen);
    regions.push_back({"red square", {200, 200, 90, 40}});

    // The window where the drag left it: the solid blue style, its title in the new style's black
    // inside its padding, the button in it.
    const GUIScreenRect window = {210, 300, 200, 120};
    screen.DrawSliced(window, SolidPicture(ColorRGBAf(0, 0, 1, 1)), 0, 0, 0, 0, ColorRGBAf(1, 1, 1, 1), kWholeScreen);
    regions.push_back({"window", window});
    ASSERT_NO_FATAL_FAILURE(DrawText(screen, regions, font, log,
                                     {"window", "Window", window, {6, 6, 20, 6}, 0, ColorRGBAf(0, 0, 0, 1), window}));
    ASSERT_NO_FATAL_FAILURE(
        DrawSkin(screen, regions, {"window's button", "GameSkin/button.png", box, {230, 340, 100, 30}, window}));
    ASSERT_NO_FATAL_FAILURE(DrawText(screen, regions, font, log,
                                     {"inWindow", "In window", {230, 340, 100, 30}, {6, 6, 3, 3}, 4, text,
                                      {236, 343, 88, 24}}));

    // Graphics.DrawTexture of the framed picture into (500.5, 300.25, 100.5, 60.75), borders 4:
    // the grid's columns 501, 505, 597, 601 and rows 300, 304, 357, 361.
    screen.DrawSliced({500.5f, 300.25f, 100.5f, 60.75f}, FramedPicture(), 4, 4, 4, 4, ColorRGBAf(1, 1, 1, 1),
                      kWholeScreen);
    regions.push_back({"framed picture", {500.5f, 300.25f, 100.5f, 60.75f}});

    // The front script's green square over the red one.
    screen.DrawSliced({250, 200, 90, 60}, SolidPicture(ColorRGBAf(0, 1, 0, 1)), 0, 0, 0, 0, ColorRGBAf(1, 1, 1, 1),
                      kWholeScreen);
    regions.push_back({"green square", {250, 200, 90, 60}});

    // Over everything, the development build's mark in the lower right corner.
    const GUIScreenRect mark = DevelopmentMarkRect(640, 480);
    screen.DrawSliced(mark, DevelopmentMarkPicture(), 0, 0, 0, 0, ColorRGBAf(1, 1, 1, 1), kWholeScreen);
    regions.push_back({"development mark", mark});
}

// Every pixel outside the ignored rects within the tolerance, but for a few per region (counted
// in the last region drawn that holds the pixel, the rest of the screen its own region). Leaves
// the pictures in `failureFolder` when they differ.
void ExpectScreenMatches(const DecodedPNG& picture, const ExpectedGUIScreen& expected,
                         const std::vector<Region>& regions, const std::string& failureFolder)
{
    const int width = picture.width, height = picture.height;
    std::vector<int> mismatches(regions.size() + 1, 0);
    std::vector<std::string> first(regions.size() + 1);
    std::vector<uint8_t> actualRGBA(width * height * 4), expectedRGBA(width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p = picture.PixelFromTop(x, y);
            const ColorRGBAf& e = expected.At(x, y);
            const int want[3] = {static_cast<int>(std::lround(e.r * 255)), static_cast<int>(std::lround(e.g * 255)),
                                 static_cast<int>(std::lround(e.b * 255))};
            // Bottom row first, as the comparison files take them.
            uint8_t* a = &actualRGBA[((height - 1 - y) * width + x) * 4];
            uint8_t* w = &expectedRGBA[((height - 1 - y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                a[c] = p[c];
                w[c] = static_cast<uint8_t>(want[c]);
            }
            a[3] = w[3] = 255;
            if (expected.IsIgnored(x, y))
            {
                std::copy(a, a + 4, w);
                continue;
            }
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(p[c] - want[c]) > kChannelTolerance;
            if (!differs)
                continue;
            size_t region = regions.size();
            for (size_t r = regions.size(); r-- > 0;)
            {
                const GUIScreenRect& rect = regions[r].rect;
                if (x + 0.5f >= std::floor(rect.x) && x + 0.5f < std::ceil(rect.x + rect.width) + 1 &&
                    y + 0.5f >= std::floor(rect.y) && y + 0.5f < std::ceil(rect.y + rect.height) + 1)
                {
                    region = r;
                    break;
                }
            }
            if (mismatches[region]++ == 0)
            {
                std::ostringstream text;
                text << "(" << x << ", " << y << ") is " << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2])
                     << " not " << want[0] << ", " << want[1] << ", " << want[2];
                first[region] = text.str();
            }
        }
    bool matches = true;
    for (size_t r = 0; r <= regions.size(); ++r)
    {
        const std::string what = r < regions.size() ? regions[r].what : "the rest of the screen";
        EXPECT_LE(mismatches[r], kMismatchesPerRegion) << what << ": " << mismatches[r] << " pixels differ, first "
                                                       << first[r];
        matches = matches && mismatches[r] <= kMismatchesPerRegion;
    }
    if (!matches)
    {
        const ImageComparison files = CompareImages(actualRGBA.data(), expectedRGBA.data(), width, height,
                                                    kChannelTolerance, failureFolder);
        ADD_FAILURE() << files.Describe();
    }
}

class OnGUIPlayGameTest : public playertest::PlayerGameTest
{
};
} // namespace

TEST_F(OnGUIPlayGameTest, ClicksTypingTabAndDragsReachTheControlsTheWindowAndTheObjectsUnderTheMouse)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();

    playertest::PlayerGame game;
    game.assemblyFile = QUARN_ONGUI_PLAY_GAME_ASSEMBLY_FILE;
    game.assemblyName = "OnGUIPlayGames.dll";
    game.productName = "OnGUI Play";
    game.scripts = {"OnGUIPlayGames.OnGUIPlayDriver"};
    game.rendered = true;
    // The game's first frames go mostly to llvmpipe compiling each new shader and state with
    // LLVM; unoptimised code compiles several times faster and draws the same pixels, and this
    // game's frames are small.
    game.environment = {"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", "GALLIVM_PERF=nopt"};

    std::string window;
    std::thread person([&] {
        auto x = [&](const std::string& command) { return testsupport::RunWithDisplay(display.GetName(), command); };
        auto log = [&] {
            return linuxtest::ReadFile(m_DataFolder + "/progress.txt");
        };
        // Waits (at most `seconds`, and not once the game has ended) until the log holds `line`
        // more often than `before` times. The log is a small file: read every 10 ms, each step costs
        // little more than the game's frame.
        auto waitFor = [&](const std::string& line, size_t before, int seconds = 20) {
            for (int wait = 0; wait < 100 * seconds; ++wait)
            {
                const std::string text = log();
                if (playertest::LinesContaining(text, line).size() > before)
                    return true;
                if (Contains(text, "GUI play: done"))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        auto count = [&](const std::string& line) { return playertest::LinesContaining(log(), line).size(); };
        window = testsupport::RunWithDisplayUntilFound(
            display.GetName(), "xdotool search --onlyvisible --classname QuarnWndClass", 30000);
        if (window.empty())
            return;
        x("xdotool windowfocus --sync " + window);
        // The game says when its window has its size and the focus, and its first frames are done.
        // The first frames compile the shaders: on a busy machine they may take most of a minute.
        if (!waitFor("GUI play: ready", 0, 60))
            return;
        // Each step waits until the game has seen it: the pointer where it was put, the button
        // going down and up.
        auto moveTo = [&](int px, int py) {
            const std::string seen = "GUI play: at " + std::to_string(px) + " " + std::to_string(py);
            const size_t before = count(seen);
            x("xdotool mousemove --sync --window " + window + " " + std::to_string(px) + " " + std::to_string(py));
            waitFor(seen, before);
        };
        auto press = [&](const char* what) {
            const std::string seen = std::string("GUI play: button went ") + what;
            const size_t before = count(seen);
            x(std::string("xdotool mouse") + what + " 1");
            waitFor(seen, before);
        };
        auto click = [&](int px, int py) {
            moveTo(px, py);
            press("down");
            press("up");
        };
        click(80, 55);   // the button
        click(40, 90);   // the toggle
        // Field A takes the keyboard as the button goes down, and from then on the input manager
        // keeps the mouse to the field: the game sees the focus move, not the button going up.
        moveTo(60, 122);
        press("down");
        x("xdotool mouseup 1");
        waitFor("GUI play: focus none -> field A", 0);
        x("xdotool type --delay 80 hi");
        waitFor("GUI play: text \"hi\"", 0);
        x("xdotool key Tab");
        waitFor("GUI play: focus field A -> field B", 0);
        x("xdotool key F2");
        waitFor("GUI play: focus field B -> none", 0);
        // The window by its title bar, 150 right and 40 down.
        moveTo(160, 270);
        press("down");
        for (int step = 1; step <= 5; ++step)
            moveTo(160 + 30 * step, 270 + 8 * step);
        press("up");
        // The cube: onto it, pressed, dragged a little, released on it, and away.
        moveTo(560, 120);
        press("down");
        moveTo(565, 125);
        press("up");
        moveTo(630, 20);
        // The GUI texture: pressed, dragged off it, released outside.
        moveTo(560, 225);
        press("down");
        moveTo(630, 225);
        press("up");
        moveTo(630, 20);
        x("xdotool key F5");
    });
    RunGame(game);
    person.join();
    ASSERT_FALSE(window.empty()) << "the game's window never showed\n" << m_Log;

    EXPECT_TRUE(Contains(m_Log, "GUI play: matrix identity True, group corner on the screen (330.0, 10.0)")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: button clicked 1\n")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "GUI play: button clicked 2")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: toggle True")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: text \"h\"")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: text \"hi\"")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: focus none -> field A")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: focus field A -> field B")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: focus field B -> none")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: window moved to (210, 300)")) << m_Log;
    EXPECT_EQ((std::vector<std::string>{"Enter", "Over", "Down", "Drag", "Up", "Exit"}),
              Sequence(m_Log, "GUI play: mouse ", " Cube"))
        << m_Log;
    EXPECT_EQ((std::vector<std::string>{"Enter", "Over", "Down", "Drag", "Exit", "Up"}),
              Sequence(m_Log, "GUI play: mouse ", " Element"))
        << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Exception")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    DecodedPNG picture;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(m_DataFolder + "/ongui.png", picture, error)) << error << m_Log;
    ASSERT_GE(picture.channels, 3);
    ASSERT_EQ(640, picture.width);
    ASSERT_EQ(480, picture.height);
    ExpectedGUIScreen expected(picture.width, picture.height);
    std::vector<Region> regions;
    ASSERT_NO_FATAL_FAILURE(PaintExpectedScreen(m_Log, expected, regions));
    ExpectScreenMatches(picture, expected, regions, testing::TempDir() + "quarn-ongui-play");
}
