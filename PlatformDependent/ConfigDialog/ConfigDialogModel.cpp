/*
 * Moves the screen and quality choices between the stored preferences and the dialog. The
 * constructor reads each preference with the game's default as fall-back, the selectors turn an
 * index out of range into -1, and StoreChoices writes the result back under the same keys. The
 * free functions write defaults straight to those keys for starts without an answered dialog.
 */
#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"

#include <cstdio>

#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
// Changing one of these strings orphans the values saved under the old one.
const char* const kWidthKey = "Screenmanager Resolution Width";
const char* const kHeightKey = "Screenmanager Resolution Height";
const char* const kFullScreenKey = "Screenmanager Is Fullscreen mode";
const char* const kQualityKey = "QuarnGraphicsQuality";

// The index is the level that gets stored, so reordering the names changes what a saved number
// shows.
const char* const kQualityNames[ConfigDialogModel::kQualityLevelCount] = {"Fastest", "Fast", "Simple",
                                                                          "Good", "Beautiful", "Fantastic"};
} // namespace

ConfigDialogDefaults ConfigDialogDefaults::FromLoadedSettings()
{
    ConfigDialogDefaults defaults;
    if (const PlayerSettings* settings = GetPlayerSettings())
    {
        defaults.productName = settings->GetProductName();
        defaults.screenWidth = settings->GetDefaultScreenWidth();
        defaults.screenHeight = settings->GetDefaultScreenHeight();
        defaults.fullScreen = settings->GetDefaultIsFullScreen();
    }
    if (const QualitySettings* quality = GetQualitySettings())
        defaults.quality = quality->GetDefaultStandaloneQuality();
    return defaults;
}

bool ShouldShowConfigDialog(int32_t displayResolutionDialog, bool modifierKeyHeld)
{
    return displayResolutionDialog == 1 || (displayResolutionDialog == 2 && modifierKeyHeld);
}

void StoreDefaultScreenPreferences(const ConfigDialogDefaults& defaults)
{
    PlayerPrefs::SetInt(kWidthKey, defaults.screenWidth);
    PlayerPrefs::SetInt(kHeightKey, defaults.screenHeight);
    PlayerPrefs::SetInt(kFullScreenKey, defaults.fullScreen ? 1 : 0);
    PlayerPrefs::SetInt(kQualityKey, defaults.quality);
}

void StoreUnsavedDefaultScreenPreferences(const ConfigDialogDefaults& defaults)
{
    // Each key is tested alone: a stored width of 800 stays while a missing height takes its
    // default. Quality is not written here.
    if (!PlayerPrefs::HasKey(kWidthKey))
        PlayerPrefs::SetInt(kWidthKey, defaults.screenWidth);
    if (!PlayerPrefs::HasKey(kHeightKey))
        PlayerPrefs::SetInt(kHeightKey, defaults.screenHeight);
    if (!PlayerPrefs::HasKey(kFullScreenKey))
        PlayerPrefs::SetInt(kFullScreenKey, defaults.fullScreen ? 1 : 0);
}

ConfigDialogModel::ConfigDialogModel(const ConfigDialogDefaults& defaults,
                                     const std::vector<ScreenResolution>& resolutions)
    : m_Defaults(defaults), m_Caption(defaults.productName + " Configuration"), m_Resolutions(resolutions)
{
    const bool fullScreen = PlayerPrefs::GetInt(kFullScreenKey, defaults.fullScreen ? 1 : 0) != 0;
    m_Windowed = !fullScreen;
    m_SelectedResolution = ScreenManager::FindClosestResolution(
        m_Resolutions, PlayerPrefs::GetInt(kWidthKey, defaults.screenWidth),
        PlayerPrefs::GetInt(kHeightKey, defaults.screenHeight));
    // Going through SelectQuality turns a stored level outside 0 to 5 into no selection, for which
    // StoreChoices later writes the default.
    SelectQuality(PlayerPrefs::GetInt(kQualityKey, defaults.quality));
}

std::string ConfigDialogModel::GetResolutionText(int32_t index) const
{
    if (index < 0 || index >= GetResolutionCount())
        return std::string();
    const ScreenResolution& resolution = m_Resolutions[index];
    // Two numbers of at most 11 characters, 3 for the separator and 10 for the suffix make 35, so
    // 64 leaves room.
    char text[64];
    std::snprintf(text, sizeof(text), "%i x %i%s", resolution.width, resolution.height,
                  resolution.width < resolution.height ? " (rotated)" : "");
    return text;
}

void ConfigDialogModel::SelectResolution(int32_t index)
{
    m_SelectedResolution = index >= 0 && index < GetResolutionCount() ? index : -1;
}

const char* ConfigDialogModel::GetQualityName(int32_t level)
{
    return level >= 0 && level < kQualityLevelCount ? kQualityNames[level] : "";
}

void ConfigDialogModel::SelectQuality(int32_t level)
{
    m_SelectedQuality = level >= 0 && level < kQualityLevelCount ? level : -1;
}

void ConfigDialogModel::StoreChoices() const
{
    // With no selection the stored size stays as it is, and the list is not indexed with -1.
    if (m_SelectedResolution >= 0)
    {
        PlayerPrefs::SetInt(kWidthKey, m_Resolutions[m_SelectedResolution].width);
        PlayerPrefs::SetInt(kHeightKey, m_Resolutions[m_SelectedResolution].height);
    }
    PlayerPrefs::SetInt(kQualityKey, m_SelectedQuality >= 0 ? m_SelectedQuality : m_Defaults.quality);
    PlayerPrefs::SetInt(kFullScreenKey, m_Windowed ? 0 : 1);
}
