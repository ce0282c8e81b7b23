#pragma once

// A whole side file of a serialized file that arrays of some classes point into (texture and
// sound payloads). A serialized file has up to three, found at its own path followed by "." and
// the slot's name. The streamed image keeps only its path: its arrays are read later by the
// class that streams them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum ResourceImageSlot
{
    kGPUResourceImage = 0,
    kResourceImage = 1,
    kStreamingResourceImage = 2,
    kResourceImageSlotCount = 3,
};

// "gpuResourceImage", "resourceImage", "streamingResourceImage".
const char* GetResourceImageSlotName(ResourceImageSlot slot);

class ResourceImage
{
public:
    // Loads the whole file unless pathOnly. A file that cannot be read whole logs "Resource image
    // couldn't be loaded completely" and keeps no data.
    ResourceImage(const std::string& path, bool pathOnly);
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    // Null when nothing was loaded.
    const uint8_t* GetData() const { return m_Data.get(); }
    size_t GetSize() const { return m_Size; }
    const std::string& GetPath() const { return m_Path; }

private:
    std::unique_ptr<uint8_t[]> m_Data;
    size_t m_Size;
    std::string m_Path;
};

// The three images of the serialized file being read, any of them null. Borrowed by readers.
struct ResourceImageGroup
{
    ResourceImage* images[kResourceImageSlotCount] = {nullptr, nullptr, nullptr};
};

// Where a streamed array lies in its image's file.
struct StreamingInfo
{
    size_t offset = 0;
    size_t size = 0;
    std::string path;
};
