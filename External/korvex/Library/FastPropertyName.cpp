/*
 * Turns property names into integer IDs through one shared map, and IDs back into text. Init looks
 * in the map first, then in the built-in tables, and only then hands out the next number. GetName
 * decodes built-in IDs through the tables and searches the map for the others.
 * CleanupPropertyNames drops the map, and the next Init builds a new one.
 */
#include "External/korvex/Library/FastPropertyName.h"

#include <cstring>
#include <map>
#include <memory>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace
{
const char kNotInitialisedName[] = "<noninit>";

// Ordered as strcmp orders, owning each text; created on the first interning.
struct PropertyNameRegistry
{
    std::map<std::string, int32_t> ids;
    int32_t nextUserID = 0;
};
PropertyNameRegistry* s_PropertyNameRegistry = nullptr;

// The class sits in the top two bits and the table index below: matrix 3 becomes 0x80000003. The
// answer -1 would need texture index 0x3FFFFFFF, so it can stand for "not built in".
int32_t BuiltinID(const char* name)
{
    int builtinIndex;
    if (FindBuiltinVectorParamIndex(name, &builtinIndex))
        return static_cast<int32_t>(FastPropertyName::kBuiltinVectorClass | static_cast<uint32_t>(builtinIndex));
    if (FindBuiltinMatrixParamIndex(name, &builtinIndex))
        return static_cast<int32_t>(FastPropertyName::kBuiltinMatrixClass | static_cast<uint32_t>(builtinIndex));
    if (FindBuiltinTexEnvParamIndex(name, &builtinIndex))
        return static_cast<int32_t>(FastPropertyName::kBuiltinTexEnvClass | static_cast<uint32_t>(builtinIndex));
    return -1;
}
} // namespace

void FastPropertyName::Init(const char* name)
{
    if (name == nullptr)
        name = "";
    Init(name, std::strlen(name));
}

void FastPropertyName::Init(const char* text, size_t length)
{
    if (s_PropertyNameRegistry == nullptr)
        s_PropertyNameRegistry = new PropertyNameRegistry();
    // The search is bounded by `length`, so the text needs no terminator. Five bytes "ab", NUL,
    // "cd" give the name "ab".
    const void* terminator = text != nullptr ? std::memchr(text, 0, length) : nullptr;
    if (terminator != nullptr)
        length = static_cast<size_t>(static_cast<const char*>(terminator) - text);
    std::string name(text != nullptr ? text : "", text != nullptr ? length : 0);

    auto found = s_PropertyNameRegistry->ids.find(name);
    if (found != s_PropertyNameRegistry->ids.end())
    {
        index = found->second;
        return;
    }
    // A built-in ID goes into the map as well, so later lookups of that text skip the tables. It
    // does not use up a user number.
    int32_t id = BuiltinID(name.c_str());
    if (id == -1)
        id = s_PropertyNameRegistry->nextUserID++;
    s_PropertyNameRegistry->ids.emplace(std::move(name), id);
    index = id;
}

const char* FastPropertyName::GetName() const
{
    if (index == -1)
        return kNotInitialisedName;
    // `index` is a public field and can hold a number past the table's end, so the range is
    // checked before the table is asked.
    if (IsBuiltinVector())
        return BuiltinIndex() < kBuiltinVectorParamCount ? GetBuiltinVectorParamName(BuiltinIndex()) : kNotInitialisedName;
    if (IsBuiltinMatrix())
        return BuiltinIndex() < kBuiltinMatrixPropertyCount ? GetBuiltinMatrixParamName(BuiltinIndex())
                                                           : kNotInitialisedName;
    if (IsBuiltinTexEnv())
        return BuiltinIndex() < kBuiltinTexEnvParamCount ? GetBuiltinTexEnvParamName(BuiltinIndex())
                                                        : kNotInitialisedName;
    if (s_PropertyNameRegistry == nullptr)
        return kNotInitialisedName;
    // Names are turned back into text only for messages and files, never per draw.
    for (const auto& entry : s_PropertyNameRegistry->ids)
    {
        // The map is ordered by text, so finding an ID means a linear search. The returned pointer
        // belongs to the map's key and lasts until CleanupPropertyNames.
        if (entry.second == index)
            return entry.first.c_str();
    }
    return kNotInitialisedName;
}

void CleanupPropertyNames()
{
    delete s_PropertyNameRegistry;
    s_PropertyNameRegistry = nullptr;
}

// The ID is never stored: a file holds the text, and reading interns it.
template<class TransferFunction>
void FastPropertyName::Transfer(TransferFunction& transfer)
{
    std::string name = GetName();
    transfer.Transfer(name, "name");
    if (TransferFunction::IsReading())
        Init(name);
}

// The template's body is visible only here, so each transfer type used elsewhere needs its
// instantiation in this list.
template void FastPropertyName::Transfer(RemapReferencesTransfer& transfer);
template void FastPropertyName::Transfer(BinaryReadTransfer& transfer);
template void FastPropertyName::Transfer(SwappedBinaryReadTransfer& transfer);
template void FastPropertyName::Transfer(BinaryWriteTransfer& transfer);
template void FastPropertyName::Transfer(SafeBinaryRead& transfer);
template void FastPropertyName::Transfer(TypeTreeBuildTransfer& transfer);
