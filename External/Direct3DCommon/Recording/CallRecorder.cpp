/*
 * Keeps the text log, the scripted answers and the live-object names that recording objects share
 * through their recorder. A call passes through Take, which counts it and picks its result, while
 * Record stores a line without checking IsRecording, so callers test that first. Names come from
 * NameNew and stay in an address-keyed map from ObjectCreated until ObjectDestroyed; NameOf,
 * FindObject and CountLiveObjects read that map.
 */
#include "External/Direct3DCommon/Recording/CallRecorder.h"

#include <cstdarg>
#include <cstdio>

namespace Direct3DRecording
{
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return buffer;
}

void CallRecorder::ScriptResults(const std::string& operation, const std::vector<Result>& results)
{
    std::deque<Result>& queue = m_ScriptedResults[operation];
    // Appends, so scripting an operation twice queues the second list behind the first.
    queue.insert(queue.end(), results.begin(), results.end());
}

void CallRecorder::ScriptPersistentResult(const std::string& operation, Result result)
{
    // Erasing instead of storing kOk lets the map become empty again, which Take's early return
    // relies on.
    if (result == kOk)
        m_PersistentResults.erase(operation);
    else
        m_PersistentResults[operation] = result;
}

std::vector<std::string> CallRecorder::GetCallsStartingWith(std::initializer_list<const char*> prefixes) const
{
    std::vector<std::string> result;
    for (const std::string& call : m_Calls)
    {
        for (const char* prefix : prefixes)
        {
            if (call.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
            {
                result.push_back(call);
                // A line matching two prefixes is still listed once.
                break;
            }
        }
    }
    return result;
}

int CallRecorder::CountCalls(const std::string& prefix) const
{
    int count = 0;
    for (const std::string& call : m_Calls)
    {
        if (call.compare(0, prefix.size(), prefix) == 0)
            ++count;
    }
    return count;
}

bool CallRecorder::WriteCallsStartingWith(const char* path, std::initializer_list<const char*> prefixes) const
{
    FILE* file = fopen(path, "w");
    if (file == nullptr)
        return false;
    for (const std::string& call : GetCallsStartingWith(prefixes))
        fprintf(file, "%s\n", call.c_str());
    // Buffered text may only reach the file here, so a failed flush also answers false.
    return fclose(file) == 0;
}

int CallRecorder::CountLiveObjects(const std::string& kind) const
{
    int count = 0;
    for (const auto& entry : m_Names)
    {
        // The "#" ends the kind: "tex" counts "tex#3" but not "texture#1".
        if (entry.second.compare(0, kind.size() + 1, kind + "#") == 0)
            ++count;
    }
    return count;
}

void CallRecorder::Record(std::string line)
{
    m_Calls.push_back(std::move(line));
}

Result CallRecorder::Take(const char* operation)
{
    ++m_CallCount;
    if (m_ScriptedResults.empty() && m_PersistentResults.empty())
        return kOk;
    auto scripted = m_ScriptedResults.find(operation);
    if (scripted != m_ScriptedResults.end() && !scripted->second.empty())
    {
        const Result result = scripted->second.front();
        scripted->second.pop_front();
        // A drained queue is removed; later calls then fall back to the persistent result, or to
        // kOk.
        if (scripted->second.empty())
            m_ScriptedResults.erase(scripted);
        return result;
    }
    auto persistent = m_PersistentResults.find(operation);
    return persistent != m_PersistentResults.end() ? persistent->second : kOk;
}

std::string CallRecorder::NameNew(const char* kind)
{
    // A new kind's counter starts at 0, so its first name ends in "#1". Counters never go down, so
    // a released object's name is not reused.
    return std::string(kind) + "#" + std::to_string(++m_Counters[kind]);
}

void CallRecorder::ObjectCreated(const std::string& name, const void* object)
{
    m_Names[object] = name;
}

void CallRecorder::ObjectDestroyed(const void* object)
{
    m_Names.erase(object);
}

std::string CallRecorder::NameOf(const void* object) const
{
    if (object == nullptr)
        return "null";
    auto found = m_Names.find(object);
    return found != m_Names.end() ? found->second : "?";
}

const void* CallRecorder::FindObject(const std::string& name) const
{
    for (const auto& entry : m_Names)
    {
        if (entry.second == name)
            return entry.first;
    }
    return nullptr;
}
} // namespace Direct3DRecording
