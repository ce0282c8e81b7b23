/*
 * Holds the player's settings object: its defaults, its serialized layout, and the checks made on
 * its values. Registration hooks the log query up first; a load then fills the fields through
 * Transfer, and CheckConsistency brings the rendering path into range. The Transfer bodies serve
 * reading and writing alike, so their order, names and alignment calls are the file layout, and a
 * change to any of them changes the format. Both the log query and other callers reach the loaded
 * object through the manager table.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include <cmath>

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

void PlayerSettings::RegisterClass()
{
    RegisterObjectClass<PlayerSettings>(&ProduceObject<PlayerSettings>, false);
    // Registration runs at engine start, before the settings load: from then on console text
    // waits for the settings to say where it goes instead of being dropped.
    SetPlayerLogSettingQuery(&QueryPlayerLogSetting);
}

void PlayerSettings::InitializeClass()
{
    SafeBinaryRead::RegisterFieldRename("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    SafeBinaryRead::RegisterFieldRename("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
}

PlayerSettings* GetPlayerSettings()
{
    return DynamicObjectCast<PlayerSettings>(GetGameManager(kPlayerSettingsSlot));
}

PlayerLogSetting QueryPlayerLogSetting()
{
    // Fetched once, so the null test and the read below use the same pointer.
    const PlayerSettings* settings = GetPlayerSettings();
    // Missing is kept apart from off, because text logged this early has to wait rather than be
    // dropped.
    if (settings == nullptr)
        return kPlayerSettingsMissing;
    return settings->GetUsePlayerLog() ? kPlayerLogOn : kPlayerLogOff;
}

// The plain fields have no initialisers in the class, so each must be listed here; one left out
// would hold an indeterminate value until a load. The strings start empty and the aspect ratios
// start all enabled through their own defaults.
PlayerSettings::PlayerSettings(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode),
      AndroidProfiler(false),
      defaultScreenOrientation(0),
      targetDevice(2),
      targetPlatform(1),
      targetResolution(0),
      defaultScreenWidth(1024),
      defaultScreenHeight(768),
      defaultScreenWidthWeb(600),
      defaultScreenHeightWeb(450),
      m_RenderingPath(kRenderingPathForward),
      displayResolutionDialog(kResolutionDialogAlways),
      defaultIsFullScreen(false),
      useAlphaInDashboard(false),
      runInBackground(false),
      captureSingleScreen(false),
      overrideIPodMusic(false),
      usePlayerLog(true)
{
}

template<class TransferFunction>
void AspectRatios::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(aspect4by3, "4:3");
    transfer.Transfer(aspect5by4, "5:4");
    transfer.Transfer(aspect16by10, "16:10");
    transfer.Transfer(aspect16by9, "16:9");
    transfer.Transfer(others, "Others");
    transfer.AlignStream();
}

// The integers are stored under the type name "int". Fields kept only for other platforms are
// read and written all the same, so the layout matches the files.
template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    // Closes the lone bool before the integers that follow.
    transfer.AlignStream();
    transfer.TransferWithTypeString(defaultScreenOrientation, "defaultScreenOrientation", "int");
    transfer.TransferWithTypeString(targetDevice, "targetDevice", "int");
    transfer.TransferWithTypeString(targetPlatform, "targetPlatform", "int");
    transfer.TransferWithTypeString(targetResolution, "targetResolution", "int");
    transfer.AlignStream();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    transfer.TransferWithTypeString(defaultScreenWidth, "defaultScreenWidth", "int");
    transfer.TransferWithTypeString(defaultScreenHeight, "defaultScreenHeight", "int");
    transfer.TransferWithTypeString(defaultScreenWidthWeb, "defaultScreenWidthWeb", "int");
    transfer.TransferWithTypeString(defaultScreenHeightWeb, "defaultScreenHeightWeb", "int");
    transfer.TransferWithTypeString(m_RenderingPath, "m_RenderingPath", "int");
    transfer.TransferWithTypeString(displayResolutionDialog, "displayResolutionDialog", "int");
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(useAlphaInDashboard, "useAlphaInDashboard");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    // One alignment serves the whole run of bools above, so a bool added to the run belongs before
    // it.
    transfer.AlignStream();
    // The last field stored: m_AbsoluteURL and m_SrcValue are not transferred, so a load leaves
    // them alone.
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
}

QUARN_IMPLEMENT_TRANSFER(PlayerSettings)

void PlayerSettings::CheckConsistency()
{
    // The path is a plain int, so a file or SetRenderingPath can give it any value: -1 becomes 0
    // and 7 becomes 2.
    if (m_RenderingPath < kRenderingPathVertexLit)
        m_RenderingPath = kRenderingPathVertexLit;
    else if (m_RenderingPath > kRenderingPathLightPrePass)
        m_RenderingPath = kRenderingPathLightPrePass;
}

bool PlayerSettings::IsSupportedAspectRatio(int width, int height) const
{
    // Settled first, since a zero height would divide by zero below.
    if (width == 0 || height == 0)
        return m_SupportedAspectRatios.others;

    struct KnownRatio
    {
        float ratio;
        bool enabled;
    };
    const KnownRatio known[] = {
        {1.3333334f, m_SupportedAspectRatios.aspect4by3},
        {1.25f, m_SupportedAspectRatios.aspect5by4},
        {1.6f, m_SupportedAspectRatios.aspect16by10},
        {1.7777778f, m_SupportedAspectRatios.aspect16by9},
    };
    // Both sides become float before dividing; in integers 1920 / 1080 would be 1 instead of about
    // 1.778.
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    bool nearKnownRatio = false;
    for (const KnownRatio& candidate : known)
    {
        // The ranges of 4:3 and 5:4 overlap between about 1.283 and 1.3: 1280x990 is about 1.293
        // and lies near both.
        if (std::fabs(ratio - candidate.ratio) < 0.05f)
        {
            if (candidate.enabled)
                return true;
            // A disabled match does not end the search, so with 4:3 off and 5:4 on, 1280x990 is
            // still accepted.
            nearKnownRatio = true;
        }
    }
    // Being near a disabled ratio outweighs "others": with 16:9 off, 1920x1080 is refused even if
    // "others" is on. 1024x600, about 1.707, is near none of the four, so "others" decides it.
    return nearKnownRatio ? false : m_SupportedAspectRatios.others;
}
