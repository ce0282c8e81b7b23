/*
 * Keeps one shared pointer to the installed recorder and gives the library loader a function that
 * builds a recording library from it. Contents are held as pointers to vectors that the recorded
 * objects own, so an entry must go when its object does, which ObjectDestroyed sees to.
 * GetContents and AreGuardsIntact read those vectors as they are at the time of the call.
 */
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
    // When another recorder was installed since, the loader serves that one and must stay.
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

bool Recorder::GetContents(const std::string& name, std::vector<uint8_t>& outBytes) const
{
    outBytes.clear();
    const auto found = m_Contents.find(FindObject(name));
    if (found == m_Contents.end())
        return false;
    outBytes.assign(found->second.memory->begin(), found->second.memory->begin() + found->second.usedBytes);
    return true;
}

bool Recorder::AreGuardsIntact() const
{
    for (const auto& entry : m_Contents)
    {
        const std::vector<uint8_t>& bytes = *entry.second.memory;
        // For a buffer of 20 bytes this checks bytes 20 to 35. Bytecode has no bytes past
        // usedBytes, so the loop ends at once.
        for (size_t i = entry.second.usedBytes; i < bytes.size(); ++i)
        {
            if (bytes[i] != kGuardByte)
                return false;
        }
    }
    return true;
}

void Recorder::ShowContents(const void* object, const std::vector<uint8_t>* memory, size_t usedBytes)
{
    m_Contents[object] = Contents{memory, usedBytes};
}

void Recorder::ObjectDestroyed(const void* object)
{
    CallRecorder::ObjectDestroyed(object);
    m_Contents.erase(object);
}
} // namespace D3D11Recording
