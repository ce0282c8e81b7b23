#pragma once

// A run-time sized bit set stored as 32-bit words: bit i lives in word i / 32 at bit i % 32.
// The class registry's derived-from matrix, the message tables and the input manager use it.
// Bits above the bit count in the last word are always clear.

#include <cstddef>
#include <cstdint>

class DynamicBitset
{
public:
    constexpr DynamicBitset() : m_BitCount(0), m_WordCount(0), m_Words(nullptr) {}
    ~DynamicBitset();
    DynamicBitset(const DynamicBitset& other);
    DynamicBitset& operator=(const DynamicBitset& other);

    // Keeps the first min(old, new) bits and gives every new bit `value`. Resizing to 0 frees
    // the words.
    void Resize(size_t bitCount, bool value = false);
    // Resize(0): frees the words.
    void Clear() { Resize(0); }

    size_t GetBitCount() const { return m_BitCount; }
    size_t GetWordCount() const { return m_WordCount; }
    const uint32_t* GetWords() const { return m_Words; }

    // Indices must be below the bit count.
    bool Test(size_t index) const { return (m_Words[index >> 5] >> (index & 31)) & 1u; }
    void Set(size_t index, bool value = true)
    {
        const uint32_t mask = 1u << (index & 31);
        if (value)
            m_Words[index >> 5] |= mask;
        else
            m_Words[index >> 5] &= ~mask;
    }
    void Reset(size_t index) { Set(index, false); }
    void SetAll(bool value);

private:
    static size_t WordsForBits(size_t bitCount) { return (bitCount + 31) / 32; }
    void ClearUnusedHighBits();

    size_t m_BitCount;
    size_t m_WordCount;
    uint32_t* m_Words;
};
