#pragma once

// Services on top of the transfer functions: memory images of objects (write to bytes, read back,
// copy one object's state into another), the type tree of an object, and walks over an object's
// references (remapping them, or collecting everything an object depends on).

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class Object;
class TypeTree;

// Pairs (source instance ID, replacement instance ID), sorted by the source's ID.
typedef std::vector<std::pair<int32_t, int32_t>> InstanceIDRemapTable;

// Empties bytes and writes the object into it with the options; the vector then holds exactly the
// bytes written. Logs "Error while writing serialized data." when completing the write fails.
void WriteObjectToVector(Object& object, std::vector<uint8_t>& bytes, uint32_t options = 0);

// Reads the object from the whole vector with the options. A vector shorter than the object's data
// reads zeros past its end (reported once as corruption); a read that ends beyond the vector logs
// "Error while reading serialized data.". Reading fewer bytes than the vector holds is accepted.
void ReadObjectFromVector(Object& object, const std::vector<uint8_t>& bytes, uint32_t options = 0);

// Writes the source and reads the bytes into the destination (references in memory form, so the
// copy points at the same objects), then the destination's ResetAfterCopy and AwakeAfterLoad(4).
void CopyObjectState(Object& source, Object& destination);

// Resets the tree and builds the object's type tree with the options.
void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options = 0);

// Rewrites the object's references: references flagged 0x4 are cleared when the options contain
// 0x4; references flagged 0x2 stay; references to sources in the table point to their
// replacements; other references flagged 0x80 are cleared; with option 0x1 references to objects
// of no serialized file are cleared; the rest stay.
void RemapObjectReferences(Object& object, const InstanceIDRemapTable& remapTable, uint32_t options);

// Adds the object and, transitively, every object reached through references flagged 0x40 to the
// set (loading what is not loaded). A reference that cannot be loaded is kept and not followed.
void CollectReferencedObjects(Object& object, std::set<int32_t>& instanceIDs);
