/*
 * Stores a key's named, typed values in one binary file inside the key's folder. Reads parse that
 * file anew and take no lock: a write replaces it by rename, so a reader that has it open keeps a
 * whole old copy. Changes go through ModifyValues, which takes the key's lock, loads the list,
 * lets the caller's function edit it and, when something changed, has ReplaceValues write the full
 * list back. No list is kept between calls, so a change made by another process shows at the next
 * read.
 */
#include "PlatformDependent/RegistryStore/RegistryKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "PlatformDependent/Posix/DescriptorWrite.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

// The values file, all numbers little-endian:
//   "QREG", uint32 version (1), uint32 value count,
//   per value: uint32 name size, name bytes, uint32 type, uint32 data size, data bytes.
namespace
{
// The lock needs a file of its own because the values file is replaced by rename: a lock on the
// old file would not hold off a writer that opens the new one.
const char kValuesFileName[] = ".values";
const char kLockFileName[] = ".lock";
const char kMagic[4] = {'Q', 'R', 'E', 'G'};
const uint32_t kFormatVersion = 1;
// Preferences are small; a larger file is not one of ours.
const uint64_t kMaximumFileSize = 16 * 1024 * 1024;

// The values in the order of the file. Lookups take the first whose name matches.
typedef std::vector<RegistryValue> ValueList;

RegistryKey::ReplaceHook s_BeforeReplaceHook = nullptr;

std::string ValuesPath(const std::string& folder)
{
    return folder + "/" + kValuesFileName;
}

bool SameName(const std::string& a, const std::string& b)
{
    // Unequal lengths settle it early and let the loop index both strings by one counter.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (ToLowerASCIIChar(a[i]) != ToLowerASCIIChar(b[i]))
            return false;
    }
    return true;
}

ValueList::iterator FindValue(ValueList& values, const std::string& name)
{
    for (ValueList::iterator value = values.begin(); value != values.end(); ++value)
    {
        if (SameName(value->name, name))
            return value;
    }
    return values.end();
}

// Removes every value of that name, whatever its spelling; whether there was one.
bool EraseValue(ValueList& values, const std::string& name)
{
    // The size before and after tells whether something went; remove_if keeps the remaining values
    // in their order.
    const size_t before = values.size();
    values.erase(std::remove_if(values.begin(), values.end(),
                                [&name](const RegistryValue& value) { return SameName(value.name, name); }),
                 values.end());
    return values.size() != before;
}

class Descriptor
{
public:
    explicit Descriptor(int descriptor) : m_Descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_Descriptor >= 0)
            ::close(m_Descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_Descriptor; }

private:
    int m_Descriptor;
};

// Reports a corrupt file once per path, however often it is read.
void ReportCorruptFile(const std::string& path)
{
    // insert reports whether the path is new, so only the first caller goes on. The lock is
    // released before the message is logged.
    static std::mutex s_Lock;
    static std::set<std::string> s_Reported;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        if (!s_Reported.insert(path).second)
            return;
    }
    ErrorString("Registry values file is damaged and is read as empty: " + path);
}

// Lowest byte first whatever the machine's own order: 300 is 0x012C and is stored as 2C 01 00 00.
void AppendUInt32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Walks the bytes without copying them, so the vector must outlive the reader and the pointers
// ReadBytes gives out. A read that does not fit fails and leaves the position where it was.
class Reader
{
public:
    Reader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
    bool ReadUInt32(uint32_t& value)
    {
        // The position never passes the size, so this subtraction cannot wrap; adding to the
        // position instead could overflow for a huge count.
        if (m_Bytes.size() - m_Position < 4)
            return false;
        value = 0;
        // Goes from the highest byte down: 2C 01 00 00 builds 0, 0, 1 and then 1 * 256 + 44 = 300.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | m_Bytes[m_Position + i];
        m_Position += 4;
        return true;
    }
    bool ReadBytes(uint32_t count, const uint8_t*& bytes)
    {
        if (m_Bytes.size() - m_Position < count)
            return false;
        bytes = m_Bytes.data() + m_Position;
        m_Position += count;
        return true;
    }
    bool AtEnd() const { return m_Position == m_Bytes.size(); }

private:
    const std::vector<uint8_t>& m_Bytes;
    size_t m_Position = 0;
};

