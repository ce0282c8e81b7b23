#pragma once

// Writes a whole data folder for tests and the demo game: "mainData" (the global managers and the
// first scene), "level%d" (further scenes), "sharedassets%d.assets" (each scene's assets) and any
// other file by name. References between the folder's files become external references named by
// the referenced file's name relative to the folder, which is how the persistent manager finds it.

#include <map>
#include <memory>
#include <string>

#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

extern const char* const kMainDataFileName;
// "level%d".
std::string GetLevelFileName(int index);
// "sharedassets%d.assets".
std::string GetSharedAssetsFileName(int index);

class DataFolderWriter
{
public:
    // The writer of the file at fileName (relative to the folder, "/"-separated), created on first
    // use. Files are written in name order; their settings (version, byte order ...) are their own.
    SerializedFileWriter& AddFile(const std::string& fileName);
    // Null when no such file was added.
    SerializedFileWriter* FindFile(const std::string& fileName);

    // Creates the folder (and the folders the file names need) and writes every file. A reference
    // to an object of another of the folder's files is written against that file's name; a file
    // gets its external references in the order it first references them. False after an error
    // message when a file cannot be written.
    bool Write(const std::string& folder);

private:
    std::map<std::string, std::unique_ptr<SerializedFileWriter>> m_Files;
};
