#pragma once

// Keeps a second copy of a game from running beside the first one of the same user and display.
//
// The first instance holds an exclusive lock (flock) on a file named after the instance name, in
// $XDG_RUNTIME_DIR (else a private folder under /tmp), and listens on a Unix-domain socket beside
// it. A second instance finds the lock taken, connects, asks the identity question and, when the
// answer is right, hands over a text and exits; the first instance answers from a thread of its
// own, so it answers even while a frame or a level load keeps its main thread busy, and keeps the
// handed-over texts until its window asks for them.
//
// Wire form, all numbers 32-bit little-endian: every message is {message, parameter, payload
// size} followed by the payload; every message is answered with one number. The identity message
// carries the identity number and is answered with it; the copy-data message carries parameter 0
// and the text with its terminating zero, and is answered with 1 when taken.
//
// A SingleInstance lives for the process; its lock is released when it is destroyed or the
// process ends, however it ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SingleInstance
{
public:
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock named name + "-SingleInstanceMutex-" + the display ($WAYLAND_DISPLAY, else
    // $DISPLAY, when set), so instances on different displays do not meet. True when another
    // process (or another SingleInstance of this process) holds it. Otherwise this instance now
    // holds it and listens for later instances.
    bool CheckForOtherInstance();

    // Only after CheckForOtherInstance found another instance: connects to it and asks the
    // identity question, waiting at most 200 ms for the answer. True when the answer was the
    // identity number; the connection is kept for ActivateOtherInstance.
    bool FindOtherInstanceWindow();

    // Hands the text to the instance FindOtherInstanceWindow found, which restores and raises its
    // window. True when the other instance took it.
    bool ActivateOtherInstance(const std::string& text);

    // The identity number when message is it, else 0.
    uint32_t AnswerIdentityMessage(uint32_t message) const;
    uint32_t GetIdentityMessage() const { return m_IdentityMessage; }

    // First instance, main thread: moves the texts that later instances handed over since the last
    // call into texts. True when there was at least one: the window should be restored and raised.
    bool TakeActivationRequests(std::vector<std::string>& texts);

    bool IsAnotherInstanceRunning() const { return m_AnotherInstance; }
    const std::string& GetName() const { return m_Name; }
    // The lock's name, as CheckForOtherInstance built it (empty before).
    const std::string& GetMutexName() const { return m_MutexName; }

private:
    struct Listener;

    void StopListening();

    std::string m_Name;
    std::string m_MutexName;
    uint32_t m_IdentityMessage;
    bool m_AnotherInstance;
    int m_LockDescriptor;
    // The connection to the other instance, once found (-1 before).
    int m_OtherInstance;
    std::unique_ptr<Listener> m_Listener;
};
