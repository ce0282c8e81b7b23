#pragma once

// A fresh folder for the files a test or a benchmark writes (data folders, caches), and its removal
// afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testfolder
{
// The folder temporary files go in: TMPDIR, or /tmp when it is unset, empty or relative (a relative
// one would follow the working directory, which some tests change).
inline std::string TemporaryBase()
{
    const char* temp = std::getenv("TMPDIR");
    return temp != nullptr && temp[0] == '/' ? temp : "/tmp";
}

// Makes a new, empty folder "<TemporaryBase()>/<prefix>-XXXXXX" and returns its path; empty when it
// cannot be made.
inline std::string MakeTemporaryFolder(const char* prefix)
{
    std::string pattern = TemporaryBase() + "/" + prefix + "-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

// Removes the folder and everything below it; a folder that is already gone is no error.
inline void RemoveFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace testfolder
