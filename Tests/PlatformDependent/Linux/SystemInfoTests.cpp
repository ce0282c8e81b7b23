/*
 * Checks the texts and numbers that describe the machine: system, processor, memory, host name and
 * language. The functions that only transform their input, such as DescribeOperatingSystem,
 * TidyProcessorName and SystemLanguageFromLocaleName, are run through tables of inputs and exact
 * results. Those that ask the running machine have no fixed answer, so they are compared with the
 * system calls, with a plausible range, or with a second call. The language tests replace the
 * locale variables for their own duration.
 */
#include "PlatformDependent/Linux/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
using linuxtest::ScopedEnvironment;

// NAME and VERSION together spell the same text as PRETTY_NAME here, so this sample cannot tell
// which was used; the samples below without PRETTY_NAME settle that NAME and a version are enough.
const char kDebianOSRelease[] = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                "NAME=\"Debian GNU/Linux\"\n"
                                "VERSION_ID=\"12\"\n"
                                "VERSION=\"12 (bookworm)\"\n"
                                "ID=debian\n";
} // namespace

TEST(OperatingSystemDescriptionTest, NamesDistributionVersionKernelAndWordSize)
{
    struct Case
    {
        const char* osRelease;
        const char* kernelName;
        const char* release;
        const char* machine;
        const char* expected;
    };
    // The release is cut to three numbers and missing ones read 0: "6.1.0-18-amd64" gives 6.1.0
    // and "5.10" gives 5.10.0. The suffix " 64bit" appears for x86_64 and aarch64 but not for i686
    // or armv7l. A number above 4294967295 stays at that value, while 4294967290 passes unchanged.
    const Case cases[] = {
        {kDebianOSRelease, "Linux", "6.1.0-18-amd64", "x86_64", "Debian GNU/Linux 12 (bookworm) (6.1.0) 64bit"},
        {kDebianOSRelease, "Linux", "6.1.0", "i686", "Debian GNU/Linux 12 (bookworm) (6.1.0)"},
        // Without VERSION the short VERSION_ID stands in; unquoted values are taken as they are.
        {"NAME=Arch\nVERSION_ID=rolling\n", "Linux", "6.7.4-arch1-1", "aarch64", "Arch rolling (6.7.4) 64bit"},
        // Single quotes, and escapes inside double quotes.
        {"NAME='Name With Spaces'\nVERSION=\"say \\\"hi\\\"\"\n", "Linux", "5.10", "x86_64",
         "Name With Spaces say \"hi\" (5.10.0) 64bit"},
        // No os-release at all: the kernel's name and an empty version, as an empty service pack.
        {"", "Linux", "4.19.0", "x86_64", "Linux  (4.19.0) 64bit"},
        // A release without numbers reads 0.0.0; absurdly long numbers saturate.
        {"", "Linux", "custom", "armv7l", "Linux  (0.0.0)"},
        {"", "Linux", "99999999999.4294967290.2", "x86_64", "Linux  (4294967295.4294967290.2) 64bit"},
        // uname gave nothing.
        {kDebianOSRelease, "", "6.1.0", "x86_64", "unknown Linux version"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, DescribeOperatingSystem(c.osRelease, c.kernelName, c.release, c.machine))
            << c.release << " " << c.machine;
}

TEST(OperatingSystemDescriptionTest, DescribesThisMachineTheSameEveryTime)
{
    const std::string description = GetOperatingSystemDescription();
    utsname names;
    ASSERT_EQ(0, uname(&names));
    EXPECT_NE(std::string::npos, description.find(" ("));
    // The suffix must be there exactly when the machine name contains "64". The length test comes
    // first because size() - 6 would wrap around for a shorter text.
    EXPECT_EQ(std::string(names.machine).find("64") != std::string::npos,
              description.size() > 6 && description.compare(description.size() - 6, 6, " 64bit") == 0)
        << description;
    EXPECT_EQ(description, GetOperatingSystemDescription());
}

TEST(ProcessorNameTest, SpacesAreTidiedAsTheRegistryNameWas)
{
    // Leading blanks go and a repeated blank shrinks to one, but a single blank at the end stays:
    // "i7  " becomes "i7 ". Two tabs become one tab, not a space.
    const std::pair<const char*, const char*> cases[] = {
        {"  Intel(R)  Core(TM) i7  ", "Intel(R) Core(TM) i7 "},
        {"AMD Ryzen 9", "AMD Ryzen 9"},
        {" \t Xeon\t\tGold ", "Xeon\tGold "},
        {"   ", ""},
        {"", ""},
        {"A ", "A "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, TidyProcessorName(c.first)) << "'" << c.first << "'";
}

TEST(ProcessorNameTest, ThisMachinesNameIsTidyAndStable)
{
    const std::string name = GetProcessorName();
    // Has to be fatal, since the next check looks at the first character.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(' ', name[0]);
    EXPECT_EQ(std::string::npos, name.find("  "));
    // Tidying a tidy name must change nothing.
    EXPECT_EQ(name, TidyProcessorName(name));
    EXPECT_EQ(name, GetProcessorName());
}

TEST(MachineFactsTest, MemoryFrequencyAndNameAreSane)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 on failure, which the casts below would turn into an enormous size.
    ASSERT_GT(pages, 0);
    const int expected = BytesToMegabytesRoundedUp(static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize));
    const int memory = GetPhysicalMemoryMB();
    EXPECT_GT(memory, 0);
    // The two system calls may count a page or so differently; a mebibyte either way is the same.
    EXPECT_LE(std::abs(memory - expected), 1);

    const int frequency = GetProcessorFrequencyMHz();
    // Zero is accepted; what matters is that the figure is not negative and does not change
    // between calls.
    EXPECT_GE(frequency, 0);
    EXPECT_EQ(frequency, GetProcessorFrequencyMHz());

    // Zeroed and passed one byte short, because gethostname() need not terminate a name it had to
    // cut.
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof(host) - 1));
    EXPECT_EQ(host, GetDeviceName());
}

