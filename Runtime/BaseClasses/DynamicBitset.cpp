/*
 * Manages the word array behind the bit set: copying, resizing and filling. Each object owns its
 * array alone, so copies are deep. Resize and SetAll work on whole words and then call
 * ClearUnusedHighBits to restore the zero bits above the bit count.
 */
#include "Runtime/BaseClasses/DynamicBitset.h"

#include <cstring>

DynamicBitset::~DynamicBitset()
{
    delete[] m_Words;
}

DynamicBitset::DynamicBitset(const DynamicBitset& other) : DynamicBitset()
{
    *this = other;
}

DynamicBitset& DynamicBitset::operator=(const DynamicBitset& other)
{
    if (this == &other)
        return *this;
    // Allocated before the old array is freed, so a failed allocation leaves this set unchanged.
    uint32_t* words = other.m_WordCount != 0 ? new uint32_t[other.m_WordCount] : nullptr;
    if (words != nullptr)
        std::memcpy(words, other.m_Words, other.m_WordCount * sizeof(uint32_t));
    delete[] m_Words;
    m_Words = words;
    m_WordCount = other.m_WordCount;
    m_BitCount = other.m_BitCount;
    return *this;
}

void DynamicBitset::Resize(size_t bitCount, bool value)
{
    const size_t oldBitCount = m_BitCount;
    const size_t wordCount = WordsForBits(bitCount);
    if (wordCount != m_WordCount)
    {
        uint32_t* words = wordCount != 0 ? new uint32_t[wordCount] : nullptr;
        const size_t keptWords = wordCount < m_WordCount ? wordCount : m_WordCount;
        if (keptWords != 0)
            std::memcpy(words, m_Words, keptWords * sizeof(uint32_t));
        const uint32_t fill = value ? 0xFFFFFFFFu : 0u;
        for (size_t i = keptWords; i < wordCount; ++i)
            words[i] = fill;
        delete[] m_Words;
        m_Words = words;
        m_WordCount = wordCount;
    }
    m_BitCount = bitCount;

    // New bits inside a word that was kept: the words beyond were filled above.
    if (bitCount > oldBitCount)
    {
        // Growing from 40 to 70 bits keeps two words and adds a third: end is 64, so this loop
        // sets bits 40 to 63.
        const size_t end = (oldBitCount + 31) & ~static_cast<size_t>(31);
        for (size_t i = oldBitCount; i < bitCount && i < end; ++i)
            Set(i, value);
    }
    ClearUnusedHighBits();
}

void DynamicBitset::SetAll(bool value)
{
    const uint32_t fill = value ? 0xFFFFFFFFu : 0u;
    for (size_t i = 0; i < m_WordCount; ++i)
        m_Words[i] = fill;
    ClearUnusedHighBits();
}

void DynamicBitset::ClearUnusedHighBits()
{
    // With 70 bits, 6 are used in the last word and the mask is 0x3F. Zero means the last word is
    // full.
    const size_t usedInLastWord = m_BitCount & 31;
    if (m_WordCount != 0 && usedInLastWord != 0)
        m_Words[m_WordCount - 1] &= (1u << usedInLastWord) - 1u;
}
