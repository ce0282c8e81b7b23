#pragma once

// The two words every transfer sees: the options the caller hands to a transfer function when it
// creates it, and the meta flags a class gives with each field (stored in the field's type-tree
// node).

#include <cstdint>

enum TransferOptions : uint32_t
{
    kNoTransferOptions = 0,
    // References are read and written as (m_FileID, m_PathID) through the persistent reference
    // mapper; without it, as the instance ID. Reference remapping also clears references to
    // objects that belong to no serialized file when it is set.
    kReferencesInFileForm = 0x1,
    // Reference remapping clears references flagged kClearReferenceWhenAskedMask.
    kRemapClearsFlaggedReferences = 0x4,
    // Type-tree building: nodes flagged kNoIndexMask get index -1 and consume no index.
    kSkipIndexOfUnindexedNodes = 0x20,
    // Present on every object read from a serialized file.
    kReadFromSerializedFile = 0x100,
    // The data is big-endian. A write still writes little-endian, which its type tree then swaps
    // (test files): bytes whose units the tree cannot see go out reversed already.
    kSwapEndianess = 0x200,
    // The class's current type tree is being built for comparison with a stored one.
    kBuildTypeTreeForComparison = 0x2000,
    // The object is read on the loading thread.
    kReadOnLoadingThread = 0x800000,
    // The file holds built-in resources.
    kBuiltinResourcesFile = 0x1000000,
};

enum TransferMetaFlags : uint32_t
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 0x1,
    // Reference remapping leaves the reference as it is.
    kKeepReferenceWhenRemappingMask = 0x2,
    // Reference remapping clears the reference when its options contain kRemapClearsFlaggedReferences.
    kClearReferenceWhenAskedMask = 0x4,
    // Dependency collection follows the reference.
    kCollectReferenceMask = 0x40,
    // Reference remapping clears the reference when the remap table does not hold its target.
    kClearUnmappedReferenceMask = 0x80,
    // A plain value of the editor's simple inspector; the player only carries it in the type tree,
    // which must match the stored one.
    kSimpleEditorMask = 0x800,
    // With kSkipIndexOfUnindexedNodes the node gets no index.
    kNoIndexMask = 0x1000,
    // The stream is padded to a multiple of 4 bytes after this field. Set by the type-tree builder
    // when a routine calls AlignStream; classes ask for alignment with AlignStream, not with this flag.
    kAlignAfterMask = 0x4000,
    // Some descendant carries kAlignAfterMask; set by the type-tree builder only.
    kAnyChildAlignsMask = 0x8000,
};
