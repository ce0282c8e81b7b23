#pragma once

// A text of the immediate-mode GUI as UTF-16 code units: a view of a script's string (borrowed) or
// a copy the holder owns. Lone surrogates are kept as they are: they are code units like others.

#include <cstdint>
#include <cstring>

struct UTF16Text
{
    UTF16Text() = default;
    // Borrows the characters; a null or empty string is (none, 0).
    UTF16Text(const uint16_t* chars, int count)
        : text(count > 0 ? chars : nullptr), length(chars != nullptr && count > 0 ? count : 0)
    {
    }
    UTF16Text(const UTF16Text&) = delete;
    UTF16Text& operator=(const UTF16Text&) = delete;
    UTF16Text(UTF16Text&& other) noexcept : text(other.text), length(other.length), owns(other.owns)
    {
        other.text = nullptr;
        other.length = 0;
        other.owns = false;
    }
    ~UTF16Text()
    {
        if (owns)
            delete[] text;
    }

    // A copy that owns its characters.
    UTF16Text MakeOwnedCopy() const
    {
        UTF16Text copy;
        if (length > 0)
        {
            uint16_t* chars = new uint16_t[static_cast<size_t>(length)];
            std::memcpy(chars, text, static_cast<size_t>(length) * sizeof(uint16_t));
            copy.text = chars;
            copy.length = length;
            copy.owns = true;
        }
        return copy;
    }

    bool operator==(const UTF16Text& other) const
    {
        return length == other.length &&
               (length == 0 || std::memcmp(text, other.text, static_cast<size_t>(length) * sizeof(uint16_t)) == 0);
    }

    const uint16_t* text = nullptr;
    int length = 0;
    bool owns = false;
};