TEST(MachineFactsTest, MegabytesAreRoundedUpWithoutWrapping)
{
    // One byte over a mebibyte counts as two. Adding 1048575 before dividing would wrap for
    // UINT64_MAX, so the row expects shift first and add after: that gives 2 to the power of 44,
    // whose low 32 bits are 0.
    const std::pair<uint64_t, int> cases[] = {
        {0, 0},
        {1, 1},
        {1048576, 1},
        {1048577, 2},
        {4294967295ull, 4096},
        {16ull << 30, 16384},
        // Beyond 32 bits of mebibytes the count is truncated, as the field always was.
        {UINT64_MAX, static_cast<int>(static_cast<uint32_t>((UINT64_MAX >> 20) + 1))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, BytesToMegabytesRoundedUp(c.first)) << c.first;
}

TEST(SystemLanguageTest, LocaleNamesMapToLanguageCodes)
{
    // The language part decides, and territory, character set and modifier do not matter. Several
    // names share a number, such as "he" and "iw" (17) or "hr", "sr" and "bs" (31). Unlisted
    // languages give 40, as does "english", which is not matched by its first two letters. No
    // locale at all gives 10, the same as "en".
    const std::pair<const char*, int> cases[] = {
        {"af_ZA.UTF-8", 0}, {"ar_EG", 1},        {"eu_ES", 2},      {"zh_CN.UTF-8", 6},  {"en_US.UTF-8", 10},
        {"en", 10},         {"de_DE@euro", 15},  {"he_IL", 17},     {"iw_IL", 17},       {"id_ID", 20},
        {"nb_NO.UTF-8", 26}, {"nn_NO", 26},      {"pt_BR", 28},     {"hr_HR", 31},       {"sr_RS@latin", 31},
        {"bs_BA", 31},      {"vi_VN", 39},       {"sw_KE", 40},     {"eo", 40},          {"C", 10},
        {"POSIX", 10},      {"C.UTF-8", 10},     {"", 10},          {nullptr, 10},       {"english", 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, SystemLanguageFromLocaleName(c.first)) << (c.first != nullptr ? c.first : "(null)");
}

TEST(SystemLanguageTest, MessagesLocaleFollowsThePosixPrecedence)
{
    // LC_ALL outranks the other two, so a value from the developer's shell has to be removed
    // first.
    ScopedEnvironment all("LC_ALL", nullptr);
    ScopedEnvironment messages("LC_MESSAGES", "fr_FR.UTF-8");
    ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(14, GetSystemLanguage());
    {
        // The inner override wins over both variables, and its end brings the French setting back
        // for the next block.
        ScopedEnvironment override("LC_ALL", "ja_JP.UTF-8");
        EXPECT_EQ(22, GetSystemLanguage());
    }
    {
        // An empty variable counts as unset, so the choice passes on to LANG and its German 15.
        ScopedEnvironment empty("LC_MESSAGES", "");
        EXPECT_EQ(15, GetSystemLanguage());
    }
}

TEST(MachineFactsTest, WindowsVersionIsThatOfASystemOutsideTheNTFamily)
{
    EXPECT_EQ(0, GetWindowsVersionNumber());
}
