// The crash reporter: the tables of the report's text, the report.ini writer, and whole reports
// written in child processes (a report can be attempted once per process), by a fault handed
// over as the signal handler receives it and by a real write through a null pointer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/CrashReporter/CrashErrorLog.h"
#include "PlatformDependent/CrashReporter/CrashException.h"
#include "PlatformDependent/CrashReporter/CrashIniWriter.h"
#include "PlatformDependent/CrashReporter/CrashReportSections.h"
#include "PlatformDependent/CrashReporter/CrashReporter.h"
#include "PlatformDependent/Posix/StandardStreams.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
using linuxtest::ReadFile;
using linuxtest::TemporaryFolder;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// What a CrashErrorLog wrote, through a real descriptor.
std::string Logged(const std::function<void(CrashErrorLog&)>& write)
{
    TemporaryFolder folder;
    const std::string path = folder.Join("error.log");
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // One log object serves every call in the process, so Begin has to start it afresh for each
    // new descriptor.
    static CrashErrorLog log;
    log.Begin(descriptor);
    write(log);
    // Finish must come before the descriptor is closed, as it completes the log that is then read
    // back from the file.
    log.Finish();
    close(descriptor);
    return ReadFile(path);
}

// The report.ini text as UTF-8, without its byte-order mark (checked apart).
std::string IniText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Starts after the two mark bytes and joins each pair low byte first. The cast keeps only the
    // low byte, so U+00E9 comes back as the single byte E9, not as UTF-8, and characters above
    // U+00FF would be cut.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

// Gives each character a zero high byte, so the text has to be plain ASCII. Empty text still
// yields the two mark bytes, which is what the "empty file" case feeds to the updater.
std::vector<uint8_t> Utf16File(const std::string& text, bool byteOrderMark = true)
{
    std::vector<uint8_t> bytes;
    if (byteOrderMark)
        bytes = {0xFF, 0xFE};
    for (char character : text)
    {
        bytes.push_back(static_cast<uint8_t>(character));
        bytes.push_back(0);
    }
    return bytes;
}

// Runs one key update on a whole file image and returns the new text. A negative size becomes a
// marker text that matches no expected result, so a refused update shows up in the comparison.
std::string Update(const std::vector<uint8_t>& input, const char16_t* section, const char16_t* key,
                   const char16_t* value)
{
    std::vector<uint8_t> output(4096);
    const long size = UpdateProfileText(input.data(), input.size(), section, key, value, output.data(), output.size());
    if (size < 0)
        return "<overflow>";
    output.resize(static_cast<size_t>(size));
    EXPECT_EQ(0xFF, output[0]);
    EXPECT_EQ(0xFE, output[1]);
    return IniText(output);
}

// The defaults stand for a child whose end was not seen: neither exited nor ended by a signal. A
// test that expects exit code 0 therefore cannot pass by accident.
struct ChildEnd
{
    bool exited = false;
    int code = -1;
    int signal = 0;
};

