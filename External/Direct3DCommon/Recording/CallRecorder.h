#pragma once

// What both recording Direct3D layers keep of the calls a device makes: every call as one line
// of text with its arguments, the results scripted per operation, and the names of the objects
// alive ("tex#3"). Each layer's Recorder adds its own script and memory checks on top.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace Direct3DRecording
{
// Both layers answer 32-bit results: 0 and above succeed.
typedef int32_t Result;
const Result kOk = 0;

// printf into a recorded line (at most 511 bytes).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CallRecorder
{
public:
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    // The next calls of that operation (by name, e.g. "Present") answer these results in order;
    // afterwards they succeed again.
    void ScriptResults(const std::string& operation, const std::vector<Result>& results);
    // Every call of that operation answers the result until cleared (kOk clears).
    void ScriptPersistentResult(const std::string& operation, Result result);

    // The recorded lines; Clear forgets them (not the objects).
    const std::vector<std::string>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // Lines that start with one of the prefixes, in order.
    std::vector<std::string> GetCallsStartingWith(std::initializer_list<const char*> prefixes) const;
    int CountCalls(const std::string& prefix) const;
    // Writes the lines that start with one of the prefixes to a file, one a line; false when the
    // file cannot be written.
    bool WriteCallsStartingWith(const char* path, std::initializer_list<const char*> prefixes) const;
    // Off: calls are only counted (benchmarks).
    void SetRecording(bool recording) { m_Recording = recording; }
    uint64_t GetCallCount() const { return m_CallCount; }

    // Objects alive (not yet released to zero), by kind prefix ("vb", "tex", …).
    int CountLiveObjects(const std::string& kind) const;

    // ---- For the recording objects ----
    bool IsRecording() const { return m_Recording; }
    void Record(std::string line);
    // Counts the call and answers its scripted result.
    Result Take(const char* operation);
    std::string NameNew(const char* kind);
    void ObjectCreated(const std::string& name, const void* object);
    void ObjectDestroyed(const void* object);
    // "null" for no object, "?" for one the recorder never named.
    std::string NameOf(const void* object) const;

protected:
    CallRecorder() = default;
    ~CallRecorder() = default;

    // The live object of that name, or null.
    const void* FindObject(const std::string& name) const;

private:
    std::vector<std::string> m_Calls;
    std::map<std::string, std::deque<Result>> m_ScriptedResults;
    std::map<std::string, Result> m_PersistentResults;
    std::map<const void*, std::string> m_Names;
    std::map<std::string, int> m_Counters;
    bool m_Recording = true;
    uint64_t m_CallCount = 0;
};
} // namespace Direct3DRecording
