#pragma once

// UTF-8 (the engine's text) to and from wide text: UTF-16 in 16-bit units, zero-terminated, with
// "\" separators in paths, the form the game's original platform takes at its system boundary.
// Files here are opened by their UTF-8 paths; these conversions remain for the code that speaks
// wide text, and they set the length limit every file path keeps (kWidePathBufferSize).
//
// Ill-formed UTF-8 fails a conversion (empty result); unpaired surrogates in wide text become
// U+FFFD. Any thread.

#include <cstdint>
#include <string>
#include <vector>

// Wide characters in every path buffer, terminator included: a path whose wide form needs more
// does not convert, and every file operation on it fails.
const int kWidePathBufferSize = 1040;

// Converts into wide[0..capacity). Returns the characters written, terminator included; on
// failure (ill-formed input, or it does not fit) wide holds the empty string and 0 is returned.
// A null utf8 converts as the empty string.
int Utf8ToWide(const char* utf8, uint16_t* wide, int capacity);
// The same, then every "/" becomes "\".
int Utf8ToWidePath(const char* utf8, uint16_t* wide, int capacity);
// Exactly the units needed, terminator included (so size() is the count); empty on failure.
std::vector<uint16_t> WideStringFromUtf8(const char* utf8);

// Converts wide text (up to its terminator) within kWidePathBufferSize bytes, terminator included,
// then every "\" becomes "/". A result that does not fit leaves utf8 empty and answers false.
bool WidePathToUtf8(const uint16_t* wide, std::string& utf8);
// The same for owned wide text, which ends at its first zero unit or at its end.
bool WideStringPathToUtf8(const std::vector<uint16_t>& wide, std::string& utf8);

// Whether the path converts into a path buffer: the test every file operation makes first.
bool FitsWidePathBuffer(const std::string& path);