ChildEnd Wait(pid_t child)
{
    ChildEnd end;
    int status = 0;
    if (!testsupport::WaitForChild(child, status))
        return end;
    // The exit code has a meaning only after a normal exit and the signal number only after a
    // death by signal, so each is read under its own condition.
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// Runs `body` in a child process; its exit code is what `body` returned.
ChildEnd InChild(const std::function<int()>& body)
{
    // The child leaves through _exit, which skips the exit handlers and the destructors of objects
    // copied from the parent, and keeps it from running on into the remaining tests. Expectations
    // that fail in a child do not reach the parent, so the body has to report through its return
    // value, of which 8 bits survive.
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    return Wait(child);
}

// A write through a null pointer as the signal handler sees it.
struct WriteFault
{
    // The saved stack pointer refers to this object's own stack array, so the object must stay
    // where it was built. A copy would still point into the original.
    siginfo_t info;
    ucontext_t context;

    WriteFault()
    {
        memset(&info, 0, sizeof(info));
        memset(&context, 0, sizeof(context));
        info.si_signo = SIGSEGV;
        info.si_code = SEGV_MAPERR;
        info.si_addr = reinterpret_cast<void*>(0x10);
        context.uc_mcontext.gregs[REG_ERR] = 2 | 4; // a write from user mode
        // The instruction pointer is set to a real function, so the report has a loaded module to
        // name and readable code bytes to show.
        context.uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(&memcpy);
        context.uc_mcontext.gregs[REG_RSP] = reinterpret_cast<greg_t>(&stack[0]);
        context.uc_mcontext.gregs[REG_RAX] = 0x1122334455667788;
        // On a little-endian machine 0x41424344 lies in memory as 44 43 42 41, so the dump's text
        // column shows it as "DCBA".
        for (size_t i = 0; i < sizeof(stack) / sizeof(stack[0]); ++i)
            stack[i] = 0x41424344;
    }

    bool Handle(CrashReporter& reporter) { return reporter.HandleException(SIGSEGV, &info, &context); }

    uint32_t stack[64];
};

// Gives the name only when the folder holds exactly one entry. None or several give an empty text,
// which then fails the caller's pattern.
std::string OnlyEntry(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names.size() == 1 ? names[0] : std::string();
}

TEST(CrashExceptionTest, CodesReadAsTheirNames)
{
    const struct
    {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0xC0000005u, "an Access Violation"},     {0xC0000094u, "an Integer Divide by Zero"},
        {0xC000001Du, "an Illegal Instruction"},  {0xC00000FDu, "a Stack Overflow"},
        {0x40010005u, "a Control-C"},             {0xE06D7363u, "a Microsoft C++ Exception"},
        {0xE0434F4Du, "an Unknown exception type"}, {0u, "an Unknown exception type"},
    };
    for (const auto& test : cases)
        EXPECT_STREQ(test.text, GetExceptionDescription(test.code)) << std::hex << test.code;
}

TEST(CrashExceptionTest, SignalsMapToTheirCodes)
{
    WriteFault fault;
    CrashException write = ExceptionFromSignal(SIGSEGV, &fault.info, &fault.context);
    EXPECT_EQ(0xC0000005u, write.code);
    EXPECT_EQ(2, write.parameterCount);
    // The first parameter tells a write (1) from a read (0) and the second is the address that was
    // touched.
    EXPECT_EQ(1u, write.parameters[0]);
    EXPECT_EQ(0x10u, write.parameters[1]);
    // Error code 4 keeps the user-mode bit and drops the write bit 2, so the same fault now counts
    // as a read.
    fault.context.uc_mcontext.gregs[REG_ERR] = 4;
    EXPECT_EQ(0u, ExceptionFromSignal(SIGSEGV, &fault.info, &fault.context).parameters[0]);
    // A fault just below the stack pointer ran into the guard page.
    fault.info.si_addr = reinterpret_cast<void*>(fault.context.uc_mcontext.gregs[REG_RSP] - 8);
    EXPECT_EQ(0xC00000FDu, ExceptionFromSignal(SIGSEGV, &fault.info, &fault.context).code);

    siginfo_t info;
    memset(&info, 0, sizeof(info));
    const struct
    {
        int signal;
        int code;
        uint32_t exception;
    } cases[] = {
        {SIGFPE, FPE_INTDIV, 0xC0000094u}, {SIGFPE, FPE_FLTDIV, 0xC000008Eu}, {SIGILL, ILL_ILLOPN, 0xC000001Du},
        {SIGILL, ILL_PRVOPC, 0xC0000096u}, {SIGBUS, BUS_ADRALN, 0x80000002u}, {SIGABRT, SI_TKILL, 0x40000015u},
    };
    // abort() sends its signal to its own thread.
    info.si_pid = getpid();
    // These rows are mapped without a context, so none of them may depend on registers. The sender
    // is the process itself, which is what separates the SI_TKILL row of abort() from the sent
    // signals below.
    for (const auto& test : cases)
    {
        info.si_code = test.code;
        EXPECT_EQ(test.exception, ExceptionFromSignal(test.signal, &info, nullptr).code) << test.signal;
    }

    // A fatal signal another process sent (kill -SEGV) holds its sender where a fault has its
    // address: it is told as sent, never as an access violation at the sender's process ID.
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT})
    {
        // SI_USER comes from kill, SI_QUEUE from sigqueue and SI_TKILL from a signal aimed at one
        // thread. The last counts as sent from outside here only because the sender's ID differs
        // from this process's.
        for (int code : {SI_USER, SI_QUEUE, SI_TKILL})
        {
            siginfo_t sent;
            memset(&sent, 0, sizeof(sent));
            sent.si_code = code;
            sent.si_pid = getpid() + 1;
            sent.si_uid = 1234;
            // The context still holds the registers of the earlier fault, so the result has to
            // follow from the signal's code and sender and not from the error code in the
            // registers.
            const CrashException exception = ExceptionFromSignal(signal, &sent, &fault.context);
            EXPECT_EQ(0xE0000001u, exception.code) << signal << " " << code;
            EXPECT_EQ(0, exception.parameterCount);
            EXPECT_EQ(getpid() + 1, exception.senderProcess);
            EXPECT_EQ(1234u, exception.senderUser);
        }
    }
    EXPECT_STREQ("a Signal sent by another process", GetExceptionDescription(0xE0000001u));
}

