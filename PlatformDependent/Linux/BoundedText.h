#pragma once

// Copies of text into places with a fixed size: buffers of bytes, and fields the player once kept
// in UTF-16 with a fixed number of characters (window titles, tips, paths). Text that does not fit
// is cut at the end, never in the middle of a UTF-8 sequence, so what remains is still valid text.

#include <cstddef>
#include <string>

// Copies at most maxBytes bytes of source into destination, then a terminating zero; the cut
// falls before a sequence that would not fit whole. destination must hold maxBytes + 1 bytes.
// Returns the number of bytes copied (without the terminator).
size_t CopyTextBounded(char* destination, size_t maxBytes, const char* source);

// The number of UTF-16 units the text takes: one per sequence, two for a sequence beyond U+FFFF.
// Bytes that start no sequence count one each, as a lenient converter would turn each into U+FFFD.
size_t CountUTF16Units(const std::string& text);

// The longest prefix of text, cut between sequences, that takes at most maxUnits UTF-16 units.
std::string TruncateToUTF16Units(const std::string& text, size_t maxUnits);
