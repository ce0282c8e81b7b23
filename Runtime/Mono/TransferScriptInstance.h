#pragma once

// The walker over a managed object's serialized fields, once per transfer visitor. Each takes the
// level's context (ScriptFieldContext.h) and visits, ancestors first, every selected field:
//   type-tree builder     one node per field (names, type names, sizes, meta flags, alignment)
//   binary writer         the values, without names, in walk order
//   binary readers        the same bytes back into the instance (native and byte-swapped order)
//   converting reader     every field looked up by name in the stored tree
//   reference remapper    the instance IDs of reference fields and arrays of references
// Every visitor creates the objects the walk needs: null nested-object fields, null lists and null
// elements of arrays of nested objects (where it walks them) receive new objects.
//
// The script behaviour's transfer enters with {script instance, script class, serializePrivate of
// that class, the MonoManager's CommonManagedClasses, depth 0}.

#include <cstddef>

#include "Runtime/Mono/ScriptFieldContext.h"
#include "Runtime/Serialize/TransferFunctions/SerializedElementSize.h"

class TypeTreeBuildTransfer;
class BinaryWriteTransfer;
class BinaryReadTransfer;
class SwappedBinaryReadTransfer;
class SafeBinaryRead;
class RemapReferencesTransfer;

void TransferScriptInstance(ScriptFieldContext& context, TypeTreeBuildTransfer& transfer);
void TransferScriptInstance(ScriptFieldContext& context, BinaryWriteTransfer& transfer);
void TransferScriptInstance(ScriptFieldContext& context, BinaryReadTransfer& transfer);
void TransferScriptInstance(ScriptFieldContext& context, SwappedBinaryReadTransfer& transfer);
void TransferScriptInstance(ScriptFieldContext& context, SafeBinaryRead& transfer);
void TransferScriptInstance(ScriptFieldContext& context, RemapReferencesTransfer& transfer);

// The fewest bytes one element of an array of nested objects occupies in a stream, from the tree
// the type-tree builder gives its class: 0 for a class that stores nothing.
size_t GetScriptElementClassMinimumSize(const ScriptArrayContext& arrayContext);
// That tree with its minimum size: what the converting reader weighs a stored element against.
SerializedElementLayout GetScriptElementClassLayout(const ScriptArrayContext& arrayContext);
// The memory one such element takes: its slot in the array and the object itself.
size_t GetScriptElementClassMemorySize(const ScriptArrayContext& arrayContext);
