#pragma once

// Tags and layers. Game objects carry a 16-bit tag number and a layer 0-31; the process-wide
// tables here map tag numbers to names and back and hold the names of the 32 layers. The
// built-in tags (numbers below 20000) and layers 0-7 are registered at engine start; the game's
// own tags (numbered from 20000 in the order stored) and the names of layers 8-31 come from the
// TagManager global manager in the main data file. Loading it rebuilds the tables from scratch:
// the built-in entries first, then the game's.
//
// Serialized form of the TagManager (after the manager part, which adds nothing): "tags", the
// game's tag names (CollectUserTagsForWriting), then 32 "string" fields of layer names
// (GetLayerFieldName). Every read ends with ApplyReadTagsAndLayers.
//
// Main thread only. Names compare exactly (case-sensitive, byte-wise).

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

const int kLayerCount = 32;
// Layers below this are the engine's; their names are fixed.
const int kFirstUserLayer = 8;
// The game's own tags are numbered from here; the stored list holds the tags numbered up to
// kLastUserTag inclusive.
const uint32_t kFirstUserTag = 20000;
const uint32_t kLastUserTag = 30000;

class TagManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(TagManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    TagManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}

    // The "tags" list as it is written: the names of the tags numbered kFirstUserTag to
    // kLastUserTag in ascending number order, always ending with an empty name.
    static std::vector<std::string> CollectUserTagsForWriting();

    // The 32 current layer names, the starting values of the layer fields when reading.
    static std::vector<std::string> CollectLayerNames();

    // What reading does once the fields are read: RegisterDefaultTagsAndLayers, then tag j of
    // `tags` as number kFirstUserTag + j (the trailing empty name included), then the names of
    // layers 8-31 from `layerNames` (entries past its end count as empty). The stored names of
    // layers 0-7 are ignored: the built-in names always win.
    static void ApplyReadTagsAndLayers(const std::vector<std::string>& tags, const std::vector<std::string>& layerNames);

    // The serialized name of layer field i: "Builtin Layer %d" below 8, "User Layer %d" from 8.
    static std::string GetLayerFieldName(int layer);
};

// Inserts name -> number and number -> name, never overwriting an existing entry; each clash is
// logged (a clash of the empty name is not).
void RegisterTag(const std::string& name, uint32_t number);
// Inserts name -> layer and names the layer when it is still unnamed, never overwriting; clashes
// are logged. A layer outside 0-31 is refused with an error.
void RegisterLayer(int layer, const std::string& name);
// Empties the tables, then registers the built-in tags and layers.
void RegisterDefaultTagsAndLayers();

// The empty text for an unregistered number.
std::string TagIndexToName(uint32_t number);
// -1 for an unregistered name.
int TagNameToIndex(const std::string& name);
// -1 for an unregistered name.
int LayerNameToIndex(const std::string& name);
// The empty text for an unnamed layer or an index outside 0-31.
std::string LayerIndexToName(int layer);
