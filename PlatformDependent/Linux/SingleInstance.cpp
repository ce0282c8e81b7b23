#include "PlatformDependent/Linux/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "PlatformDependent/Posix/AlternateSignalStack.h"

namespace
{
const char kMutexInfix[] = "-SingleInstanceMutex-";
const char kIdentitySuffix[] = "IdentityMessage";
const char kLockExtension[] = ".lock";
const char kSocketExtension[] = ".socket";

// The message that carries a text, and the answer that says it was taken.
const uint32_t kCopyDataMessage = 0x004A;
const uint32_t kCopyDataTaken = 1;
const size_t kHeaderBytes = 12;
// Far more than a command line; a peer announcing more is not talking to us.
const uint32_t kMaxPayloadBytes = 64 * 1024;

// The second instance waits this long for the identity answer, as long as a hung window was
// given; the text hand-over may take longer (the first instance is alive, it answered).
const int kIdentityTimeoutMilliseconds = 200;
const int kHandOverTimeoutMilliseconds = 5000;
// The first instance gives up on a connection that stays silent this long.
const int kConnectionIdleMilliseconds = 5000;

// A stable number for a text, the same in every process (the numbers Windows registers for
// window messages lie in 0xC000..0xFFFF; ours do too, so 0 never comes out).
uint32_t IdentityNumberFor(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return 0xC000u + hash % 0x4000u;
}

uint64_t Fingerprint(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Only letters, digits, "-" and "_" reach the file name: the name and the display are free text.
std::string SanitizeForFileName(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
    {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep)
            c = '-';
    }
    return result;
}

std::string GetDisplayName()
{
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0')
        return wayland;
    const char* x11 = getenv("DISPLAY");
    return x11 != nullptr ? x11 : "";
}

bool IsPrivateFolderOfUser(const std::string& folder)
{
    struct stat status;
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
           (status.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR, which the session makes private to the user; without one a folder of our
// own in /tmp, made private here. /tmp rather than $TMPDIR: two instances must find the same
// folder whatever their environment says. Empty when neither is usable.
std::string GetLockFolder()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
    {
        struct stat status;
        if (stat(runtime, &status) == 0 && S_ISDIR(status.st_mode))
            return runtime;
    }
    char folder[64];
    snprintf(folder, sizeof(folder), "/tmp/quarn-%u", static_cast<unsigned>(getuid()));
    if (mkdir(folder, 0700) != 0 && errno != EEXIST)
        return std::string();
    // Someone else's folder, or a link planted in its place, is not ours to put a lock in.
    return IsPrivateFolderOfUser(folder) ? std::string(folder) : std::string();
}

// The file-name stem of the lock and socket: the mutex name, shortened when the socket's path
// would not fit the address (or a name the file system's limit); a shortened stem ends in a
// fingerprint of the whole name, so different long names still get different files.
bool BuildStem(const std::string& folder, const std::string& mutexName, std::string& stem)
{
    const size_t extension = sizeof(kSocketExtension) - 1;
    const size_t addressLimit = sizeof(sockaddr_un::sun_path) - 1;
    if (folder.size() + 1 + extension >= addressLimit)
        return false;
    size_t maxStem = addressLimit - folder.size() - 1 - extension;
    if (maxStem > 255 - extension)
        maxStem = 255 - extension;

    stem = SanitizeForFileName(mutexName);
    if (stem.size() <= maxStem)
        return true;
    const size_t fingerprintBytes = 17; // "-" and 16 hexadecimal digits
    if (maxStem < fingerprintBytes + 1)
        return false;
    char fingerprint[fingerprintBytes + 1];
    snprintf(fingerprint, sizeof(fingerprint), "-%016llx", static_cast<unsigned long long>(Fingerprint(mutexName)));
    stem = stem.substr(0, maxStem - fingerprintBytes) + fingerprint;
    return true;
}

void PutUInt32(unsigned char* bytes, uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t GetUInt32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool SendAll(int descriptor, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        // No SIGPIPE: a peer that went away is a failed send, not the end of this process.
        const ssize_t sent = send(descriptor, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int descriptor, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = recv(descriptor, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

void SetTimeouts(int descriptor, int milliseconds)
{
    timeval timeout;
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Sends one message and waits for its answer.
bool Exchange(int descriptor, uint32_t message, uint32_t parameter, const void* payload, uint32_t payloadSize,
              uint32_t& answer)
{
    unsigned char header[kHeaderBytes];
    PutUInt32(header, message);
    PutUInt32(header + 4, parameter);
    PutUInt32(header + 8, payloadSize);
    unsigned char reply[4];
    if (!SendAll(descriptor, header, sizeof(header)) || (payloadSize > 0 && !SendAll(descriptor, payload, payloadSize)) ||
        !ReceiveAll(descriptor, reply, sizeof(reply)))
        return false;
    answer = GetUInt32(reply);
    return true;
}
} // namespace

// The first instance's side: the listening socket and the thread that answers later instances.
struct SingleInstance::Listener
{
    int listenDescriptor = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string socketPath;
    uint32_t identityMessage = 0;
    std::thread thread;

    std::mutex textsLock;
    std::vector<std::string> texts;

    ~Listener()
    {
        if (thread.joinable())
        {
            const char wake = 1;
            while (write(wakeWrite, &wake, 1) < 0 && errno == EINTR)
            {
            }
            thread.join();
        }
        if (listenDescriptor >= 0)
        {
            close(listenDescriptor);
            unlink(socketPath.c_str());
        }
        if (wakeRead >= 0)
            close(wakeRead);
        if (wakeWrite >= 0)
            close(wakeWrite);
    }

    void Run()
    {
        AlternateSignalStack signalStack;
        for (;;)
        {
            pollfd watched[2] = {{listenDescriptor, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            const int ready = poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (watched[1].revents & (POLLIN | POLLHUP)) != 0)
                return;
            if ((watched[0].revents & POLLIN) == 0)
                continue;
            const int connection = accept4(listenDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            SetTimeouts(connection, kConnectionIdleMilliseconds);
            Serve(connection);
            close(connection);
        }
    }

    // Answers the connection's messages until it closes, falls silent or breaks the protocol.
    void Serve(int connection)
    {
        for (;;)
        {
            unsigned char header[kHeaderBytes];
            if (!ReceiveAll(connection, header, sizeof(header)))
                return;
            const uint32_t message = GetUInt32(header);
            const uint32_t payloadSize = GetUInt32(header + 8);
            if (payloadSize > kMaxPayloadBytes)
                return;
            std::string payload(payloadSize, '\0');
            if (payloadSize > 0 && !ReceiveAll(connection, &payload[0], payloadSize))
                return;

            uint32_t answer = 0;
            if (message == identityMessage)
            {
                answer = identityMessage;
            }
            else if (message == kCopyDataMessage)
            {
                // The text ends at its terminating zero, or at the end of what was sent when the
                // sender left the zero out: nothing past the payload is ever read.
                const size_t end = payload.find('\0');
                std::lock_guard<std::mutex> lock(textsLock);
                texts.push_back(payload.substr(0, end));
                answer = kCopyDataTaken;
            }
            unsigned char reply[4];
            PutUInt32(reply, answer);
            if (!SendAll(connection, reply, sizeof(reply)))
                return;
        }
    }

    static std::unique_ptr<Listener> Start(const std::string& socketPath, uint32_t identityMessage)
    {
        std::unique_ptr<Listener> listener(new Listener());
        listener->socketPath = socketPath;
        listener->identityMessage = identityMessage;
        int wake[2];
        if (pipe2(wake, O_CLOEXEC) != 0)
            return nullptr;
        listener->wakeRead = wake[0];
        listener->wakeWrite = wake[1];

        sockaddr_un address;
        if (!FillAddress(socketPath, address))
            return nullptr;
        const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return nullptr;
        // Whoever left this socket behind no longer holds the lock, which we now hold.
        unlink(socketPath.c_str());
        if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(descriptor, 8) != 0)
        {
            close(descriptor);
            return nullptr;
        }
        listener->listenDescriptor = descriptor;
        Listener* raw = listener.get();
        listener->thread = std::thread([raw] { raw->Run(); });
        return listener;
    }
};

SingleInstance::SingleInstance(const std::string& name)
    : m_Name(name)
    , m_IdentityMessage(IdentityNumberFor(name + kIdentitySuffix))
    , m_AnotherInstance(false)
    , m_LockDescriptor(-1)
    , m_OtherInstance(-1)
{
}

SingleInstance::~SingleInstance()
{
    if (m_OtherInstance >= 0)
        close(m_OtherInstance);
    StopListening();
    if (m_LockDescriptor >= 0)
        close(m_LockDescriptor);
}

void SingleInstance::StopListening()
{
    // The socket goes before the lock: a new first instance must not find our socket once it
    // holds the lock.
    m_Listener.reset();
}

bool SingleInstance::CheckForOtherInstance()
{
    m_MutexName = m_Name + kMutexInfix + GetDisplayName();
    if (m_LockDescriptor >= 0)
    {
        // Asked again: we are the instance holding the lock.
        m_AnotherInstance = false;
        return false;
    }

    m_AnotherInstance = false;
    const std::string folder = GetLockFolder();
    std::string stem;
    if (folder.empty() || !BuildStem(folder, m_MutexName, stem))
        return false;
    const std::string base = folder + "/" + stem;

    const int descriptor = open((base + kLockExtension).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
    {
        // A lock file we may not open belongs to an instance that runs as someone else.
        m_AnotherInstance = errno == EACCES || errno == EPERM;
        return m_AnotherInstance;
    }
    int locked;
    do
        locked = flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
    {
        const int error = errno;
        close(descriptor);
        m_AnotherInstance = error == EWOULDBLOCK;
        return m_AnotherInstance;
    }
    m_LockDescriptor = descriptor;
    // Without a socket a later instance still sees the lock, but cannot hand over: it then runs on
    // its own, as it would beside a first instance whose window does not answer.
    m_Listener = Listener::Start(base + kSocketExtension, m_IdentityMessage);
    return false;
}

bool SingleInstance::FindOtherInstanceWindow()
{
    if (!m_AnotherInstance || m_IdentityMessage == 0)
        return false;
    if (m_OtherInstance >= 0)
        return true;
    const std::string folder = GetLockFolder();
    std::string stem;
    sockaddr_un address;
    if (folder.empty() || !BuildStem(folder, m_MutexName, stem) ||
        !FillAddress(folder + "/" + stem + kSocketExtension, address))
        return false;

    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    SetTimeouts(descriptor, kIdentityTimeoutMilliseconds);
    uint32_t answer = 0;
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !Exchange(descriptor, m_IdentityMessage, 0, nullptr, 0, answer) || answer != m_IdentityMessage)
    {
        close(descriptor);
        return false;
    }
    m_OtherInstance = descriptor;
    return true;
}

bool SingleInstance::ActivateOtherInstance(const std::string& text)
{
    if (m_OtherInstance < 0 || text.size() + 1 > kMaxPayloadBytes)
        return false;
    SetTimeouts(m_OtherInstance, kHandOverTimeoutMilliseconds);
    uint32_t answer = 0;
    // c_str: the text goes with its terminating zero.
    const bool taken = Exchange(m_OtherInstance, kCopyDataMessage, 0, text.c_str(),
                                static_cast<uint32_t>(text.size() + 1), answer) &&
                       answer == kCopyDataTaken;
    close(m_OtherInstance);
    m_OtherInstance = -1;
    return taken;
}

uint32_t SingleInstance::AnswerIdentityMessage(uint32_t message) const
{
    return message == m_IdentityMessage ? m_IdentityMessage : 0;
}

bool SingleInstance::TakeActivationRequests(std::vector<std::string>& texts)
{
    texts.clear();
    if (m_Listener == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_Listener->textsLock);
    texts.swap(m_Listener->texts);
    return !texts.empty();
}
