/*
 * Reads facts about the machine from uname, /proc, /sys, sysinfo and the environment and turns
 * them into text and numbers. Fetching is mostly kept apart from interpreting:
 * GetOperatingSystemDescription, GetPhysicalMemoryMB and GetSystemLanguage collect raw values and
 * pass them to functions whose result depends on their arguments alone. The file helpers report a
 * missing file, key or line as an empty string, which the callers turn into a fallback source or a
 * default. Nothing is cached, so the functions can be called in any order.
 */
#include "PlatformDependent/Linux/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
const char kUnknownVersion[] = "unknown Linux version";
const char kUnknownProcessor[] = "Unknown";

// A file that cannot be opened and an empty one give the same empty string. The content is
// streamed to its end instead of being sized first, because files under /proc report a size of 0.
std::string ReadWholeFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string TrimSpaces(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters for UTF-8 text: isspace is undefined for the negative values a plain char
    // can hold.
    while (begin < end && isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// One value of an os-release file: the text after "KEY=", unquoted as a shell would for the
// quoting that format allows ("..." or '...', with backslash escapes inside double quotes).
std::string UnquoteOSReleaseValue(const std::string& raw)
{
    const std::string value = TrimSpaces(raw);
    if (value.empty() || (value[0] != '"' && value[0] != '\''))
        return value;
    const char quote = value[0];
    std::string result;
    for (size_t index = 1; index < value.size(); ++index)
    {
        const char c = value[index];
        if (c == quote)
            break;
        // A backslash that ends the value has nothing to escape and is kept as an ordinary
        // character.
        if (quote == '"' && c == '\\' && index + 1 < value.size())
        {
            // Stepping over the backslash takes the next character unseen by the quote test, so
            // "a\"b" gives a"b instead of ending at the inner quote.
            ++index;
            result += value[index];
            continue;
        }
        result += c;
    }
    return result;
}

std::string FindOSReleaseValue(const std::string& text, const char* key)
{
    // The "=" belongs to the prefix so that looking for VERSION does not stop at a VERSION_ID
    // line. The first matching line wins, even when its value is empty.
    const std::string prefix = std::string(key) + "=";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::string trimmed = TrimSpaces(line);
        if (trimmed.compare(0, prefix.size(), prefix) == 0)
            return UnquoteOSReleaseValue(trimmed.substr(prefix.size()));
    }
    return std::string();
}

// Up to three leading dot-separated numbers of a kernel release such as "6.1.0-18-amd64".
void ParseKernelRelease(const std::string& release, unsigned numbers[3])
{
    // Cleared first because the parse may stop at any part: "6.1-rc3" leaves 6, 1, 0.
    numbers[0] = numbers[1] = numbers[2] = 0;
    const char* cursor = release.c_str();
    for (int part = 0; part < 3; ++part)
    {
        if (!isdigit(static_cast<unsigned char>(*cursor)))
            return;
        uint64_t value = 0;
        while (isdigit(static_cast<unsigned char>(*cursor)))
        {
            // Saturate: a release string is not trusted to hold small numbers.
            value = value * 10 + static_cast<uint64_t>(*cursor - '0');
            // Once too large, the value is pinned at 4294967296, so the next digit's
            // multiplication by 10 cannot overflow 64 bits however long the number is. The line
            // after the loop brings it down to UINT32_MAX.
            if (value > UINT32_MAX)
                value = UINT32_MAX + 1ull;
            ++cursor;
        }
        numbers[part] = static_cast<unsigned>(value > UINT32_MAX ? UINT32_MAX : value);
        if (*cursor != '.')
            return;
        ++cursor;
    }
}

// Names such as x86_64, aarch64 and ppc64le contain "64"; s390x is a 64-bit machine whose name
// does not.
bool IsSixtyFourBitMachine(const std::string& machine)
{
    return machine.find("64") != std::string::npos || machine == "s390x";
}

// The value of the first "key : value" line of /proc/cpuinfo whose key is one of keys, in the
// order of keys; empty when none is there.
std::string FindCpuInfoValue(const std::string& cpuInfo, const char* const* keys, size_t keyCount)
{
    // The text is scanned again from the top for each key, so an earlier key wins even when a
    // later one stands higher up in the file.
    for (size_t keyIndex = 0; keyIndex < keyCount; ++keyIndex)
    {
        std::istringstream lines(cpuInfo);
        std::string line;
        while (std::getline(lines, line))
        {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            // The keys are padded with tabs before the colon, hence the trimming. The value is
            // returned with its spacing, which the callers remove.
            if (TrimSpaces(line.substr(0, colon)) == keys[keyIndex])
                return line.substr(colon + 1);
        }
    }
    return std::string();
}

struct LanguageCode
{
    const char* language; // ISO 639 code of the locale name
    int code;
};

// Several codes can name one language: Norwegian's written forms, the old codes of Hebrew and
// Indonesian, and the languages that shared one Windows primary language (Croatian, Serbian and
// Bosnian).
const LanguageCode kLanguageCodes[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},
    {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15},
    {"el", 16}, {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21},
    {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25}, {"no", 26}, {"nb", 26}, {"nn", 26}, {"pl", 27},
    {"pt", 28}, {"ro", 29}, {"ru", 30}, {"hr", 31}, {"sr", 31}, {"bs", 31}, {"sk", 32}, {"sl", 33},
    {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};
const int kOtherLanguage = 40;
// Must stay equal to the code of "en" in the table.
const int kEnglish = 10;
} // namespace

