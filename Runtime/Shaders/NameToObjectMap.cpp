#include "Runtime/Shaders/NameToObjectMap.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Hide in hierarchy, don't save, not editable: the run-time copies of built-in shaders that
// effect materials make. A lookup prefers any other shader of the name.
const int kInternalShaderHideFlags = 13;
} // namespace

// Writing stores the object-to-name map only; every reader rebuilds the name index from it, so
// a name stored twice is found twice. The reference walk reports each key and changes nothing.
template<class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    RebuildNameIndex();
}

template void NameToObjectMap::Transfer(RemapReferencesTransfer& transfer);
template void NameToObjectMap::Transfer(BinaryReadTransfer& transfer);
template void NameToObjectMap::Transfer(SwappedBinaryReadTransfer& transfer);
template void NameToObjectMap::Transfer(BinaryWriteTransfer& transfer);
template void NameToObjectMap::Transfer(SafeBinaryRead& transfer);
template void NameToObjectMap::Transfer(TypeTreeBuildTransfer& transfer);

void NameToObjectMap::RebuildNameIndex()
{
    m_NameToObject.clear();
    for (const auto& entry : m_ObjectToName)
        m_NameToObject.insert(std::make_pair(entry.second, entry.first));
}

Shader* NameToObjectMap::Find(const std::string& name) const
{
    Shader* first = nullptr;
    Shader* lastVisible = nullptr;
    const auto range = m_NameToObject.equal_range(name);
    for (auto entry = range.first; entry != range.second; ++entry)
    {
        Shader* shader = entry->second.ResolveChecked();
        if (shader == nullptr)
            continue;
        if (first == nullptr)
            first = shader;
        if (shader->GetHideFlags() != kInternalShaderHideFlags)
            lastVisible = shader;
    }
    return lastVisible != nullptr ? lastVisible : first;
}

void NameToObjectMap::Add(Shader* shader, const std::string& name)
{
    const PPtr<Shader> reference(shader);
    if (m_ObjectToName.insert(std::make_pair(reference, name)).second)
        m_NameToObject.insert(std::make_pair(name, reference));
}

void NameToObjectMap::Remove(int32_t instanceID)
{
    for (auto entry = m_NameToObject.begin(); entry != m_NameToObject.end();)
    {
        if (entry->second.GetInstanceID() == instanceID)
            entry = m_NameToObject.erase(entry);
        else
            ++entry;
    }
    m_ObjectToName.erase(PPtr<Shader>(instanceID));
}
