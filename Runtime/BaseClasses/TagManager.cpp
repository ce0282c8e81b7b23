/*
 * Keeps the process's tag and layer names in one set of static tables and serialises them for the
 * manager object. The free functions register and look up names there, and the manager's transfer
 * works on those same tables, so a read replaces the names for every caller. A transfer copies the
 * names into local lists, exchanges these with the stream and, when reading, rebuilds the tables
 * with the built-in entries first, since the first registration wins.
 */
#include "Runtime/BaseClasses/TagManager.h"

#include <map>
#include <type_traits>

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TagManager)

namespace
{
// Each map keeps the first entry for its key on its own, so the two tag maps need not mirror each
// other: a name registered under two numbers resolves to the first, while both numbers resolve to
// the name. The same goes for stringToLayer and layerNames.
struct TagTables
{
    std::map<std::string, uint32_t> stringToTag;
    std::map<uint32_t, std::string> tagToString;
    std::map<std::string, int32_t> stringToLayer;
    std::string layerNames[kLayerCount];
};

// Created empty on first use and kept until exit.
TagTables& GetTagTables()
{
    static TagTables s_Tables;
    return s_Tables;
}

struct BuiltinTag
{
    const char* name;
    uint32_t number;
};

// In registration order; number 4 is not assigned.
const BuiltinTag kBuiltinTags[] = {
    {"Untagged", 0}, {"Respawn", 1}, {"Finish", 2}, {"EditorOnly", 3},
    {"MainCamera", 5}, {"GameController", 7}, {"Player", 6},
};

struct BuiltinLayer
{
    int layer;
    const char* name;
};

// Layers 3, 5, 6 and 7 are built-in but unnamed.
const BuiltinLayer kBuiltinLayers[] = {
    {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"},
};

// Bit 0x10 marks the fixed names of the built-in layers; it has no effect in the player.
const uint32_t kBuiltinLayerMetaFlags = kSimpleEditorMask | 0x10;

// Clashes are plain log messages, told against the tag manager when one exists.
void LogTagMessage(const std::string& message)
{
    const GameManager* manager = GetGameManager(kTagManagerSlot);
    LogMessageFromString(message, 0, __FILE__, __LINE__, kLogModeLog, manager != nullptr ? manager->GetInstanceID() : 0);
}
} // namespace

void RegisterTag(const std::string& name, uint32_t number)
{
    TagTables& tables = GetTagTables();
    // insert leaves an existing entry untouched and reports false. A repeated empty name passes
    // silently, as several numbers may be unnamed, but a repeated number is logged whatever its
    // name.
    if (!tables.stringToTag.insert(std::make_pair(name, number)).second && !name.empty())
        LogTagMessage("Default GameObject Tag: " + name + " already registered");
    if (!tables.tagToString.insert(std::make_pair(number, name)).second)
        LogTagMessage("Default GameObject Tag for name: " + name + " already registered");
}

void RegisterLayer(int layer, const std::string& name)
{
    if (layer < 0 || layer >= kLayerCount)
    {
        ErrorString(FormatString("Can't register the layer name %s for layer %d: layers are 0 to 31", name.c_str(),
                                 layer));
        return;
    }
    TagTables& tables = GetTagTables();
    if (!tables.stringToLayer.insert(std::make_pair(name, layer)).second && !name.empty())
        LogTagMessage("Default GameObject BitMask: " + name + " already registered");
    // An empty slot counts as unnamed and can still be filled; a named one keeps its name, and
    // even an empty name offered to it is logged.
    std::string& layerName = tables.layerNames[layer];
    if (layerName.empty())
        layerName = name;
    else
        LogTagMessage("Default GameObject BitMask for name: " + name + " already registered");
}

void RegisterDefaultTagsAndLayers()
{
    TagTables& tables = GetTagTables();
    // Registration does not overwrite, so entries left from before would beat the built-in ones
    // and be logged as clashes.
    tables.stringToTag.clear();
    tables.tagToString.clear();
    tables.stringToLayer.clear();
    for (std::string& name : tables.layerNames)
        name.clear();

    for (const BuiltinTag& tag : kBuiltinTags)
        RegisterTag(tag.name, tag.number);
    for (const BuiltinLayer& layer : kBuiltinLayers)
        RegisterLayer(layer.layer, layer.name);
}

std::string TagIndexToName(uint32_t number)
{
    const TagTables& tables = GetTagTables();
    std::map<uint32_t, std::string>::const_iterator found = tables.tagToString.find(number);
    return found != tables.tagToString.end() ? found->second : std::string();
}

int TagNameToIndex(const std::string& name)
{
    const TagTables& tables = GetTagTables();
    std::map<std::string, uint32_t>::const_iterator found = tables.stringToTag.find(name);
    return found != tables.stringToTag.end() ? static_cast<int>(found->second) : -1;
}

int LayerNameToIndex(const std::string& name)
{
    const TagTables& tables = GetTagTables();
    std::map<std::string, int32_t>::const_iterator found = tables.stringToLayer.find(name);
    return found != tables.stringToLayer.end() ? found->second : -1;
}

std::string LayerIndexToName(int layer)
{
    if (layer < 0 || layer >= kLayerCount)
        return std::string();
    return GetTagTables().layerNames[layer];
}

// Numbers are not stored: a tag's position in the list implies its number, which holds while user
// tags run without gaps from kFirstUserTag, as reading assigns them. A trailing empty name is not
// doubled, so a stored {"Enemy", ""} registers two numbers and is written back as the same two
// entries instead of growing each time.
std::vector<std::string> TagManager::CollectUserTagsForWriting()
{
    const TagTables& tables = GetTagTables();
    std::vector<std::string> tags;
    std::map<uint32_t, std::string>::const_iterator end = tables.tagToString.upper_bound(kLastUserTag);
    for (std::map<uint32_t, std::string>::const_iterator i = tables.tagToString.lower_bound(kFirstUserTag); i != end; ++i)
        tags.push_back(i->second);
    // Reading registers every stored name, so the list always ends with an empty one.
    if (tags.empty() || !tags.back().empty())
        tags.push_back(std::string());
    return tags;
}

std::vector<std::string> TagManager::CollectLayerNames()
{
    const TagTables& tables = GetTagTables();
    return std::vector<std::string>(tables.layerNames, tables.layerNames + kLayerCount);
}

// Built-in names win over stored ones. With "Player" as the first stored tag, a clash is logged
// and the name still gives 6, while kFirstUserTag also gives "Player".
void TagManager::ApplyReadTagsAndLayers(const std::vector<std::string>& tags, const std::vector<std::string>& layerNames)
{
    RegisterDefaultTagsAndLayers();
    for (size_t j = 0; j < tags.size(); ++j)
        RegisterTag(tags[j], kFirstUserTag + static_cast<uint32_t>(j));
    // Starting at kFirstUserLayer drops the names read for built-in layers in favour of the fixed
    // ones; a list that is too short leaves the remaining layers unnamed.
    for (int layer = kFirstUserLayer; layer < kLayerCount; ++layer)
    {
        const size_t index = static_cast<size_t>(layer);
        RegisterLayer(layer, index < layerNames.size() ? layerNames[index] : std::string());
    }
}

std::string TagManager::GetLayerFieldName(int layer)
{
    // User layers keep their absolute number instead of restarting at zero, so layer 31 is stored
    // as "User Layer 31".
    return FormatString(layer < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", layer);
}

template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A converting read starts from the current tags, so a stored layout without "tags" keeps
    // them; the binary reads take exactly the stored list.
    std::vector<std::string> tags;
    if (!TransferFunction::IsReading() || std::is_same<TransferFunction, SafeBinaryRead>::value)
        tags = CollectUserTagsForWriting();
    transfer.Transfer(tags, "tags", kSimpleEditorMask);

    // Layer fields the stored layout lacks keep the current names.
    std::vector<std::string> layerNames = CollectLayerNames();
    for (int layer = 0; layer < kLayerCount; ++layer)
    {
        const std::string fieldName = GetLayerFieldName(layer);
        transfer.Transfer(layerNames[static_cast<size_t>(layer)], fieldName.c_str(),
                          layer < kFirstUserLayer ? kBuiltinLayerMetaFlags : kSimpleEditorMask);
    }

    // The tables are rebuilt only after the last field: applying the tags earlier would clear the
    // layer names that missing fields fall back on.
    if (TransferFunction::IsReading())
        ApplyReadTagsAndLayers(tags, layerNames);
}

// The manager holds no references: its reference walk is empty.
void TagManager::TransferRemapReferences(RemapReferencesTransfer& transfer)
{
}

void TagManager::TransferBinaryRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}

void TagManager::TransferSwappedBinaryRead(SwappedBinaryReadTransfer& transfer)
{
    Transfer(transfer);
}

void TagManager::TransferBinaryWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}

void TagManager::TransferSafeBinaryRead(SafeBinaryRead& transfer)
{
    TransferObjectSafeBinaryReadRoot(*this, GetClassName(), transfer);
}

void TagManager::TransferTypeTreeBuild(TypeTreeBuildTransfer& transfer)
{
    TransferObjectTypeTreeRoot(*this, GetClassName(), transfer);
}
