/*
 * Checks how the size of video memory and the display driver are found. GetVideoMemoryMB asks a
 * replaceable query first, then the devices listed in the machine's registry, and ends at 64. The
 * fixture installs its own query, whose answer is held in s_QueryAnswer, and redirects both
 * registry stores into a temporary folder that AddDevice fills. QueryKernelVideoMemoryBytes is
 * tested apart from that chain, on a made-up folder of graphics cards.
 */
#include "PlatformDependent/Linux/VideoMemory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "PlatformDependent/Linux/RegistryReaders.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

using linuxtest::ScopedEnvironment;

namespace
{
const char kDeviceMap[] = "HARDWARE\\DEVICEMAP\\VIDEO";
// The same key as kDeviceKey, written the way the device map stores it: with the machine root in
// front and "System" in other letter case. Both lack the last digit, which AddDevice appends, so
// device 0 ends in "\0000".
const char kDevicePath[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{5A3F}\\000";
const char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Control\\Video\\{5A3F}\\000";

// The query takes no arguments, so its answer has to reach it through a variable outside the
// fixture.
uint64_t s_QueryAnswer = 0;
uint64_t AnswerQuery()
{
    return s_QueryAnswer;
}

// A registry of the test's own: an empty user store and a machine store that starts empty, as on
// a stock machine. The management query answers what the test sets.
class VideoMemoryTest : public ::testing::Test
{
protected:
    VideoMemoryTest()
        : m_ConfigHome("XDG_CONFIG_HOME", m_Folder.Join("user").c_str())
        , m_ConfigDirs("XDG_CONFIG_DIRS", m_Folder.Join("machine").c_str())
    {
        s_QueryAnswer = 0;
        // The query is shared by the whole program; the previous one is kept so that the
        // destructor can put it back for later tests.
        m_PreviousQuery = SetVideoMemoryQuery(AnswerQuery);
    }
    ~VideoMemoryTest() override { SetVideoMemoryQuery(m_PreviousQuery); }

    // Display device `index`: its entry in the device map, and its key with these values
    // (a size of 0 or an empty driver is left out).
    void AddDevice(int index, uint32_t memoryBytes, const std::string& driver)
    {
        RegistryStore machine(GetRegistryRootFolder(kRegistryLocalMachine));
        RegistryKey map;
        ASSERT_TRUE(machine.CreateKey(kDeviceMap, map));
        const std::string suffix = std::to_string(index);
        // A device is reached in two steps: the value "\Device\Video0" in the map holds the path
        // of the key that carries size and driver.
        ASSERT_TRUE(map.SetString("\\Device\\Video" + suffix, kDevicePath + suffix));
        RegistryKey device;
        ASSERT_TRUE(machine.CreateKey(kDeviceKey + suffix, device));
        if (memoryBytes != 0)
        {
            ASSERT_TRUE(device.SetDword("HardwareInformation.MemorySize", memoryBytes));
        }
        if (!driver.empty())
        {
            ASSERT_TRUE(device.SetString("InstalledDisplayDrivers", driver));
        }
    }

    linuxtest::TemporaryFolder m_Folder;
    ScopedEnvironment m_ConfigHome;
    ScopedEnvironment m_ConfigDirs;
    VideoMemoryQuery m_PreviousQuery = nullptr;
};
} // namespace

TEST_F(VideoMemoryTest, TheSystemsAnswerThenTheRegistrysThenSixtyFourMegabytes)
{
    struct Case
    {
        // Only whole megabytes count: 268435456 + 1048575 is one byte short of 257 MB and gives
        // 256, and 1048575 gives 0, which passes the question on to the registry.
        uint64_t queryBytes;
        bool registryDevices;
        int expected;
        const char* why;
    } cases[] = {
        {268435456, true, 256, "the system's answer wins"},
        {8589934592ull, false, 8192, "beyond 32 bits"},
        {268435456 + 1048575, false, 256, "whole megabytes"},
        {0, true, 128, "the generic driver's device is passed over for the next"},
        {1048575, true, 128, "under a megabyte is no answer"},
        {0, false, 64, "nothing anywhere"},
    };
    for (const Case& c : cases)
    {
        // Empties the device map between cases. Device keys under SYSTEM may remain, but without a
        // map entry nothing leads to them.
        RegistryStore(GetRegistryRootFolder(kRegistryLocalMachine)).DeleteKeyTree("HARDWARE");
        if (c.registryDevices)
        {
            // The generic driver's 64 MB equals the final fallback, so the expected 128 shows that
            // the second device was really read.
            AddDevice(0, 67108864, "vga");
            AddDevice(1, 134217728, "nvdisp");
        }
        s_QueryAnswer = c.queryBytes;
        // The result is both returned and stored; -1 cannot be mistaken for a stored answer.
        int stored = -1;
        EXPECT_EQ(c.expected, GetVideoMemoryMB(&stored)) << c.why;
        EXPECT_EQ(c.expected, stored) << c.why;
    }
}

TEST_F(VideoMemoryTest, RegistryDevicesWithoutAPathASizeOrARealDriverAreSkipped)
{
    EXPECT_EQ(0, GetVideoMemoryFromRegistry()) << "a stock machine";

    RegistryStore machine(GetRegistryRootFolder(kRegistryLocalMachine));
    RegistryKey map;
    ASSERT_TRUE(machine.CreateKey(kDeviceMap, map));
    // Device 0 points to a key that is never created.
    ASSERT_TRUE(map.SetString("\\Device\\Video0", "\\Registry\\Machine\\System\\Elsewhere\\0000"));
    AddDevice(1, 0, "nvdisp");
    AddDevice(2, 268435456, "vga");
    // Devices 0, 1 and 2 fail for different reasons: no key, no size, and the generic driver in
    // spite of a size.
    EXPECT_EQ(0, GetVideoMemoryFromRegistry());

    // Device 7 is the last one looked at; any driver but the generic one counts, even none.
    AddDevice(7, 536870912, "");
    // 536870912 bytes are 512 MB, found although the numbers 3 to 6 are absent, so a gap does not
    // end the search.
    EXPECT_EQ(512, GetVideoMemoryFromRegistry());
}

TEST_F(VideoMemoryTest, TheKernelsDriversAreReadFromTheFirstCardThatReports)
{
    const std::string drm = m_Folder.Join("drm");
    EXPECT_EQ(0u, QueryKernelVideoMemoryBytes(drm)) << "no such folder";
    ASSERT_EQ(0, mkdir(drm.c_str(), 0700));
    // A failed ASSERT leaves only this lambda, not the test around it.
    const auto card = [&](const std::string& name, const char* vram) {
        const std::string folder = drm + "/" + name;
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        ASSERT_EQ(0, mkdir((folder + "/device").c_str(), 0700));
        if (vram != nullptr)
            linuxtest::WriteFile(folder + "/device/mem_info_vram_total", vram);
    };

    card("card0", nullptr);                    // a driver that does not say
    card("card0-HDMI-A-1", "1");               // a connector, not a card
    // Made before card2 and ahead of it in text order; choosing by either would give 2147483648
    // instead of 268435456.
    card("card10", "2147483648\n");
    card("card2", "268435456\n");
    card("renderD128", "3");
    EXPECT_EQ(268435456u, QueryKernelVideoMemoryBytes(drm)) << "card 2 comes before card 10";
}

TEST_F(VideoMemoryTest, TheDisplayDriverIsNamedByTheFirstDevice)
{
    std::string keyPath = "unchanged";
    std::string driver = "unchanged";
    // Markers that must survive, since no call in this test reads a version.
    DisplayDriverVersion version = {7, 7};
    EXPECT_FALSE(GetDisplayDriverInfo(&keyPath, &driver, &version)) << "a stock machine";
    EXPECT_EQ("unchanged", keyPath);

    AddDevice(0, 0, "");
    // The key path is filled in as soon as a device is found, even though the missing driver makes
    // the call fail. The outputs are therefore not all or nothing.
    EXPECT_FALSE(GetDisplayDriverInfo(&keyPath, &driver, nullptr));
    EXPECT_EQ(std::string(kDeviceKey) + "0", keyPath);
    EXPECT_EQ("unchanged", driver);

    // Found, but a driver library here carries no version to read.
    AddDevice(0, 0, "nvdisp");
    EXPECT_FALSE(GetDisplayDriverInfo(&keyPath, &driver, &version));
    EXPECT_EQ("nvdisp", driver);
    EXPECT_EQ(7u, version.high);
    // Each output is optional, so a call without any has to be harmless.
    EXPECT_FALSE(GetDisplayDriverInfo(nullptr, nullptr, nullptr));
}
