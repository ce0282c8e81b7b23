/*
 * Collects one SerializedFileWriter per file name and writes them all into a folder. While a file
 * is being written, a callback searches the other files for objects it refers to, so every file
 * and its objects should be added before Write is called.
 */
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* const kMainDataFileName = "mainData";

std::string GetLevelFileName(int index)
{
    char name[32];
    std::snprintf(name, sizeof(name), "level%d", index);
    return name;
}

std::string GetSharedAssetsFileName(int index)
{
    char name[48];
    std::snprintf(name, sizeof(name), "sharedassets%d.assets", index);
    return name;
}

SerializedFileWriter& DataFolderWriter::AddFile(const std::string& fileName)
{
    std::unique_ptr<SerializedFileWriter>& writer = m_Files[fileName];
    if (writer == nullptr)
        writer.reset(new SerializedFileWriter());
    // The map owns the writer through a pointer, so this reference stays valid as more files are
    // added.
    return *writer;
}

SerializedFileWriter* DataFolderWriter::FindFile(const std::string& fileName)
{
    std::map<std::string, std::unique_ptr<SerializedFileWriter>>::iterator found = m_Files.find(fileName);
    return found != m_Files.end() ? found->second.get() : nullptr;
}

bool DataFolderWriter::Write(const std::string& folder)
{
    for (std::pair<const std::string, std::unique_ptr<SerializedFileWriter>>& file : m_Files)
    {
        const std::string& name = file.first;
        file.second->SetExternalObjectResolver(
            [this, &name](int32_t instanceID, FileIdentifier& identifier, int32_t& localID) {
                for (const std::pair<const std::string, std::unique_ptr<SerializedFileWriter>>& other : m_Files)
                {
                    if (other.first == name)
                        continue;
                    // A local ID of 0 means the file does not hold the object. The first other
                    // file in name order that has it is used.
                    localID = other.second->FindLocalID(instanceID);
                    if (localID != 0)
                    {
                        identifier = FileIdentifier();
                        identifier.pathName = other.first;
                        return true;
                    }
                }
                return false;
            });
        const std::string path = JoinPaths(folder, name);
        std::error_code error;
        // The error code keeps this call from throwing; WriteToFile alone decides the result.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        const bool written = file.second->WriteToFile(path);
        // Cleared before the result is checked, so a failed write leaves no callback pointing to
        // this object either.
        file.second->SetExternalObjectResolver(nullptr);
        if (!written)
            return false;
    }
    return true;
}
