#pragma once

// Shared by the download tests: the loopback web server of WebTestServer.py, run as a child of
// the test (it ends when the test closes its stdin, or dies), and certificates made by openssl.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tests/TestSupport/ChildWait.h"

extern char** environ;

namespace webtest
{
inline std::string SourceDir()
{
    const char* dir = getenv("QUARN_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

class WebTestServer
{
public:
    // Serves the folder's files; with a certificate and key, over https.
    explicit WebTestServer(const std::string& filesFolder, const std::string& certificate = "",
                           const std::string& key = "")
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string script = SourceDir() + "/Tests/Network/WebTestServer.py";
        std::vector<std::string> args = {"python3", script, filesFolder};
        if (!certificate.empty())
        {
            args.push_back(certificate);
            args.push_back(key);
        }
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (posix_spawnp(&m_Pid, "python3", &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_Stdin = toChild[1];
        fcntl(m_Stdin, F_SETFD, FD_CLOEXEC);
        FILE* output = fdopen(fromChild[0], "r");
        if (output != nullptr)
        {
            if (fscanf(output, "%d", &m_Port) != 1)
                m_Port = 0;
            fclose(output);
        }
    }
    ~WebTestServer()
    {
        if (m_Stdin >= 0)
            close(m_Stdin);
        if (m_Pid > 0)
        {
            // The server ends when its stdin closes; one that does not is killed.
            int status = 0;
            testsupport::WaitForChild(m_Pid, status);
        }
    }
    WebTestServer(const WebTestServer&) = delete;
    WebTestServer& operator=(const WebTestServer&) = delete;

    int GetPort() const { return m_Port; }
    std::string URL(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_Port) + path;
    }

private:
    pid_t m_Pid = -1;
    int m_Stdin = -1;
    int m_Port = 0;
};

// Whether the machine has the program (install-deps.sh installs it).
inline bool HasProgram(const char* name)
{
    return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A test authority and a server certificate for 127.0.0.1 it signed, plus a self-signed one no
// authority vouches for: "ca.pem", "server.pem"/"server.key", "rogue.pem"/"rogue.key".
inline bool MakeTestCertificates(const std::string& folder)
{
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands =
        "cd '" + folder + "' && " + "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > san.cnf && " +
        "openssl req -x509 " + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=QuarnTestAuthority && " +
        "openssl req " + key + " -keyout server.key -out server.csr -subj /CN=127.0.0.1 && " +
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile san.cnf && " +
        "openssl req -x509 " + key + " -keyout rogue.key -out rogue.pem -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1";
    return system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}
} // namespace webtest