TEST(CrashReportSectionsTest, MegabytesRoundUpWithoutWrapping)
{
    const struct
    {
        uint64_t bytes;
        uint64_t megabytes;
    } cases[] = {{0, 0}, {1, 1}, {1048576, 1}, {1048577, 2}, {4294967295u, 4096}, {UINT64_MAX, uint64_t(1) << 44}};
    // One byte over a megabyte counts as two. For UINT64_MAX, adding 1048575 before dividing would
    // wrap round and give 0, while the right answer is 2^44.
    for (const auto& test : cases)
        EXPECT_EQ(test.megabytes, MegabytesRoundedUp(test.bytes)) << test.bytes;
}

TEST(CrashReportSectionsTest, FileTimesShowEvenSeconds)
{
    char text[32];
    // 2011-03-05 14:22:07 local, one hour east of UTC.
    FormatFileTime(1299334927 - 3600, 3600, text, sizeof(text));
    // Second 07 is shown as 06, the even second below. That is why the patterns for folder names
    // and times further down accept only an even last digit. The offset of 3600 is added to the
    // UTC time before formatting.
    EXPECT_STREQ("2011-03-05_142206", text);
    FormatFileTime(0, 0, text, sizeof(text));
    EXPECT_STREQ("1970-01-01_000000", text);
}

TEST(CrashReportSectionsTest, StackLinesShowWordsAndTheirText)
{
    // The array is 52 words longer than the 2048 the dump may show, so the cap is reached before
    // the data ends.
    uint32_t words[2100];
    for (size_t i = 0; i < 2100; ++i)
        words[i] = 0x41424344;
    // The bytes of this word are 7F 00 00 00, none of them printable, so the text column must show
    // four dots.
    words[1] = 0x0000007F;
    const uint64_t base = reinterpret_cast<uint64_t>(&words[0]);

    // Six words below the top: a full line, then two words, 18 blanks and their 8 characters.
    const std::string six = Logged([&](CrashErrorLog& log) { WriteStackDump(log, base, base + 24); });
    char first[32], second[32];
    snprintf(first, sizeof(first), "0x%016lx: ", static_cast<unsigned long>(base));
    snprintf(second, sizeof(second), "0x%016lx: ", static_cast<unsigned long>(base + 16));
    // A line holds four words, so the second address is 16 bytes on. Each missing word leaves 9
    // blanks, 8 digits and a space, which makes 18 for two and keeps the text column aligned.
    EXPECT_EQ(std::string("\r\n\r\nStack:\r\n") + first + "41424344 0000007f 41424344 41424344 DCBA....DCBADCBA\r\n" +
                  second + "41424344 41424344 " + std::string(18, ' ') + "DCBADCBA\r\n\r\n",
              six);

    // More than 2048 words left: exactly 2048 of them, 512 lines.
    const std::string capped = Logged([&](CrashErrorLog& log) { WriteStackDump(log, base, base + sizeof(words)); });
    size_t lines = 0;
    // Every dump line has one ": " after its address, while the heading's colon is followed by a
    // line end, so this counts lines only: 2048 / 4 = 512.
    for (size_t at = capped.find(": "); at != std::string::npos; at = capped.find(": ", at + 1))
        ++lines;
    EXPECT_EQ(512u, lines);

    // An unreadable stack ends the block with the walk's own line.
    const std::string unreadable = Logged([&](CrashErrorLog& log) { WriteStackDump(log, 16, 64); });
    // Address 16 is in the unmapped page at the bottom of memory. The walk has to report that and
    // return, as a second fault here would end the test program.
    EXPECT_TRUE(Contains(unreadable, "Exception encountered during stack dump.\r\n")) << unreadable;
}

