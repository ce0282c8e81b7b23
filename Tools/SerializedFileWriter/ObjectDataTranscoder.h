#pragma once

// The engine writes object data in one form only: little-endian, aligned after the fields that ask
// for it. Files of other forms are made from that data with the class's type tree: every
// primitive byte-swapped for a big-endian file, and the alignment padding dropped for format
// version 3, whose stored trees carry no alignment flags (so its readers never align).

#include <cstdint>
#include <vector>

class TypeTree;

// Rewrites source (little-endian, aligned from its first byte) as the tree describes it into
// out. False, with out partly written, when the data does not follow the tree.
bool TranscodeObjectData(const TypeTree& tree, const std::vector<uint8_t>& source, bool bigEndian,
                         bool keepAlignment, std::vector<uint8_t>& out);