std::string DescribeOperatingSystem(const std::string& osReleaseText, const std::string& kernelName,
                                    const std::string& kernelRelease, const std::string& machine)
{
    if (kernelName.empty())
        return kUnknownVersion;
    std::string name = FindOSReleaseValue(osReleaseText, "NAME");
    if (name.empty())
        name = kernelName;
    std::string version = FindOSReleaseValue(osReleaseText, "VERSION");
    // With neither version present the text keeps both separating spaces, as in "Linux  (6.1.0)
    // 64bit".
    if (version.empty())
        version = FindOSReleaseValue(osReleaseText, "VERSION_ID");
    unsigned numbers[3];
    ParseKernelRelease(kernelRelease, numbers);

    const char* suffix = IsSixtyFourBitMachine(machine) ? " 64bit" : "";
    // The first call only measures; the second one below must use the same format and arguments,
    // or the length would not fit.
    const int length = snprintf(nullptr, 0, "%s %s (%u.%u.%u)%s", name.c_str(), version.c_str(), numbers[0],
                                numbers[1], numbers[2], suffix);
    if (length <= 0)
        return kUnknownVersion;
    std::string text(static_cast<size_t>(length), '\0');
    // The extra one makes room for the terminating zero, which lands on the string's own
    // terminator.
    snprintf(&text[0], text.size() + 1, "%s %s (%u.%u.%u)%s", name.c_str(), version.c_str(), numbers[0], numbers[1],
             numbers[2], suffix);
    return text;
}

std::string GetOperatingSystemDescription()
{
    utsname names;
    if (uname(&names) != 0)
        return kUnknownVersion;
    std::string osRelease = ReadWholeFile("/etc/os-release");
    // /etc/os-release takes precedence, and the copy under /usr/lib is read when it is missing or
    // empty.
    if (osRelease.empty())
        osRelease = ReadWholeFile("/usr/lib/os-release");
    return DescribeOperatingSystem(osRelease, names.sysname, names.release, names.machine);
}

std::string TidyProcessorName(const std::string& name)
{
    std::string tidy;
    for (size_t index = 0; index < name.size(); ++index)
    {
        const bool isSpace = isspace(static_cast<unsigned char>(name[index])) != 0;
        if (!isSpace)
        {
            tidy += name[index];
            continue;
        }
        const bool isLast = index + 1 == name.size();
        // Only the last space of a run is kept, and only once some text has been taken: "  Intel
        // Core " becomes "Intel Core ". The isLast test comes first so that index + 1 is not read
        // past the end.
        if (!tidy.empty() && (isLast || !isspace(static_cast<unsigned char>(name[index + 1]))))
            tidy += name[index];
    }
    return tidy;
}

