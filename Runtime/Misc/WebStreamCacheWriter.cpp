#include "Runtime/Misc/WebStreamCacheWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "PlatformDependent/Posix/DescriptorWrite.h"
#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/URLUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
const char kNotEnoughSpace[] = "Not enough space in cache to write file.";
const char kWriteFailed[] = "Couldn't write to cache file!";
const char kInfoWriteFailed[] = "Couldn't write cache header file.";
const char kRemoveFailed[] = "Couldn't remove existing cached file.";
const char kMoveFailed[] = "Couldn't move cache data into place.";

} // namespace

// Windows marks the folder temporary and not content-indexed while it is written; those
// attributes have no counterpart here, and the "__lock" file is what keeps clean-ups away.
WebStreamCacheWriter::WebStreamCacheWriter(const std::string& url, int version)
    : m_URL(url), m_Version(version), m_FolderLock(new CacheFolderLock()), m_OpenFile(-1), m_BytesWritten(0),
      m_FirstDecode(true), m_NextFile(0)
{
    CachingManager& manager = GetCachingManager();
    m_Cache = manager.GetCurrentCache();
    m_TempFolder = manager.MakeTempFolder();
    if (!m_TempFolder.empty())
        m_FolderLock->Acquire(m_TempFolder);
}

WebStreamCacheWriter::~WebStreamCacheWriter()
{
    CloseFile();
    m_FolderLock->Release();
    if (!m_TempFolder.empty() && FolderExists(m_TempFolder))
        DeleteFolderRecursively(m_TempFolder);
}

bool WebStreamCacheWriter::OpenFile(const std::string& name)
{
    // Names come from the directory, which admits only single plain components; the folder is
    // new, so an existing file of that name would be a second writer and is refused.
    m_OpenFile = open(JoinPaths(m_TempFolder, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_OpenFile < 0)
        return false;
    m_OpenFileName = name;
    return true;
}

void WebStreamCacheWriter::CloseFile()
{
    if (m_OpenFile < 0)
        return;
    close(m_OpenFile);
    m_OpenFile = -1;
    m_OpenFileName.clear();
}

void WebStreamCacheWriter::AddDirectoryEntry(const std::string& name, uint32_t start, uint32_t end)
{
    WebStreamDirectoryEntry& entry = m_Directory[name];
    entry.end = end;
    entry.blocks = nullptr;
    entry.start = start;
}

bool WebStreamCacheWriter::WriteRange(uint64_t rangeStart, uint64_t rangeEnd, const uint8_t* bytes)
{
    // The directory's files do not overlap, so taking them in the order of their data writes each
    // one whole, one file open at a time.
    while (m_NextFile < m_FilesByOffset.size())
    {
        const std::string& name = m_FilesByOffset[m_NextFile];
        const WebStreamDirectoryEntry& file = m_Directory.find(name)->second;
        if (file.start > rangeEnd || (file.start == rangeEnd && file.end > file.start))
            return true;
        if (m_OpenFile < 0 && !OpenFile(name))
            return false;
        const uint64_t from = std::max<uint64_t>(file.start, rangeStart);
        const uint64_t to = std::min<uint64_t>(file.end, rangeEnd);
        if (to > from)
        {
            if (!WriteFully(m_OpenFile, bytes + (from - rangeStart), static_cast<size_t>(to - from)))
                return false;
            m_BytesWritten += to - from;
        }
        if (file.end > rangeEnd)
            return true;
        CloseFile();
        ++m_NextFile;
    }
    return true;
}

bool WebStreamCacheWriter::AcceptUnpackedSize(uint32_t unpackedSize)
{
    if (m_Cache == nullptr || static_cast<int64_t>(unpackedSize) <= m_Cache->GetMaximumBytes())
        return true;
    SetErrorText(kNotEnoughSpace);
    return false;
}

void WebStreamCacheWriter::OnDecoded(size_t count)
{
    if (GetErrorText() != nullptr)
        return;
    const int64_t unpackedSize = GetUnpackedSize();
    if (m_FirstDecode)
    {
        m_FirstDecode = false;
        if (m_Cache == nullptr || !m_FolderLock->IsHeld())
        {
            SetErrorText(kWriteFailed);
            return;
        }
        // A stream larger than the whole cache can never fit: asking for the room anyway would
        // evict every entry first and still fail.
        if (m_Cache->GetFreeBytes() < unpackedSize &&
            (unpackedSize > m_Cache->GetMaximumBytes() || !m_Cache->FreeSpace(unpackedSize)))
        {
            SetErrorText(kNotEnoughSpace);
            return;
        }
        if (!ParseDirectory(GetOutputBuffer(), count))
            return;
        std::vector<std::pair<uint32_t, std::string>> starts;
        for (const auto& file : m_Directory)
            starts.emplace_back(file.second.start, file.first);
        std::stable_sort(starts.begin(), starts.end(),
                         [](const std::pair<uint32_t, std::string>& a, const std::pair<uint32_t, std::string>& b) {
                             return a.first < b.first;
                         });
        for (const auto& start : starts)
            m_FilesByOffset.push_back(start.second);
    }
    const uint64_t rangeStart = static_cast<uint64_t>(GetDecodedBytes());
    const uint64_t rangeEnd = std::min<uint64_t>(rangeStart + count, static_cast<uint64_t>(unpackedSize));
    if (!WriteRange(rangeStart, rangeEnd, GetOutputBuffer()))
    {
        CloseFile();
        SetErrorText(kWriteFailed);
    }
}

void WebStreamCacheWriter::Finish()
{
    if (GetErrorText() != nullptr)
        return;
    // Nothing was decoded, so there was no directory to read.
    if (m_FirstDecode)
    {
        SetErrorText(kWebStreamDirectoryError);
        return;
    }
    // A stream whose data ends exactly where empty files begin has not reached them yet.
    if (!WriteRange(static_cast<uint64_t>(GetDecodedBytes()), static_cast<uint64_t>(GetDecodedBytes()), nullptr))
    {
        CloseFile();
        SetErrorText(kWriteFailed);
        return;
    }
    // From the cache folder's creation until the entry is recorded, a script cleaning the cache
    // waits: the entry either lands before the deletion and goes with it, or after it.
    Mutex::AutoLock changes(GetCacheFolderChangeLock());
    m_Cache->GetFolderPath(std::string(), true);

    std::vector<std::string> names;
    for (const auto& file : m_Directory)
        names.push_back(file.first);
    const size_t infoBytes = WriteCacheEntryInfo(m_TempFolder, names);
    if (infoBytes == 0)
    {
        SetErrorText(kInfoWriteFailed);
        return;
    }
    m_BytesWritten += infoBytes;

    const std::string entryFolder = m_Cache->GetEntryFolderPath(m_URL, m_Version);
    if (entryFolder.empty())
    {
        SetErrorText(kMoveFailed);
        return;
    }
    // An entry someone is loading from stays: its reader holds it locked.
    if (FolderExists(entryFolder) && DeleteFolderUnlessLocked(entryFolder) != kFolderDeleted)
    {
        SetErrorText(kRemoveFailed);
        return;
    }
    m_FolderLock->Release();
    if (!MoveFolderWithWriteThrough(m_TempFolder, entryFolder))
    {
        SetErrorText(kMoveFailed);
        return;
    }
    m_EntryFolder = entryFolder;
    PrintToConsole("%s cached to %s\n", ScrubURLForLog(m_URL).c_str(), entryFolder.c_str());
    m_Cache->AddEntry(entryFolder, m_BytesWritten);
    ReleaseDecoderState();
}
