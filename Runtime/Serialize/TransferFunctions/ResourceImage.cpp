/*
 * Names the image slots and loads a side file all or nothing: the bytes go into a local buffer,
 * which the members take over only after a full read.
 */
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"

#include <cstdio>
#include <system_error>
#include <filesystem>

#include "Runtime/Utilities/LogAssert.h"

const char* GetResourceImageSlotName(ResourceImageSlot slot)
{
    switch (slot)
    {
    case kGPUResourceImage:
        return "gpuResourceImage";
    case kResourceImage:
        return "resourceImage";
    case kStreamingResourceImage:
        return "streamingResourceImage";
    default:
        return "";
    }
}

ResourceImage::ResourceImage(const std::string& path, bool pathOnly) : m_Size(0), m_Path(path)
{
    if (pathOnly)
        return;

    std::error_code error;
    // This overload reports a missing file through error instead of throwing.
    const uintmax_t fileSize = std::filesystem::file_size(path, error);
    const size_t size = error ? 0 : static_cast<size_t>(fileSize);
    // At least one byte is allocated, so an empty file that opens gives non-null data of size 0.
    std::unique_ptr<uint8_t[]> data(new uint8_t[size == 0 ? 1 : size]);
    bool complete = false;
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
    {
        complete = !error && std::fread(data.get(), 1, size, file) == size;
        std::fclose(file);
    }
    if (!complete)
    {
        ErrorString("Resource image couldn't be loaded completely");
        return;
    }
    m_Data = std::move(data);
    m_Size = size;
}
