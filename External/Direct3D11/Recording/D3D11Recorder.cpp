#include "External/Direct3D11/Recording/D3D11Recorder.h"

#include "External/Direct3D11/D3D11Library.h"
#include "External/Direct3D11/Recording/RecordingObjects.h"

namespace D3D11Recording
{
namespace
{
Recorder* s_Current = nullptr;

D3D11::Library* LoadRecordingLibrary()
{
    if (s_Current == nullptr || !s_Current->GetScript().libraryPresent)
        return nullptr;
    return CreateRecordingLibrary(*s_Current);
}
} // namespace

Recorder::~Recorder()
{
    Uninstall();
}

void Recorder::Install()
{
    s_Current = this;
    m_Installed = true;
    D3D11::SetLibraryLoader(&LoadRecordingLibrary);
}

void Recorder::Uninstall()
{
    if (!m_Installed)
        return;
    m_Installed = false;
    if (s_Current == this)
    {
        s_Current = nullptr;
        D3D11::SetLibraryLoader(nullptr);
    }
}

Recorder* Recorder::GetCurrent()
{
    return s_Current;
}

void Recorder::ScriptResults(const std::string& operation, const std::vector<D3D11::Result>& results)
{
    std::deque<D3D11::Result>& queue = m_ScriptedResults[operation];
    queue.insert(queue.end(), results.begin(), results.end());
}

void Recorder::ScriptPersistentResult(const std::string& operation, D3D11::Result result)
{
    if (result == D3D11::kOk)
        m_PersistentResults.erase(operation);
    else
        m_PersistentResults[operation] = result;
}

std::vector<std::string> Recorder::GetCallsStartingWith(std::initializer_list<const char*> prefixes) const
{
    std::vector<std::string> result;
    for (const std::string& call : m_Calls)
    {
        for (const char* prefix : prefixes)
        {
            if (call.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
            {
                result.push_back(call);
                break;
            }
        }
    }
    return result;
}

int Recorder::CountCalls(const std::string& prefix) const
{
    int count = 0;
    for (const std::string& call : m_Calls)
    {
        if (call.compare(0, prefix.size(), prefix) == 0)
            ++count;
    }
    return count;
}

int Recorder::CountLiveObjects(const std::string& kind) const
{
    int count = 0;
    for (const auto& entry : m_Names)
    {
        if (entry.second.name.compare(0, kind.size() + 1, kind + "#") == 0)
            ++count;
    }
    return count;
}

bool Recorder::GetContents(const std::string& name, std::vector<uint8_t>& outBytes) const
{
    outBytes.clear();
    for (const auto& entry : m_Names)
    {
        if (entry.second.name == name && entry.second.memory != nullptr)
        {
            outBytes.assign(entry.second.memory->begin(), entry.second.memory->begin() + entry.second.usedBytes);
            return true;
        }
    }
    return false;
}

bool Recorder::AreGuardsIntact() const
{
    for (const auto& entry : m_Names)
    {
        if (entry.second.memory == nullptr)
            continue;
        const std::vector<uint8_t>& bytes = *entry.second.memory;
        for (size_t i = entry.second.usedBytes; i < bytes.size(); ++i)
        {
            if (bytes[i] != kGuardByte)
                return false;
        }
    }
    return true;
}

void Recorder::Record(std::string line)
{
    m_Calls.push_back(std::move(line));
}

D3D11::Result Recorder::Take(const char* operation)
{
    ++m_CallCount;
    if (m_ScriptedResults.empty() && m_PersistentResults.empty())
        return D3D11::kOk;
    auto scripted = m_ScriptedResults.find(operation);
    if (scripted != m_ScriptedResults.end() && !scripted->second.empty())
    {
        const D3D11::Result result = scripted->second.front();
        scripted->second.pop_front();
        if (scripted->second.empty())
            m_ScriptedResults.erase(scripted);
        return result;
    }
    auto persistent = m_PersistentResults.find(operation);
    return persistent != m_PersistentResults.end() ? persistent->second : D3D11::kOk;
}

std::string Recorder::NameNew(const char* kind)
{
    return std::string(kind) + "#" + std::to_string(++m_Counters[kind]);
}

void Recorder::ObjectCreated(const std::string& name, const void* object, const std::vector<uint8_t>* memory,
                             size_t usedBytes)
{
    m_Names[object] = Named{name, memory, usedBytes};
}

void Recorder::ObjectDestroyed(const void* object)
{
    m_Names.erase(object);
}

std::string Recorder::NameOf(const void* object) const
{
    if (object == nullptr)
        return "null";
    auto found = m_Names.find(object);
    return found != m_Names.end() ? found->second.name : "?";
}
} // namespace D3D11Recording
