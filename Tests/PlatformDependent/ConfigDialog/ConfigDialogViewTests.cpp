#include <SDL.h>

#include <memory>
#include <vector>

#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"
#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "PlatformDependent/ConfigDialog/ScreenSelectorImage.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"
#include "Runtime/Input/KeyCode.h"
#include "Tests/PlatformDependent/ConfigDialog/ConfigDialogTestSupport.h"

using configdialogtest::InputManagerTest;

namespace
{
int32_t CenterX(const DialogRect& rect)
{
    return rect.left + rect.width / 2;
}
int32_t CenterY(const DialogRect& rect)
{
    return rect.top + rect.height / 2;
}

std::unique_ptr<ScreenSelectorImage> MakeHeader(int width, int height)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4 + 1024);
    SDL_RWops* stream = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_SaveBMP_RW(surface, stream, 0);
    const size_t size = static_cast<size_t>(SDL_RWtell(stream));
    SDL_RWclose(stream);
    SDL_FreeSurface(surface);
    return ScreenSelectorImage::LoadFromMemory(bytes.data(), size);
}

class ConfigDialogViewTest : public InputManagerTest
{
protected:
    void SetUp() override
    {
        InputManagerTest::SetUp();
        m_Font = DialogFont::Create(12);
        ASSERT_NE(nullptr, m_Font);
        ConfigDialogDefaults defaults;
        defaults.productName = "Garden";
        defaults.quality = 2;
        m_Model.reset(new ConfigDialogModel(defaults, {{640, 480, 0, 0}, {768, 1024, 0, 0}}));
        m_Bindings.reset(new InputBindingList(Input()));
    }

    std::unique_ptr<DialogFont> m_Font;
    std::unique_ptr<ConfigDialogModel> m_Model;
    std::unique_ptr<InputBindingList> m_Bindings;
};

TEST_F(ConfigDialogViewTest, DialogUnitsScaleWithTheFont)
{
    std::unique_ptr<DialogFont> large = DialogFont::Create(24);
    ASSERT_NE(nullptr, large);
    const ConfigDialogLayout small(*m_Font);
    const ConfigDialogLayout big(*large);
    EXPECT_GT(m_Font->GetAverageCharWidth(), 3);
    EXPECT_EQ(309 * m_Font->GetAverageCharWidth() / 4, small.width);
    EXPECT_EQ(250 * m_Font->GetHeight() / 8, small.height);
    EXPECT_GT(big.width, small.width * 3 / 2);
    EXPECT_GT(big.height, small.height * 3 / 2);
    // Every control lies inside the dialog, and the pages inside the tab control.
    for (const DialogRect& rect : {small.header, small.playButton, small.quitButton, small.resolutionList,
                                   small.qualityList, small.inputList, small.inputHint})
    {
        EXPECT_GE(rect.left, 0);
        EXPECT_LE(rect.left + rect.width, small.width);
        EXPECT_LE(rect.top + rect.height, small.height);
    }
    EXPECT_LE(small.inputList.top + small.inputList.height, small.tabControl.top + small.tabControl.height);
}

TEST_F(ConfigDialogViewTest, ASmallerHeaderPictureIsCentredWhereTheControlWas)
{
    std::unique_ptr<ScreenSelectorImage> header = MakeHeader(100, 40);
    ASSERT_NE(nullptr, header);
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, header.get());
    const DialogRect& control = view.GetLayout().header;
    const DialogRect& shown = view.GetHeaderRect();
    EXPECT_EQ(100, shown.width);
    EXPECT_EQ(40, shown.height);
    EXPECT_EQ(control.left + (control.width - 100) / 2, shown.left);
    EXPECT_EQ(control.top + (control.height - 40) / 2, shown.top);

    std::unique_ptr<ScreenSelectorImage> wide = MakeHeader(control.width + 50, 10);
    ConfigDialogView wideView(*m_Font, *m_Model, *m_Bindings, wide.get());
    EXPECT_EQ(control.left, wideView.GetHeaderRect().left);
    EXPECT_EQ(control.width, wideView.GetHeaderRect().width);
}