// A thread that ran out of stack faults with its stack pointer in the guard page below its stack:
// the dump starts where the stack can be read, not with an empty block.
TEST(CrashReportSectionsTest, TheStackWalkStartsAtTheFirstReadablePageAtOrAboveTheStackPointer)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uint8_t* pages = static_cast<uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(pages));
    // The first of the three pages becomes the guard page and the two above it stay readable, like
    // a stack that has been used up.
    ASSERT_EQ(0, mprotect(pages, page, PROT_NONE));
    const uint64_t guard = reinterpret_cast<uint64_t>(pages);
    const uint64_t stack = guard + page;
    // The answer is the very start of the next page, not 24 bytes into it. A pointer that can
    // already be read comes back unchanged, as the next line shows.
    EXPECT_EQ(stack, FindStackStart(guard + 24));
    EXPECT_EQ(stack + 40, FindStackStart(stack + 40));
    // Nothing readable within reach: the walk starts (and at once ends) at the stack pointer.
    ASSERT_EQ(0, mprotect(pages, 3 * page, PROT_NONE));
    // What lies beyond the three pages is not in this test's hands, so the result is certain only
    // while the search ends within them.
    EXPECT_EQ(guard + 24, FindStackStart(guard + 24));
    munmap(pages, 3 * page);

    // Only the first four words are dumped, 16 bytes, which fill exactly one line and need no
    // padding.
    uint32_t words[8] = {0x41424344, 0x41424344, 0x41424344, 0x41424344};
    const uint64_t base = reinterpret_cast<uint64_t>(&words[0]);
    const std::string dump = Logged([&](CrashErrorLog& log) { WriteStackDump(log, FindStackStart(base), base + 16); });
    EXPECT_TRUE(Contains(dump, "41424344 41424344 41424344 41424344 DCBADCBADCBADCBA\r\n")) << dump;
}

TEST(CrashReportSectionsTest, CodeBytesMarkUnreadableOnes)
{
    // Nothing can be read at address 0, so all 16 places must show question marks and the writer
    // must return without faulting.
    const std::string bytes = Logged([](CrashErrorLog& log) { WriteCodeBytes(log, 0); });
    std::string expected = "\r\nBytes at CS:EIP:\r\n";
    for (int i = 0; i < 16; ++i)
        expected += "?? ";
    EXPECT_EQ(expected, bytes);
}

TEST(CrashErrorLogTest, LongLogsGoOutInPiecesWithNothingLost)
{
    std::string expected;
    // The expected text grows beside each Printf. The 2000 lines come to 48890 bytes, and any
    // piece lost, doubled or out of order makes the two texts differ.
    const std::string text = Logged([&](CrashErrorLog& log) {
        for (int i = 0; i < 2000; ++i)
        {
            log.Printf("line %d of the report\r\n", i);
            expected += "line " + std::to_string(i) + " of the report\r\n";
        }
    });
    EXPECT_EQ(expected, text);
}