bool ParseValues(const std::vector<uint8_t>& bytes, ValueList& values)
{
    Reader reader(bytes);
    const uint8_t* magic = nullptr;
    uint32_t version = 0;
    uint32_t count = 0;
    // The order matters: magic points at something only once ReadBytes has succeeded.
    if (!reader.ReadBytes(4, magic) || std::memcmp(magic, kMagic, 4) != 0 || !reader.ReadUInt32(version) ||
        version != kFormatVersion || !reader.ReadUInt32(count))
        return false;
    // Nothing is reserved from count, so a damaged, huge number costs no memory and fails as soon
    // as the bytes run out. On failure the list may hold the values read so far, and the caller
    // clears it.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t nameSize = 0;
        const uint8_t* name = nullptr;
        uint32_t type = 0;
        uint32_t dataSize = 0;
        const uint8_t* data = nullptr;
        if (!reader.ReadUInt32(nameSize) || !reader.ReadBytes(nameSize, name) || !reader.ReadUInt32(type) ||
            !reader.ReadUInt32(dataSize) || !reader.ReadBytes(dataSize, data))
            return false;
        // Kept as the file has it, a name spelled twice included: reading changes nothing.
        RegistryValue value;
        value.name.assign(reinterpret_cast<const char*>(name), nameSize);
        value.type = static_cast<RegistryValueType>(type);
        value.data.assign(data, data + dataSize);
        values.push_back(std::move(value));
    }
    // Bytes left over after the last value make the file count as damaged.
    return reader.AtEnd();
}

// The header takes 12 bytes. One value with a two-letter name and four data bytes adds 4 + 2 + 4 +
// 4 + 4 = 18, so that file is 30 bytes long.
std::vector<uint8_t> SerializeValues(const ValueList& values)
{
    std::vector<uint8_t> bytes(kMagic, kMagic + 4);
    AppendUInt32(bytes, kFormatVersion);
    AppendUInt32(bytes, static_cast<uint32_t>(values.size()));
    for (const RegistryValue& value : values)
    {
        AppendUInt32(bytes, static_cast<uint32_t>(value.name.size()));
        bytes.insert(bytes.end(), value.name.begin(), value.name.end());
        AppendUInt32(bytes, value.type);
        AppendUInt32(bytes, static_cast<uint32_t>(value.data.size()));
        bytes.insert(bytes.end(), value.data.begin(), value.data.end());
    }
    return bytes;
}

// The distinction decides whether a write may go on. A damaged file counts as loaded with no
// values, so the next change replaces it, while an unreadable one stops the change and keeps its
// contents.
enum LoadResult
{
    kLoadedValues,
    kNoValuesFile, // a key without values
    kKeyMissing,
    kUnreadable,
};

LoadResult LoadValues(const std::string& folder, ValueList& values)
{
    values.clear();
    const std::string path = ValuesPath(folder);
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer; the file type is
    // tested after the open. A symbolic link fails with an error other than ENOENT and so is
    // unreadable.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
    {
        if (errno != ENOENT)
            return kUnreadable;
        struct stat status;
        // ENOENT is the answer for a missing file and for a missing folder alike, so the folder
        // itself is asked.
        return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? kNoValuesFile : kKeyMissing;
    }
    struct stat status;
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return kUnreadable;
    // Tested before the buffer is allocated, so an oversized file never claims that memory.
    if (static_cast<uint64_t>(status.st_size) > kMaximumFileSize)
    {
        ReportCorruptFile(path);
        return kLoadedValues;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return kUnreadable;
        done += static_cast<size_t>(got);
    }
    if (!ParseValues(bytes, values))
    {
        // Parsing may have stopped halfway; a damaged file must give no values rather than some of
        // them.
        values.clear();
        ReportCorruptFile(path);
    }
    return kLoadedValues;
}

bool SyncFolder(const std::string& folder)
{
    Descriptor folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderDescriptor.Get() >= 0 && ::fsync(folderDescriptor.Get()) == 0;
}

// Writes the values to a new file beside the old one and renames it over the old one. Synced, the
// new file reaches the disk before the rename and the folder after it, so the rename itself
// survives a crash of the system.
bool ReplaceValues(const std::string& folder, const ValueList& values, RegistryWriteDurability durability)
{
    const std::string path = ValuesPath(folder);
    const std::vector<uint8_t> bytes = SerializeValues(values);
    if (bytes.size() > kMaximumFileSize)
    {
        ErrorString("Registry values do not fit in one key's file: " + path);
        return false;
    }
    // In the same folder, so the rename stays within one file system. mkostemp replaces the six X
    // characters in place with a unique ending, which is why it gets the string's own buffer.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0)
    {
        ErrorString("Could not write registry values " + path + ": " + std::strerror(errno));
        return false;
    }
    // fsync runs only after all bytes are written, and only when a synced write was asked for.
    const bool written = WriteFully(descriptor, bytes.data(), bytes.size()) &&
                         (durability != kRegistryWriteSynced || ::fsync(descriptor) == 0);
    // Saved at once, because close may change errno.
    const int savedError = errno;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed)
    {
        ::unlink(temporary.c_str());
        ErrorString("Could not write registry values " + path + ": " + std::strerror(written ? errno : savedError));
        return false;
    }
    // At this point the new file is complete and closed while the old one is still in place.
    if (s_BeforeReplaceHook != nullptr)
        s_BeforeReplaceHook(temporary);
    // Rename swaps the name in one step: a reader opens either the old file or the new one, never
    // a partly written one.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        ErrorString("Could not replace registry values " + path + ": " + std::strerror(renameError));
        return false;
    }
    if (durability == kRegistryWriteSynced)
        SyncFolder(folder);
    return true;
}

