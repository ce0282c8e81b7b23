#pragma once

// What the configuration dialog shows and stores, apart from any window: the caption, the
// Graphics page's resolution list, "Windowed" check box and quality list, and the choices made
// with them. The view draws it and hands it the user's actions; "Play!" stores the choices as
// the four screen preferences that the start-up applies, "Quit" stores nothing.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Misc/ScreenManager.h"

// The game's defaults the dialog falls back on, from the PlayerSettings and QualitySettings.
struct ConfigDialogDefaults
{
    std::string productName;
    int32_t screenWidth = 640;
    int32_t screenHeight = 480;
    bool fullScreen = true;
    int32_t quality = 0;

    // From the loaded settings; the fields keep their values for settings that are missing.
    static ConfigDialogDefaults FromLoadedSettings();
};

// Whether the dialog shows for the PlayerSettings' displayResolutionDialog: 1 always, 2 only while
// Shift, Control or Alt is held.
bool ShouldShowConfigDialog(int32_t displayResolutionDialog, bool modifierKeyHeld);

// What a start without the dialog does: the four screen preferences take the game's defaults.
void StoreDefaultScreenPreferences(const ConfigDialogDefaults& defaults);

// What a start does where nobody could answer the dialog (dialogs silenced, a video driver that
// shows nothing): the resolution and full-screen choice stored before stay, and those never stored
// take the game's defaults, as the dialog would have shown them. So the player starts in the mode
// the dialog offers, not in the fall-back of a start that stored nothing.
void StoreUnsavedDefaultScreenPreferences(const ConfigDialogDefaults& defaults);

class ConfigDialogModel
{
public:
    static constexpr int32_t kQualityLevelCount = 6;

    // Reads the preferences (the defaults where there are none) into the choices.
    ConfigDialogModel(const ConfigDialogDefaults& defaults, const std::vector<ScreenResolution>& resolutions);

    // The product name + " Configuration".
    const std::string& GetCaption() const { return m_Caption; }

    int32_t GetResolutionCount() const { return static_cast<int32_t>(m_Resolutions.size()); }
    // "<width> x <height>", with " (rotated)" when the width is less than the height.
    std::string GetResolutionText(int32_t index) const;
    const ScreenResolution& GetResolution(int32_t index) const { return m_Resolutions[index]; }
    // -1 when there is none.
    int32_t GetSelectedResolution() const { return m_SelectedResolution; }
    // An index outside the list selects none.
    void SelectResolution(int32_t index);

    static const char* GetQualityName(int32_t level);
    int32_t GetSelectedQuality() const { return m_SelectedQuality; }
    void SelectQuality(int32_t level);

    bool IsWindowed() const { return m_Windowed; }
    void SetWindowed(bool windowed) { m_Windowed = windowed; }

    // "Play!": the selected resolution (when one is), the quality (the default when none or out of
    // range is selected) and full screen as not windowed go into the preferences.
    void StoreChoices() const;

private:
    ConfigDialogDefaults m_Defaults;
    std::string m_Caption;
    std::vector<ScreenResolution> m_Resolutions;
    int32_t m_SelectedResolution = -1;
    int32_t m_SelectedQuality = -1;
    bool m_Windowed = false;
};
