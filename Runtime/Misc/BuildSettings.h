#pragma once

// Which scenes the game was built with and which engine version wrote its content. Level 0 lives
// in "mainData", level i (from 1) in the file "level<i-1>". The content's version text becomes
// one comparable number (GetNumericVersion), which version gates elsewhere compare against.
//
// Loaded from "mainData" and constant afterwards. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class BuildSettings : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(BuildSettings, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    BuildSettings(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Derives the level file names from the levels and the number from the version text. A build
    // without levels gets one: level 0, unnamed, in "mainData".
    void AwakeAfterLoad(int mode) override;

    int GetLevelCount() const { return static_cast<int>(levels.size()); }
    // The level path's last component without its extension; empty outside 0 .. count - 1.
    std::string GetLevelName(int index) const;
    // The level's file inside the data folder; empty outside 0 .. count - 1 or before
    // AwakeAfterLoad.
    std::string GetLevelPathName(int index) const;
    // The first level whose bare scene name equals `name` ignoring ASCII case; -1 when none does
    // (a name with folders or an extension never matches).
    int GetLevelIndexByName(const std::string& name) const;

    bool GetEnableDynamicBatching() const { return enableDynamicBatching; }
    bool GetIsDebugBuild() const { return isDebugBuild; }
    const std::string& GetVersion() const { return m_Version; }
    // The number of the version text as of the last AwakeAfterLoad.
    int32_t GetNumericVersion() const { return m_NumericVersion; }

    // The serialized fields, for building settings in code (loading reads them through the
    // transfer routine); AwakeAfterLoad completes the rest.
    void SetLevels(const std::vector<std::string>& levelPaths) { levels = levelPaths; }
    void SetEnableDynamicBatching(bool enable) { enableDynamicBatching = enable; }
    void SetIsDebugBuild(bool debugBuild) { isDebugBuild = debugBuild; }
    void SetVersion(const std::string& version) { m_Version = version; }

private:
    std::vector<std::string> levels;
    std::vector<std::string> m_LevelPathNames;
    bool enableDynamicBatching;
    bool isDebugBuild;
    std::string m_Version;
    int32_t m_NumericVersion;
};

// Manager-table slot 11; null before the global managers are loaded.
BuildSettings* GetBuildSettings();

// A version text of the shape major[.minor[.patch]][letter[n]], such as "3.3.0f4", as one
// signed number that orders versions: a nibble each for the two major digits, minor and patch,
// the release letter's weight in bits 13-15 (d < a < b < f = r; other letters below all of
// these; no letter counts as r), and three nibbles of build number. Only the first three digits
// of the build number count. The empty text gives 0.
int32_t GetNumericVersion(const std::string& text);

// 0 when the strings are equal ignoring ASCII case; otherwise the sign orders them.
int CompareStringsCaseInsensitive(const std::string& a, const std::string& b);
