#pragma once

// Player preferences: values the game keeps across runs (the chosen quality level, the saved
// screen mode, whatever scripts store). The platform layer installs the game's persistent store,
// named after its company and product; until it does, and in headless runs and tests, an
// in-memory store serves, so every caller works the same whether or not preferences outlive the
// process.
//
// Every store keeps the same typing: an int and a float share one 32-bit slot (reading the other
// kind reinterprets the bits), a string is a slot of its own kind, and reading a slot of the
// wrong kind answers the caller's default. Every store compares key names ignoring the case of
// ASCII letters ("Volume" written, "volume" read), keeping the spelling first written.
//
// A persistent store answers from memory and writes what changed in one go: at the end of every
// frame in which something changed (quickly: a process that dies loses at most that frame's
// changes, and never leaves a damaged store), and durably on an explicit Save, on focus loss and
// at quit.
//
// Main thread only.

#include <string>

#include "Runtime/Misc/PlayerPrefsTable.h"

enum PlayerPrefsWrite
{
    // Replaces the stored values without waiting for the disk: the end of a frame.
    kPlayerPrefsWriteQuickly,
    // Returns once the values are on disk: Save, focus loss, quit.
    kPlayerPrefsWriteDurably,
};

class PlayerPrefsStore
{
public:
    virtual ~PlayerPrefsStore() {}
    // The setters answer false when the value was not stored.
    virtual bool SetInt(const std::string& key, int value) = 0;
    virtual bool SetFloat(const std::string& key, float value) = 0;
    virtual bool SetString(const std::string& key, const std::string& value) = 0;
    // The value stored under the key, or defaultValue when there is none of that kind.
    virtual int GetInt(const std::string& key, int defaultValue) const = 0;
    virtual float GetFloat(const std::string& key, float defaultValue) const = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) const = 0;
    // Whether a value of any kind is stored under the key.
    virtual bool HasKey(const std::string& key) const = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    // Forgets every preference of this game.
    virtual void DeleteAll() = 0;
    // Writes what changed since the last write. False, after logging why, when it could not.
    virtual bool WriteChanges(PlayerPrefsWrite) { return true; }
};

// Forgets everything at process exit.
class MemoryPlayerPrefsStore : public PlayerPrefsStore
{
public:
    bool SetInt(const std::string& key, int value) override;
    bool SetFloat(const std::string& key, float value) override;
    bool SetString(const std::string& key, const std::string& value) override;
    int GetInt(const std::string& key, int defaultValue) const override;
    float GetFloat(const std::string& key, float defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    void DeleteAll() override;

private:
    PlayerPrefsTable m_Values{false};
};

class PlayerPrefs
{
public:
    static bool SetInt(const std::string& key, int value);
    static bool SetFloat(const std::string& key, float value);
    static bool SetString(const std::string& key, const std::string& value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = std::string());
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes what changed to disk now and waits until it is there. False when it could not.
    static bool Save();
    // The end of a frame: what changed during it is written, once, without waiting for the disk.
    static void WriteFrameChanges();
    // The store is not owned and must outlive its installation; null restores the in-memory store.
    static void SetStore(PlayerPrefsStore* store);
};