std::string GetProcessorName()
{
    // In order of preference; x86 kernels write "model name", while some ARM kernels offer only
    // the other two.
    static const char* const kKeys[] = {"model name", "Hardware", "Processor"};
    const std::string value =
        FindCpuInfoValue(ReadWholeFile("/proc/cpuinfo"), kKeys, sizeof(kKeys) / sizeof(kKeys[0]));
    // The value keeps the space after the colon and the line's own spacing; tidying removes the
    // leading one as it would from the registry's padded name.
    return value.empty() ? kUnknownProcessor : TidyProcessorName(value);
}

int GetProcessorFrequencyMHz()
{
    const std::string maximumKHz =
        TrimSpaces(ReadWholeFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    if (!maximumKHz.empty())
    {
        const long long kiloHertz = strtoll(maximumKHz.c_str(), nullptr, 10);
        // Text that is not a number parses as 0 and, like a value too large for int, falls through
        // to /proc/cpuinfo. The division drops the remainder: 3599999 kHz gives 3599.
        if (kiloHertz > 0 && kiloHertz / 1000 <= 2147483647LL)
            return static_cast<int>(kiloHertz / 1000);
    }
    static const char* const kKeys[] = {"cpu MHz"};
    const std::string megaHertz = TrimSpaces(FindCpuInfoValue(ReadWholeFile("/proc/cpuinfo"), kKeys, 1));
    const double value = megaHertz.empty() ? 0.0 : strtod(megaHertz.c_str(), nullptr);
    // Rounded to the nearest MHz, so 2399.998 gives 2400. The upper bound keeps the cast within
    // int, and a NaN fails both comparisons and gives 0.
    return value > 0.0 && value < 2147483647.0 ? static_cast<int>(value + 0.5) : 0;
}

// Adding one byte less than a MiB before the shift rounds up: 0 stays 0, 1 and 1048576 give 1,
// 1048577 gives 2.
int BytesToMegabytesRoundedUp(uint64_t bytes)
{
    // Near the top of the 64-bit range the sum would wrap: those counts round up to the last MiB.
    const uint64_t megabytes = bytes > UINT64_MAX - 0xFFFFF ? (UINT64_MAX >> 20) + 1 : (bytes + 0xFFFFF) >> 20;
    return static_cast<int>(static_cast<uint32_t>(megabytes));
}

int GetPhysicalMemoryMB()
{
    // The struct keyword is required, since the function of the same name hides the type.
    struct sysinfo information;
    if (sysinfo(&information) != 0)
        return 0;
    // totalram counts blocks of mem_unit bytes. It is widened before the multiplication below
    // because unsigned long has only 32 bits on 32-bit builds.
    const uint64_t unit = information.mem_unit != 0 ? information.mem_unit : 1;
    return BytesToMegabytesRoundedUp(static_cast<uint64_t>(information.totalram) * unit);
}

std::string GetDeviceName()
{
    utsname names;
    if (uname(&names) != 0)
        return std::string();
    return names.nodename;
}

int SystemLanguageFromLocaleName(const char* localeName)
{
    if (localeName == nullptr || localeName[0] == '\0' || strcmp(localeName, "C") == 0 ||
        strcmp(localeName, "POSIX") == 0 || strncmp(localeName, "C.", 2) == 0)
        return kEnglish;
    // The language is the part before a territory, a code set or a modifier: "pt_BR.UTF-8@euro".
    const size_t length = strcspn(localeName, "_.@");
    for (const LanguageCode& entry : kLanguageCodes)
    {
        // Comparing the length as well keeps "fil" from matching "fi". Case counts, and
        // three-letter codes end up as kOtherLanguage.
        if (strlen(entry.language) == length && strncmp(entry.language, localeName, length) == 0)
            return entry.code;
    }
    return kOtherLanguage;
}

int GetSystemLanguage()
{
    static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* variable : kVariables)
    {
        const char* value = getenv(variable);
        // A variable set to nothing counts as unset. The first one with a value decides alone, so
        // LC_ALL=C means English even when LANG is de_DE.UTF-8.
        if (value != nullptr && value[0] != '\0')
            return SystemLanguageFromLocaleName(value);
    }
    return SystemLanguageFromLocaleName(nullptr);
}

int GetWindowsVersionNumber()
{
    return 0;
}