TEST(CrashIniWriterTest, KeysAreUpdatedInPlaceAddedToTheirSectionOrAddedWithTheSection)
{
    // Sections and keys match whatever their case. A replaced line takes the caller's spelling of
    // the key, while the section's heading stays as it was. A new key goes straight after the
    // section's last one, before the blank line that sets off the next section, and a last line
    // without an end gets one first.
    const struct
    {
        const char* name;
        std::string before;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        std::string after;
    } cases[] = {
        {"empty file", "", u"S", u"A", u"1", "[S]\r\nA=1\r\n"},
        {"new key after the section's last", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", u"S", u"C", u"3",
         "[S]\r\nA=1\r\nC=3\r\n\r\n[T]\r\nB=2\r\n"},
        {"key replaced where it stands", "[S]\r\nA=1\r\nB=2\r\n", u"s", u"a", u"9", "[S]\r\na=9\r\nB=2\r\n"},
        {"other section kept, new one added", "[T]\r\nX=1", u"S", u"A", u"1", "[T]\r\nX=1\r\n[S]\r\nA=1\r\n"},
        {"last line without a line end", "[S]\r\nA=1", u"S", u"B", u"2", "[S]\r\nA=1\r\nB=2\r\n"},
        {"same key in another section untouched", "[T]\r\nA=1\r\n[S]\r\n", u"S", u"A", u"2",
         "[T]\r\nA=1\r\n[S]\r\nA=2\r\n"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.after, Update(Utf16File(test.before), test.section, test.key, test.value)) << test.name;

    // Output that does not fit is refused, not cut.
    const std::vector<uint8_t> input = Utf16File("[S]\r\nA=1\r\n");
    // The updated text is 15 characters, so with the mark it needs 32 bytes, twice what this
    // buffer holds.
    uint8_t small[16];
    EXPECT_EQ(-1, UpdateProfileText(input.data(), input.size(), u"S", u"B", u"2", small, sizeof(small)));
}

TEST(CrashIniWriterTest, AnExistingFileIsExtendedAsUtf16)
{
    TemporaryFolder folder;
    const std::string path = folder.Join("report.ini");
    const std::vector<uint8_t> earlier = Utf16File("[Other]\r\nKept=yes\r\n");
    // The string is built from iterators because the UTF-16 bytes contain zeros, at which a C
    // string would end.
    linuxtest::WriteFile(path, std::string(earlier.begin(), earlier.end()));
    // The same writer serves both files of this test, so Open must drop what it held for the
    // earlier one.
    static CrashIniWriter writer;
    writer.Open(path.c_str(), true);
    // The two UTF-8 bytes C3 A9 have to become the one UTF-16 unit 00E9, which IniText gives back
    // as the byte E9.
    EXPECT_TRUE(writer.WriteValue("QuarnCrashHandler", "AppName", "Caf\xC3\xA9"));
    // A null value is refused, and the name written just before must stay in the file.
    EXPECT_FALSE(writer.WriteValue("QuarnCrashHandler", "AppName", nullptr));
    writer.Flush();
    const std::string bytes = ReadFile(path);
    const std::vector<uint8_t> content(bytes.begin(), bytes.end());
    EXPECT_EQ("[Other]\r\nKept=yes\r\n[QuarnCrashHandler]\r\nAppName=Caf\xE9\r\n", IniText(content));

    // A new file starts with the byte-order mark.
    const std::string fresh = folder.Join("fresh.ini");
    writer.Open(fresh.c_str(), true);
    writer.WriteValue("S", "K", "V");
    // The file is read without a Flush, so WriteValue alone has to leave the complete text in it.
    // The length is given because of the zeros inside: 2 bytes of mark and 10 characters of 2
    // bytes make 22.
    EXPECT_EQ(std::string("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0V\0\r\0\n\0", 22), ReadFile(fresh));
}

// A game folder with an executable's log to copy, and a local reporter beside it.
class CrashReportTest : public ::testing::Test
{
protected:
    // Static because the crash callback is a plain function that receives only the report folder
    // and has no way to reach the fixture. A forked child inherits the path SetUp stored here.
    static std::string s_LogPath;

    static bool CopyLog(const char* reportFolder)
    {
        return CopyFileIntoFolder(s_LogPath.c_str(), reportFolder, "output_log.txt");
    }

    void SetUp() override
    {
        s_LogPath = m_Game.Join("output_log.txt");
        linuxtest::WriteFile(s_LogPath, "the log\n");
    }

    // Builds a reporter without a report program, which puts its report folder into the game
    // folder. Callers use it only in child processes that end by _exit or by a signal, so the
    // object lives as long as its process.
    CrashReporter* MakeLocalReporter(bool silent = true)
    {
        CrashReporter* reporter = new CrashReporter("", "Quarn Player", "Quarn 3.3.0f4_63135", m_Game.Path());
        reporter->SetCrashCallback(&CopyLog, silent);
        reporter->AddFile(s_LogPath, "Output log file");
        return reporter;
    }

    TemporaryFolder m_Game;
};
std::string CrashReportTest::s_LogPath;

TEST_F(CrashReportTest, ALocalReportDescribesTheFaultAndIndexesItsFiles)
{
    const ChildEnd end = InChild([this] {
        WriteFault fault;
        CrashReporter* reporter = MakeLocalReporter();
        // The exit code tells which step failed: 1 when the first report was not made, 2 when a
        // second attempt succeeded or brought the removed folder back.
        if (!fault.Handle(*reporter))
            return 1;
        // The one attempt of the process is used up: nothing more is written.
        std::filesystem::remove_all(reporter->GetReportFolder());
        if (fault.Handle(*reporter) || std::filesystem::exists(reporter->GetReportFolder()))
            return 2;
        return 0;
    });
    ASSERT_TRUE(end.exited && end.code == 0) << end.code;

    // The report itself, from a fresh process.
    InChild([this] {
        WriteFault fault;
        return fault.Handle(*MakeLocalReporter()) ? 0 : 1;
    });
    // The log file lies in the same folder, so only a directory can be the report. The first child
    // deleted its own, which leaves the second child's.
    std::string reportName;
    for (const auto& entry : std::filesystem::directory_iterator(m_Game.Path()))
        if (entry.is_directory())
            reportName = entry.path().filename().string();
    ASSERT_TRUE(std::regex_match(reportName, std::regex("Crash_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{4}[0-9][02468]")))
        << reportName;
    const std::string report = m_Game.Join(reportName) + "/";

    const std::string log = ReadFile(report + "error.log");
    EXPECT_EQ(0u, log.find("Quarn Player [version: Quarn 3.3.0f4_63135]\r\n\r\n")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("caused an Access Violation \\(0xc0000005\\)\r\n  in module "
                                                  "[^ ]+ at [0-9a-f]{4}:[0-9a-f]{16}\\.\r\n")))
        << log;
    EXPECT_TRUE(Contains(log, "Write to location 0000000000000010 caused an access violation.\r\n")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("MB physical memory \\[[0-9]+ MB free\\]\\.\r\n"))) << log;
    EXPECT_TRUE(Contains(log, "RAX:   0x1122334455667788\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\n\r\nStack:\r\n")) << log;
    EXPECT_TRUE(Contains(log, "41424344 41424344 41424344 41424344 DCBADCBADCBADCBA\r\n")) << log;
    EXPECT_TRUE(Contains(log, "Module 1\r\n")) << log;
    EXPECT_TRUE(Contains(log, "   FileVer:    0.0.0.0\r\n")) << log;
    const size_t end_line = log.rfind("\r\n== [end of error.log] ==\r\n");
    // The closing line must be the very last text of the log, so its position has to be the log's
    // length less its own.
    EXPECT_EQ(log.size() - strlen("\r\n== [end of error.log] ==\r\n"), end_line);

    const std::string ini = ReadFile(report + "report.ini");
    ASSERT_GE(ini.size(), 2u);
    const std::string text = IniText(std::vector<uint8_t>(ini.begin(), ini.end()));
    // The whole text has to match, so this also fixes the order of the keys and rules out extra
    // ones. File02 names the log at its original place in the game folder, not the copy in the
    // report folder.
    EXPECT_TRUE(std::regex_match(text, std::regex("\\[QuarnCrashHandler\\]\r\nAppName=Quarn Player\r\nInfo=Quarn "
                                                  "3\\.3\\.0f4_63135\r\nFilesPath=" + report +
                                                  "\r\nFile01=" + report + "error\\.log\\|Error log\r\n"
                                                  "Time=[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{5}[02468]\r\n"
                                                  "File02=" + s_LogPath + "\\|Output log file\r\n")))
        << text;
    EXPECT_EQ("the log\n", ReadFile(report + "output_log.txt"));
    EXPECT_FALSE(std::filesystem::exists(report + "crash.dmp"));
}