TEST_F(ConfigDialogViewTest, ClicksChangeTheChoicesAndADoubleClickAsksForABinding)
{
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, nullptr);
    const ConfigDialogLayout& layout = view.GetLayout();
    // The quality list opens below its control; its fourth item is "Good".
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(CenterX(layout.qualityList), CenterY(layout.qualityList), false));
    EXPECT_EQ(2, view.GetOpenList());
    const int32_t itemY = layout.qualityList.top + layout.qualityList.height + 1 + 3 * layout.itemHeight + 2;
    view.OnMouseDown(CenterX(layout.qualityList), itemY, false);
    EXPECT_EQ(0, view.GetOpenList());
    EXPECT_EQ(3, m_Model->GetSelectedQuality());
    // The arrows move an open list's selection; Escape closes it without quitting.
    view.OnMouseDown(CenterX(layout.resolutionList), CenterY(layout.resolutionList), false);
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnKeyDown(VK_DOWN));
    EXPECT_EQ(1, m_Model->GetSelectedResolution());
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnKeyDown(VK_ESCAPE));
    const bool windowed = m_Model->IsWindowed();
    view.OnMouseDown(layout.windowedCheckBox.left + 3, CenterY(layout.windowedCheckBox), false);
    EXPECT_NE(windowed, m_Model->IsWindowed());

    // Input page: the "Left" row's Secondary column.
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(CenterX(layout.tabs[1]), CenterY(layout.tabs[1]), false));
    EXPECT_EQ(ConfigDialogView::kInputPage, view.GetShownPage());
    const int32_t rowY = layout.inputList.top + 1 + 2 * layout.rowHeight + layout.rowHeight / 2;
    const int32_t secondaryX = layout.inputList.left + 1 + 2 * layout.columnWidth + 5;
    const int32_t controlX = layout.inputList.left + 5;
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(secondaryX, rowY, false));
    EXPECT_EQ(ConfigDialogView::kRedraw, view.OnMouseDown(controlX, rowY, true));
    EXPECT_EQ(ConfigDialogView::kRebind, view.OnMouseDown(secondaryX, rowY, true));
    EXPECT_EQ(1, view.GetRebindRow());
    EXPECT_EQ(2, view.GetRebindColumn());

    EXPECT_EQ(ConfigDialogView::kPlay, view.OnMouseDown(CenterX(layout.playButton), CenterY(layout.playButton), false));
    EXPECT_EQ(ConfigDialogView::kQuit, view.OnMouseDown(CenterX(layout.quitButton), CenterY(layout.quitButton), false));
    EXPECT_EQ(ConfigDialogView::kPlay, view.OnKeyDown(VK_RETURN));
    EXPECT_EQ(ConfigDialogView::kQuit, view.OnKeyDown(VK_ESCAPE));
}

TEST_F(ConfigDialogViewTest, TheFrameShowsTheChoicesText)
{
    ConfigDialogView view(*m_Font, *m_Model, *m_Bindings, nullptr);
    const ConfigDialogLayout& layout = view.GetLayout();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_ARGB8888);
    view.Draw(surface);
    // Dark text pixels inside the quality list's control, none in an empty corner.
    auto darkPixels = [&](const DialogRect& rect) {
        int count = 0;
        for (int y = rect.top + 1; y < rect.top + rect.height - 1; ++y)
            for (int x = rect.left + 1; x < rect.left + rect.width - rect.height; ++x)
            {
                const uint32_t pixel = static_cast<uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
                if ((pixel & 0xFF) < 0x60)
                    ++count;
            }
        return count;
    };
    EXPECT_GT(darkPixels(layout.qualityList), 10);
    EXPECT_EQ(0, darkPixels({0, 0, 8, 8}));
    SDL_FreeSurface(surface);
}
} // namespace
