#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Runtime/Network/NetworkPeriphery.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"
#include "Tests/TestSupport/ChildWait.h"

using namespace networkmanagertest;

namespace
{
// The program's status once it ended; one still running after the limit is killed (its status
// then says so), so a program that hangs fails the test instead of holding it.
int WaitForProgram(pid_t pid)
{
    int status = 0;
    testsupport::WaitForChild(pid, status);
    return status;
}

// The stand-in servers program started with arguments; its port from the line it prints.
class ServersProcess
{
public:
    explicit ServersProcess(std::vector<std::string> arguments)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            dup2(pipeEnds[1], 1);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            std::vector<char*> argv;
            static char program[] = QUARN_NETWORK_SERVERS_EXECUTABLE;
            argv.push_back(program);
            for (std::string& argument : arguments)
                argv.push_back(&argument[0]);
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        m_Output = fdopen(pipeEnds[0], "r");
        char line[256];
        unsigned port = 0;
        if (m_Output != nullptr && fgets(line, sizeof(line), m_Output) != nullptr &&
            sscanf(line, "%*s listening on port %u", &port) == 1)
            m_Port = (uint16_t)port;
    }
    ~ServersProcess()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            const int status = WaitForProgram(m_Pid);
            m_ExitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (m_Output != nullptr)
            fclose(m_Output);
    }
    uint16_t GetPort() const { return m_Port; }

private:
    pid_t m_Pid = -1;
    FILE* m_Output = nullptr;
    uint16_t m_Port = 0;
    bool m_ExitedCleanly = false;
};

int RunToExit(std::vector<std::string> arguments)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> argv;
        static char program[] = QUARN_NETWORK_SERVERS_EXECUTABLE;
        argv.push_back(program);
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stderr);
        execv(program, argv.data());
        _exit(127);
    }
    const int status = WaitForProgram(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// The program's tester, started on any port, tells a manager behind it its NAT type.
TEST_F(NetworkManagerTest, ProgramTesterAnswersANatTest)
{
    ServersProcess tester({"tester", "--port", "0", "--nat-type", "3"});
    ASSERT_NE(0, tester.GetPort());
    NetworkPeriphery& periphery = m_Manager->GetPeriphery();
    periphery.SetConnectionTesterAddress("127.0.0.1");
    periphery.SetConnectionTesterPort(tester.GetPort());
    periphery.SetPublicAddressCheck([] { return false; });
    EXPECT_EQ(-1, periphery.TestConnection(false, false));
    ASSERT_TRUE(FramesUntil([&] { return periphery.TestConnection(false, false) != -1; }));
    EXPECT_EQ(5, periphery.TestConnection(false, false));
}

TEST(NetworkServersProgram, BadStartsExitWithTheirCodes)
{
    EXPECT_EQ(2, RunToExit({}));
    EXPECT_EQ(2, RunToExit({"nonsense"}));
    EXPECT_EQ(2, RunToExit({"proxy", "--port"}));
    EXPECT_EQ(1, RunToExit({"tester", "--nat-type", "5"})); // the role refuses its own setting
    EXPECT_EQ(2, RunToExit({"facilitator", "--port", "70000"}));
}
