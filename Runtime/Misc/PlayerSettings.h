#pragma once

// The game's identity and start-up presentation: company and product (which name the preference
// store and the data folders), the default screen mode, whether the configuration dialog shows,
// the default rendering path, whether frames keep running in the background, whether the player
// writes its log file, and which screen aspect ratios the game offers.
//
// Loaded from "mainData"; read-only while the game runs except runInBackground, which scripts may
// change. Registering the class also tells the logging unit where console text goes, since that
// follows usePlayerLog. Main thread only, except QueryPlayerLogSetting.

#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/LogAssert.h"

// Which screen aspect ratios the game offers; "others" covers every ratio not within 0.05 of one
// of the four.
struct AspectRatios
{
    QUARN_DECLARE_SERIALIZE(AspectRatios)
    bool aspect4by3 = true;
    bool aspect5by4 = true;
    bool aspect16by10 = true;
    bool aspect16by9 = true;
    bool others = true;
};

// Default rendering path of cameras that ask for the project's.
enum RenderingPath
{
    kRenderingPathVertexLit = 0,
    kRenderingPathForward = 1,
    kRenderingPathLightPrePass = 2,
};

// When the configuration dialog shows at start.
enum ResolutionDialogSetting
{
    kResolutionDialogNever = 0,
    kResolutionDialogAlways = 1,
    kResolutionDialogWhenModifierHeld = 2, // Shift, Ctrl or Alt held at start
};

class PlayerSettings : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(PlayerSettings, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    PlayerSettings(ObjectAllocator& allocator, ObjectCreationMode mode);

    // The class's initialise function: older files name the web screen size
    // "defaultWebScreenWidth" and "defaultWebScreenHeight"; the converting read takes them for
    // "defaultScreenWidthWeb" and "defaultScreenHeightWeb".
    static void InitializeClass();

    // Clamps the rendering path into the known paths.
    void CheckConsistency() override;

    // Whether a screen of this size is offered. A ratio within 0.05 of 4:3, 5:4, 16:10 or 16:9
    // (tested in that order) is decided by the first enabled one among those it is near, and is
    // refused when all of them are disabled; "others" decides a ratio near none of them and a
    // size with a zero side.
    bool IsSupportedAspectRatio(int width, int height) const;

    const std::string& GetCompanyName() const { return companyName; }
    const std::string& GetProductName() const { return productName; }
    int GetDefaultScreenWidth() const { return defaultScreenWidth; }
    int GetDefaultScreenHeight() const { return defaultScreenHeight; }
    int GetDefaultScreenWidthWeb() const { return defaultScreenWidthWeb; }
    int GetDefaultScreenHeightWeb() const { return defaultScreenHeightWeb; }
    bool GetDefaultIsFullScreen() const { return defaultIsFullScreen; }
    int GetRenderingPath() const { return m_RenderingPath; }
    int GetDisplayResolutionDialog() const { return displayResolutionDialog; }
    bool GetRunInBackground() const { return runInBackground; }
    bool GetUsePlayerLog() const { return usePlayerLog; }
    const AspectRatios& GetSupportedAspectRatios() const { return m_SupportedAspectRatios; }
    // Filled only by a web host; empty in this player.
    const std::string& GetAbsoluteURL() const { return m_AbsoluteURL; }
    const std::string& GetSrcValue() const { return m_SrcValue; }

    // Kept from the file for other platforms; this player does not act on them.
    bool GetAndroidProfiler() const { return AndroidProfiler; }
    int GetDefaultScreenOrientation() const { return defaultScreenOrientation; }
    int GetTargetDevice() const { return targetDevice; }
    int GetTargetPlatform() const { return targetPlatform; }
    int GetTargetResolution() const { return targetResolution; }
    bool GetUseAlphaInDashboard() const { return useAlphaInDashboard; }
    bool GetCaptureSingleScreen() const { return captureSingleScreen; }
    bool GetOverrideIPodMusic() const { return overrideIPodMusic; }

    // Scripts may change this at run time.
    void SetRunInBackground(bool run) { runInBackground = run; }

    // Some of the serialized fields, for building settings in code (loading reads them through
    // the transfer routine). Unchecked: CheckConsistency follows, as after a load.
    void SetCompanyName(const std::string& name) { companyName = name; }
    void SetProductName(const std::string& name) { productName = name; }
    void SetDefaultScreenSize(int width, int height)
    {
        defaultScreenWidth = width;
        defaultScreenHeight = height;
    }
    void SetDefaultIsFullScreen(bool fullScreen) { defaultIsFullScreen = fullScreen; }
    void SetRenderingPath(int path) { m_RenderingPath = path; }
    void SetDisplayResolutionDialog(int setting) { displayResolutionDialog = setting; }
    void SetUsePlayerLog(bool use) { usePlayerLog = use; }
    void SetSupportedAspectRatios(const AspectRatios& ratios) { m_SupportedAspectRatios = ratios; }

private:
    bool AndroidProfiler;
    int defaultScreenOrientation;
    int targetDevice;
    int targetPlatform;
    int targetResolution;
    std::string companyName;
    std::string productName;
    int defaultScreenWidth;
    int defaultScreenHeight;
    int defaultScreenWidthWeb;
    int defaultScreenHeightWeb;
    int m_RenderingPath;
    int displayResolutionDialog;
    bool defaultIsFullScreen;
    bool useAlphaInDashboard;
    bool runInBackground;
    bool captureSingleScreen;
    bool overrideIPodMusic; // serialized as "Override IPod Music"
    bool usePlayerLog;
    AspectRatios m_SupportedAspectRatios;

    std::string m_AbsoluteURL;
    std::string m_SrcValue;
};

// Manager-table slot 0; null before the global managers are loaded.
PlayerSettings* GetPlayerSettings();

// The logging unit's question: missing while no player settings are loaded, else whether the
// player writes its log file. Logging may ask from any thread; the table slot it reads is written
// only on the main thread while the global managers load and unload.
PlayerLogSetting QueryPlayerLogSetting();
