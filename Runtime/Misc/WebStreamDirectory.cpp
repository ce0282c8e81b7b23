/*
 * Turns the head of the decoded data into named byte ranges, all or nothing.
 * ParseWebStreamDirectory walks the entries, checks each name and range on its own and leaves the
 * loop at the first bad one. The count comparison after the loop turns such an early exit into a
 * refusal; the ranges are compared with each other last, since that needs the full list.
 */
#include "Runtime/Misc/WebStreamDirectory.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Runtime/Utilities/TextUtility.h"

namespace
{
uint32_t ReadBigEndianWord(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// Takes the list by value, so erasing and sorting leave the caller's stored order alone.
bool RangesOverlapOrLeaveDirectory(std::vector<WebStreamFileRange> files, size_t directoryEnd)
{
    // Empty files hold no bytes and cannot collide with anything.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const WebStreamFileRange& file) { return file.start == file.end; }),
                files.end());
    std::sort(files.begin(), files.end(),
              [](const WebStreamFileRange& a, const WebStreamFileRange& b) { return a.start < b.start; });
    uint64_t previousEnd = directoryEnd;
    for (const WebStreamFileRange& file : files)
    {
        // After sorting, comparing with the previous end is enough. Ends are exclusive: with
        // directoryEnd 30, ranges 30-50 and 50-60 pass, while 49-60 after 30-50 is refused.
        if (file.start < previousEnd)
            return true;
        previousEnd = file.end;
    }
    return false;
}
} // namespace

bool IsValidWebStreamFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f)
            return false;
    }
    return CompareCaseInsensitive(name.c_str(), "__info") != 0 && CompareCaseInsensitive(name.c_str(), "__lock") != 0;
}

bool ParseWebStreamDirectory(const uint8_t* data, size_t decodedBytes, uint64_t unpackedSize,
                             std::vector<WebStreamFileRange>& files)
{
    files.clear();
    const size_t available = std::min<size_t>(decodedBytes, kWebStreamDirectoryLimit);
    if (data == nullptr || available < 4)
        return false;
    const uint32_t fileCount = ReadBigEndianWord(data);
    size_t position = 4;
    std::set<std::string> lowerCaseNames;
    // Each entry takes at least 9 bytes, so a forged count ends at the data's end, not in memory.
    for (uint32_t i = 0; i < fileCount; ++i)
    {
        // With position at available the search length is 0 and the result null, which ends the
        // loop.
        const void* terminator = std::memchr(data + position, 0, available - position);
        if (terminator == nullptr)
            break;
        const size_t nameEnd = static_cast<size_t>(static_cast<const uint8_t*>(terminator) - data);
        // The terminator lies below available, so this subtraction cannot wrap.
        if (available - (nameEnd + 1) < 8)
            break;
        WebStreamFileRange file;
        file.name.assign(reinterpret_cast<const char*>(data + position), nameEnd - position);
        const uint32_t offset = ReadBigEndianWord(data + nameEnd + 1);
        const uint32_t size = ReadBigEndianWord(data + nameEnd + 5);
        position = nameEnd + 9;
        // Summed in 64 bits: offset 0xFFFFFFFF plus size 2 gives 0x100000001 and is refused, where
        // 32 bits would wrap to 1.
        const uint64_t end = uint64_t(offset) + size;
        if (!IsValidWebStreamFileName(file.name) || end > unpackedSize || end > UINT32_MAX ||
            !lowerCaseNames.insert(ToLowerCopy(file.name)).second)
            break;
        file.start = offset;
        file.end = static_cast<uint32_t>(end);
        files.push_back(file);
    }
    if (files.size() != fileCount || RangesOverlapOrLeaveDirectory(files, position))
    {
        files.clear();
        return false;
    }
    return true;
}