// Holds the key's write lock while it lives: an advisory lock on the key's ".lock" file, owned by
// the open file, so writers in this process and in others take turns.
class KeyWriteLock
{
public:
    // Waits until the lock is granted. O_CREAT makes the lock file but not its folder, so ENOENT
    // here means that the key's folder is gone.
    explicit KeyWriteLock(const std::string& folder)
        : m_File(::open((folder + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (m_File.Get() < 0)
        {
            m_Error = errno;
            return;
        }
        // Zeroed, so start and length are 0, which covers the whole file, and l_pid is 0, as locks
        // owned by an open file require.
        struct flock request = {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        int result;
        do
            result = ::fcntl(m_File.Get(), F_OFD_SETLKW, &request);
        while (result != 0 && errno == EINTR);
        m_Held = result == 0;
        m_Error = m_Held ? 0 : errno;
    }
    bool IsHeld() const { return m_Held; }
    int GetError() const { return m_Error; }

private:
    // Closing this descriptor in the destructor is what releases the lock.
    Descriptor m_File;
    bool m_Held = false;
    int m_Error = 0;
};

// Read, change and write back the key's values under its lock.
template <class Change>
bool ModifyValues(const std::string& folder, RegistryWriteDurability durability, Change change)
{
    // An empty folder would otherwise put the lock file at "/.lock".
    if (folder.empty())
        return false;
    // Held until the function returns, over the read, the change and the rename. Otherwise two
    // writers could start from the same list and the later rename would drop the earlier one's
    // change.
    KeyWriteLock lock(folder);
    if (!lock.IsHeld())
    {
        // ENOENT: the key was deleted since it was opened, which is an answer, not a fault.
        if (lock.GetError() != ENOENT)
            ErrorString("Could not lock registry key " + folder + ": " + std::strerror(lock.GetError()));
        return false;
    }
    ValueList values;
    const LoadResult loaded = LoadValues(folder, values);
    // A key that merely has no values file goes on with an empty list, and its first stored value
    // creates the file.
    if (loaded == kKeyMissing)
        return false;
    if (loaded == kUnreadable)
    {
        ErrorString("Could not read registry values " + ValuesPath(folder) + ": " + std::strerror(errno));
        return false;
    }
    bool changed = false;
    // The function's result says whether to go on, and changed says whether the file needs
    // rewriting. An unchanged list is a success that writes nothing.
    if (!change(values, changed))
        return false;
    return !changed || ReplaceValues(folder, values, durability);
}
} // namespace

bool RegistryKey::QueryValue(const std::string& name, RegistryValueType& type, uint32_t& size) const
{
    std::vector<uint8_t> data;
    if (!ReadValue(name, type, data))
        return false;
    size = static_cast<uint32_t>(data.size());
    return true;
}

bool RegistryKey::ReadValue(const std::string& name, RegistryValueType& type, std::vector<uint8_t>& data) const
{
    ValueList values;
    if (!IsOpen() || LoadValues(m_Folder, values) != kLoadedValues)
        return false;
    ValueList::iterator found = FindValue(values, name);
    if (found == values.end())
        return false;
    type = found->type;
    // The list is local and about to go, so its data is swapped out instead of copied.
    data.swap(found->data);
    return true;
}

bool RegistryKey::HasValue(const std::string& name) const
{
    RegistryValueType type;
    uint32_t size;
    return QueryValue(name, type, size);
}

bool RegistryKey::ReadString(const std::string& name, std::string& text) const
{
    RegistryValueType type;
    std::vector<uint8_t> data;
    if (!ReadValue(name, type, data) || type != kRegistryString)
        return false;
    // Bounded by the value's size: a text stored without its terminator ends with the data.
    size_t length = 0;
    // The data 'a', 'b', 0, 'c' gives the text "ab".
    while (length < data.size() && data[length] != 0)
        ++length;
    text.assign(reinterpret_cast<const char*>(data.data()), length);
    return true;
}

// Replaces the type and data of the first match and keeps the spelling already stored; a new name
// goes to the end. The file is rewritten even when the data is the same as before.
bool RegistryKey::SetValue(const std::string& name, RegistryValueType type, const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return ModifyValues(m_Folder, kRegistryWriteSynced, [&](ValueList& values, bool& changed) {
        ValueList::iterator found = FindValue(values, name);
        if (found == values.end())
        {
            values.push_back(RegistryValue());
            // Taken afresh, since push_back may move the list and leave older iterators invalid.
            found = values.end() - 1;
            found->name = name;
        }
        found->type = type;
        found->data.assign(bytes, bytes + size);
        changed = true;
        return true;
    });
}

bool RegistryKey::SetDword(const std::string& name, uint32_t value)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return SetValue(name, kRegistryDword, bytes, 4);
}

bool RegistryKey::SetString(const std::string& name, const std::string& text)
{
    // The stored size is the length plus one for the terminator and must still fit in 32 bits.
    if (text.size() >= UINT32_MAX)
        return false;
    // c_str() is followed by its zero byte, which is stored too.
    return SetValue(name, kRegistryString, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Removing all matches matters: with just the first gone, a second spelling in the file would show
// up in lookups. Deleting a name that is not there succeeds.
bool RegistryKey::DeleteValue(const std::string& name)
{
    return ModifyValues(m_Folder, kRegistryWriteSynced, [&](ValueList& values, bool& changed) {
        changed = EraseValue(values, name);
        return true;
    });
}

// A key that has no values file gives false, while a damaged file gives true with an empty list.
bool RegistryKey::ReadAllValues(std::vector<RegistryValue>& values) const
{
    return IsOpen() && LoadValues(m_Folder, values) == kLoadedValues;
}

// Applies a batch under one lock and with at most one rewrite. Deletions come before additions, so
// a name found in both ends up set.
bool RegistryKey::ApplyChanges(const RegistryValueChanges& changes, RegistryWriteDurability durability)
{
    return ModifyValues(m_Folder, durability, [&](ValueList& values, bool& changed) {
        if (changes.deleteAllValues)
        {
            changed = !values.empty();
            values.clear();
        }
        // EraseValue stands first so that it runs even when changed is already true.
        for (const std::string& name : changes.deleted)
            changed = EraseValue(values, name) || changed;
        if (changes.set.empty())
            return true;
        // Each name's first value, by its letters lowered: a frame's worth of changes to a large
        // key stays linear.
        std::unordered_map<std::string, size_t> firstOfName;
        // Runs from the end so that the lowest index is stored last and wins. For the names A, b,
        // a, the entry "a" gets 2 and then 0, the value FindValue would also pick.
        for (size_t i = values.size(); i-- > 0;)
            firstOfName[ToLowerCopy(values[i].name)] = i;
        for (const RegistryValue& value : changes.set)
        {
            // Offers the index that a push_back would fill. If the name is new, the value is
            // appended there; if not, slot gives the existing index. A name set twice in one batch
            // thus finds its first entry, and the later data wins. Indexes stay valid when
            // push_back moves the list.
            std::pair<std::unordered_map<std::string, size_t>::iterator, bool> slot =
                firstOfName.emplace(ToLowerCopy(value.name), values.size());
            if (slot.second)
                values.push_back(value);
            else
            {
                values[slot.first->second].type = value.type;
                values[slot.first->second].data = value.data;
            }
        }
        changed = true;
        return true;
    });
}

// Brings to disk what earlier unsynced writes left in the system's cache: the file's contents
// first, then the folder entry that names it. Without a values file, just the folder is synced.
bool RegistryKey::SyncToDisk() const
{
    if (!IsOpen())
        return false;
    Descriptor file(::open(ValuesPath(m_Folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0 && errno != ENOENT)
        return false;
    if (file.Get() >= 0 && ::fsync(file.Get()) != 0)
        return false;
    return SyncFolder(m_Folder);
}

bool RegistryKey::DeleteSubKeyTree(const std::string& subKeyPath)
{
    if (!IsOpen() || subKeyPath.empty())
        return false;
    return RegistryStore(m_Folder).DeleteKeyTree(subKeyPath);
}

// One pointer serves all keys and is read without a lock, so set it while no other thread is
// writing; null turns it off.
void RegistryKey::SetBeforeReplaceHookForTests(ReplaceHook hook)
{
    s_BeforeReplaceHook = hook;
}
