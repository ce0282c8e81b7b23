#pragma once

// Integer player preferences: values the game keeps across runs (the chosen quality level, the
// saved screen mode). The platform layer installs the game's persistent store, named after its
// company and product; until it does, and in headless runs and tests, an in-memory store serves,
// so every caller works the same whether or not preferences outlive the process.
//
// Main thread only.

#include <map>
#include <string>

class PlayerPrefsStore
{
public:
    virtual ~PlayerPrefsStore() {}
    // The integer stored under the key, or defaultValue when there is none.
    virtual int GetInt(const std::string& key, int defaultValue) const = 0;
    virtual void SetInt(const std::string& key, int value) = 0;
};

// Forgets everything at process exit.
class MemoryPlayerPrefsStore : public PlayerPrefsStore
{
public:
    int GetInt(const std::string& key, int defaultValue) const override;
    void SetInt(const std::string& key, int value) override;
    bool HasKey(const std::string& key) const { return m_Ints.count(key) != 0; }

private:
    std::map<std::string, int> m_Ints;
};

class PlayerPrefs
{
public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    // The store is not owned and must outlive its installation; null restores the in-memory store.
    static void SetStore(PlayerPrefsStore* store);
};
