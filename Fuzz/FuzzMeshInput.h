#pragma once

// The inputs of FuzzMeshTransfer and FuzzPackedBitVector, shared with the test that writes their
// seed corpora.
//
// FuzzMeshTransfer:
//   byte 0: the reader, byte % 3: 0 native, 1 byte-swapped, 2 converting
//   byte 1: for the converting reader, the stored class version 1 + (low 4 bits % 5) of the
//           mesh's tree; bit 4 marks the data big-endian; for every reader, bit 5 loads the mesh
//           for a device that draws no 32-bit indices
//   then the object data of a mesh.
//
// FuzzPackedBitVector:
//   byte 0: bit 0 a compressed rotation curve (else a compressed mesh), bit 1 32-bit indices, bit 2
//           big-endian data
//   bytes 1-2: the first item and the item count of an extra partial float unpack
//   then the record's data.

#include <cstdint>

namespace fuzzmeshinput
{
const int kNativeReader = 0;
const int kSwappedReader = 1;
const int kConvertingReader = 2;
const uint8_t kConvertingBigEndian = 0x10;
const uint8_t kNo32BitIndexDevice = 0x20;

const uint8_t kPackedCurve = 0x1;
const uint8_t kPacked32BitIndices = 0x2;
const uint8_t kPackedBigEndian = 0x4;

const size_t kMeshHeaderSize = 2;
const size_t kPackedHeaderSize = 3;
} // namespace fuzzmeshinput