// The log took standard error (the player's output_log.txt): the notice with the report folder's
// name still reaches the standard error the process was started with, silent or not (silence
// only keeps the box away).
TEST_F(CrashReportTest, TheNoticeReachesTheOriginalStandardErrorWhenTheLogTookIt)
{
    for (bool silent : {false, true})
    {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        const std::string terminal = m_Game.Join("terminal.txt");
        const std::string log = m_Game.Join("log.txt");
        std::string folderName;
        const ChildEnd end = InChild([&] {
            // Stands in for the terminal: the file becomes standard error before the streams are
            // redirected, so it is the original that the notice has to find again.
            const int started = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (started < 0 || dup2(started, STDERR_FILENO) < 0)
                return 1;
            close(started);
            RedirectStandardStreams(log.c_str(), log.c_str(), false);
            WriteFault fault;
            CrashReporter* reporter = MakeLocalReporter(silent);
            // The folder's name depends on the time and is known only in the child, so it is
            // handed to the parent through a file, before the fault is handled.
            linuxtest::WriteFile(m_Game.Join("name.txt"), reporter->GetReportFolderName());
            return fault.Handle(*reporter) ? 0 : 2;
        });
        ASSERT_TRUE(end.exited && end.code == 0) << end.code;
        const std::string name = ReadFile(m_Game.Join("name.txt"));
        const std::string notice = "The game crashed.\nThe crash report folder named \"" + name +
                                   "\" next to game executable.\nIt would be great if you'd send it to the developer "
                                   "of the game!\n";
        // Both files are compared whole, so the notice must appear once in each, with nothing else
        // beside it.
        EXPECT_EQ(notice, ReadFile(terminal));
        EXPECT_EQ(notice, ReadFile(log));
        // Names change only every two seconds, so both rounds may get the same one. Removing the
        // folder gives the second round a clean start.
        std::filesystem::remove_all(m_Game.Join(name));
    }
}

TEST_F(CrashReportTest, ThreadsFaultingTogetherWriteOneReport)
{
    const ChildEnd end = InChild([this] {
        CrashReporter* reporter = MakeLocalReporter();
        std::atomic<bool> go{false};
        std::atomic<int> written{0};
        std::vector<std::thread> threads;
        // Each thread has a fault of its own and spins until all eight are started, so that the
        // calls to the shared reporter overlap as far as possible.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                WriteFault fault;
                while (!go.load())
                {
                }
                if (fault.Handle(*reporter))
                    ++written;
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        // The number of calls that claimed a report is the exit code, read after all threads have
        // been joined. It must be 1, however the threads were scheduled.
        return written.load();
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(1, end.code);
}

TEST_F(CrashReportTest, ATracedProcessWritesNothing)
{
    // Two pipes set the order: the child says over the first that its reporter exists, then waits
    // on the second until the parent has tried to attach. Without them the fault could be handled
    // before the tracing begins.
    int ready[2], traced[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(traced));
    const pid_t child = fork();
    if (child == 0)
    {
        char byte;
        CrashReporter* reporter = MakeLocalReporter();
        if (write(ready[1], "r", 1) != 1 || read(traced[0], &byte, 1) != 1)
            _exit(3);
        WriteFault fault;
        _exit(fault.Handle(*reporter) ? 1 : 0);
    }
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    // PTRACE_SEIZE attaches without stopping the child, so it can still read the byte that lets it
    // go on.
    const bool seized = ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
    // Sent even when attaching failed, since the child would otherwise wait for ever. The skip
    // comes only after the child has been waited for and the pipes closed.
    ASSERT_EQ(1, write(traced[1], "t", 1));
    const ChildEnd end = Wait(child);
    for (int descriptor : {ready[0], ready[1], traced[0], traced[1]})
        close(descriptor);
    if (!seized)
        GTEST_SKIP() << "this system lets no process trace another";
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(0, end.code);
    for (const auto& entry : std::filesystem::directory_iterator(m_Game.Path()))
        EXPECT_FALSE(entry.is_directory()) << entry.path();
}

TEST_F(CrashReportTest, AReportProgramGetsTheIndexPathAsItsOneArgumentWithoutAShell)
{
    // The temporary folder holds a name a shell would split and run from.
    TemporaryFolder temporary;
    const std::string root = temporary.Join("a b;touch hacked");
    std::filesystem::create_directories(root);
    const std::string program = m_Game.Join("report program");
    const std::string arguments = m_Game.Join("arguments");
    // The script stands in for the report program and records how many arguments it got and the
    // first of them. A path split at its space would raise the count above 1.
    linuxtest::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + arguments + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    const ChildEnd end = InChild([&] {
        // Set in the child, so the temporary folder of the test program itself stays as it was.
        setenv("TMPDIR", root.c_str(), 1);
        CrashReporter* reporter = new CrashReporter(program, "Quarn Player", "v", m_Game.Path());
        WriteFault fault;
        return fault.Handle(*reporter) ? 0 : 1;
    });
    EXPECT_TRUE(end.exited && end.code == 0) << end.code;
    const std::string folder = OnlyEntry(root);
    EXPECT_TRUE(std::regex_match(folder, std::regex("crash_[0-9a-f]{32}"))) << folder;
    // The report program may still be running when the child has ended, so its output is awaited
    // for up to 500 × 10 ms = 5 seconds.
    for (int i = 0; i < 500 && ReadFile(arguments).empty(); ++i)
        usleep(10000);
    EXPECT_EQ("1\n" + root + "/" + folder + "/report.ini\n", ReadFile(arguments));
    // Had a shell read the path, the part after the semicolon would have created this file in the
    // working directory, so both likely places are checked.
    EXPECT_FALSE(std::filesystem::exists(m_Game.Join("hacked")));
    EXPECT_FALSE(std::filesystem::exists("hacked"));

    // A program that cannot start: the report folder goes and the report counts as not made.
    const std::string otherRoot = temporary.Join("other");
    std::filesystem::create_directories(otherRoot);
    const ChildEnd failed = InChild([&] {
        setenv("TMPDIR", otherRoot.c_str(), 1);
        CrashReporter* reporter = new CrashReporter(m_Game.Join("no such program"), "Quarn Player", "v", "");
        WriteFault fault;
        return fault.Handle(*reporter) ? 0 : 1;
    });
    EXPECT_EQ(1, failed.code);
    EXPECT_TRUE(std::filesystem::is_empty(otherRoot));
}

TEST_F(CrashReportTest, RemovingAReportFolderNeverFollowsSymbolicLinks)
{
    TemporaryFolder outside;
    linuxtest::WriteFile(outside.Join("precious"), "keep me");
    const std::string report = m_Game.Join("crash_report");
    std::filesystem::create_directories(report + "/inner");
    linuxtest::WriteFile(report + "/inner/error.log", "x");
    // Links to a folder are placed at the top and one level down, and a link to a file beside
    // them. The removal has to delete the links themselves and leave what they point to.
    std::filesystem::create_directory_symlink(outside.Path(), report + "/linked folder");
    std::filesystem::create_directory_symlink(outside.Path(), report + "/inner/linked");
    std::filesystem::create_symlink(outside.Join("precious"), report + "/linked file");

    EXPECT_TRUE(DeleteReportFolder(report.c_str()));
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_EQ("keep me", ReadFile(outside.Join("precious")));

    // A link given as the folder itself is not entered either.
    const std::string link = m_Game.Join("link to outside");
    std::filesystem::create_directory_symlink(outside.Path(), link);
    // A link in place of the folder counts as a failure, and the files behind it stay.
    EXPECT_FALSE(DeleteReportFolder(link.c_str()));
    EXPECT_EQ("keep me", ReadFile(outside.Join("precious")));
}

TEST_F(CrashReportTest, ARealWriteThroughNullIsReportedAndTheProcessEndsByTheSignal)
{
    const pid_t child = fork();
    if (child == 0)
    {
        CrashReporter* reporter = MakeLocalReporter(false);
        reporter->Install();
        // Just above null: the page no process maps.
        volatile uintptr_t nowhere = 8;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
        // Reached only if the write did not fault. The child then counts as exited, which fails
        // the test.
        _exit(0);
    }
    const ChildEnd end = Wait(child);
    EXPECT_FALSE(end.exited);
    // After writing the report the handler must still let the process die by the original signal,
    // so that whoever started it sees a crash and not a normal exit.
    EXPECT_EQ(SIGSEGV, end.signal);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(m_Game.Path()))
        if (entry.is_directory())
            log = ReadFile(entry.path().string() + "/error.log");
    EXPECT_TRUE(Contains(log, "caused an Access Violation (0xc0000005)")) << log;
    // The address is 8 and not 0, so the log shows that it was taken from the fault itself.
    EXPECT_TRUE(Contains(log, "Write to location 0000000000000008 caused an access violation.")) << log;
}
} // namespace
