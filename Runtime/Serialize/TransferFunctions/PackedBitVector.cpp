/*
 * Packs integers, floats and quaternions into bit streams with no padding between items, and
 * unpacks them again. The pack methods choose a bit size, size m_Data with zeros and append codes
 * through BitWriter; the unpack methods check IsConsistent and then take the codes back in the
 * same order through BitReader. Floats are stored as steps between a start value and start plus
 * range, quaternions as three components plus the index and sign of the fourth. The bit classes
 * check no bounds, so the size computation and the consistency check are what keep them inside the
 * array.
 */
#include "Runtime/Serialize/TransferFunctions/PackedBitVector.h"

#include <cmath>
#include <limits>

namespace
{
// 2^bits - 1 in 64-bit arithmetic, so 32 bits give 4294967295 and 0 bits give 0.
uint64_t LargestCode(uint32_t bitSize)
{
    return (uint64_t(1) << bitSize) - 1;
}

// Appends items of a fixed bit size to a zeroed byte array.
class BitWriter
{
public:
    explicit BitWriter(uint8_t* bytes) : m_Bytes(bytes) {}

    // Low bits go first, and an item may span bytes. After a 3-bit 5, a 10-bit 683 puts its low 5
    // bits (11) above it, making byte 0 equal 5 + 88 = 93, and its high 5 bits (21) into byte 1.
    void Write(uint32_t value, uint32_t bitSize)
    {
        uint32_t written = 0;
        while (written < bitSize)
        {
            const uint32_t room = 8 - m_BitIndex;
            const uint32_t take = bitSize - written < room ? bitSize - written : room;
            const uint32_t bits = static_cast<uint32_t>((uint64_t(value) >> written) & LargestCode(take));
            m_Bytes[m_ByteIndex] |= static_cast<uint8_t>(bits << m_BitIndex);
            written += take;
            m_BitIndex += take;
            if (m_BitIndex == 8)
            {
                m_BitIndex = 0;
                ++m_ByteIndex;
            }
        }
    }

private:
    uint8_t* m_Bytes;
    size_t m_ByteIndex = 0;
    uint32_t m_BitIndex = 0;
};

// Mirrors BitWriter's bit order and can start at any bit: bit 30 is bit 6 of byte 3. Reading 0
// bits gives 0 without touching the array.
class BitReader
{
public:
    BitReader(const uint8_t* bytes, uint64_t startBit)
        : m_Bytes(bytes), m_ByteIndex(static_cast<size_t>(startBit / 8)), m_BitIndex(static_cast<uint32_t>(startBit % 8))
    {
    }

    uint32_t Read(uint32_t bitSize)
    {
        uint64_t value = 0;
        uint32_t read = 0;
        while (read < bitSize)
        {
            const uint32_t room = 8 - m_BitIndex;
            const uint32_t take = bitSize - read < room ? bitSize - read : room;
            value |= uint64_t((m_Bytes[m_ByteIndex] >> m_BitIndex) & LargestCode(take)) << read;
            read += take;
            m_BitIndex += take;
            if (m_BitIndex == 8)
            {
                m_BitIndex = 0;
                ++m_ByteIndex;
            }
        }
        return static_cast<uint32_t>(value & LargestCode(bitSize));
    }

private:
    const uint8_t* m_Bytes;
    size_t m_ByteIndex;
    uint32_t m_BitIndex;
};

// The number of bits needed to hold value: 0 gives 0, 255 gives 8 and 256 gives 9.
uint32_t BitLength(uint32_t value)
{
    uint32_t bits = 0;
    while (bits < 32 && (uint64_t(value) >> bits) != 0)
        ++bits;
    return bits;
}

// The largest value sets the width for all items: 3, 9 and 4 need 4 bits each, 12 bits in total,
// so 2 bytes. When all values are 0 the width is 0 and only the item count is kept. A negative
// count packs as empty.
template<class T>
void PackIntsImpl(PackedIntVector& vector, const T* values, int count)
{
    const size_t itemCount = count > 0 ? static_cast<size_t>(count) : 0;
    uint32_t largest = 0;
    for (size_t i = 0; i < itemCount; ++i)
        largest = values[i] > largest ? values[i] : largest;
    vector.m_NumItems = static_cast<uint32_t>(itemCount);
    vector.m_BitSize = static_cast<uint8_t>(BitLength(largest));
    vector.m_Data.assign(static_cast<size_t>(PackedBitVectorByteCount(itemCount, vector.m_BitSize)), 0);
    BitWriter writer(vector.m_Data.data());
    for (size_t i = 0; i < itemCount; ++i)
        writer.Write(values[i], vector.m_BitSize);
}

template<class T>
void UnpackIntsImpl(const PackedIntVector& vector, T* out)
{
    // An inconsistent vector leaves the output untouched. Otherwise out must have room for
    // m_NumItems items.
    if (!vector.IsConsistent())
        return;
    BitReader reader(vector.m_Data.data(), 0);
    for (uint32_t i = 0; i < vector.m_NumItems; ++i)
        out[i] = static_cast<T>(reader.Read(vector.m_BitSize));
}

// A code of bitSize bits for t in [0, 1]. The product keeps single precision, where 2^b - 1 rounds
// up to 2^b for b above 24: such a code is stored as the largest code instead of wrapping to 0,
// and a t that is not a number (every value equal, or a NaN value) gives 0.
uint32_t QuantiseUnit(float t, uint32_t bitSize)
{
    if (std::isnan(t))
        return 0;
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    const uint64_t largestCode = LargestCode(bitSize);
    const float product = t * static_cast<float>(largestCode);
    // At 32 bits and t = 1 the product is 4294967296, one past the largest code, and converting
    // that to 32 bits would be undefined.
    if (static_cast<double>(product) >= static_cast<double>(largestCode + 1))
        return static_cast<uint32_t>(largestCode);
    // The conversion truncates instead of rounding: t = 0.5 at 8 bits is 127.5 and becomes 127.
    return static_cast<uint32_t>(product);
}

// The bit size PackFloats uses: with adjustment the base size plus ceil(log2(range)), log2 taken
// in single precision as the stored data always has been. A range of 0 (log2 -infinity) or no
// values at all (no log2) cannot give a size below 0; a huge range none above 32.
uint32_t AdjustedBitSize(int bitSize, float range, bool adjust)
{
    float size = static_cast<float>(bitSize);
    if (adjust)
    {
        // A base size of 10 becomes 13 for a range of 5 (log2 about 2.32, rounded up to 3) and 7
        // for a range of 0.1 (about -3.32, rounded up to -3), so the step size stays roughly the
        // same whatever the range.
        const float naturalLog = static_cast<float>(std::log(static_cast<double>(range)));
        const float log2 = static_cast<float>(static_cast<double>(naturalLog) / 0.69314718055994530942);
        if (!std::isnan(log2))
            size += std::ceil(log2);
    }
    if (!(size > 0.0f))
        return 0;
    if (size > 32.0f)
        return 32;
    return static_cast<uint32_t>(size);
}

const int kQuatComponentCount = 4;

uint32_t QuatComponentBits(int component, int largest)
{
    // One of the three stored components gets 9 bits so that 3 flag bits + 9 + 10 + 10 make
    // exactly 32. With component 3 as the largest, the short one is component 0.
    return component == (largest + 1) % kQuatComponentCount ? 9u : 10u;
}
} // namespace

uint64_t PackedBitVectorByteCount(uint64_t itemCount, uint32_t bitSize)
{
    // Rounds up to whole bytes: 3 items of 3 bits are 9 bits and take 2 bytes. The 64-bit product
    // cannot wrap for a 32-bit item count and these bit sizes.
    return (itemCount * bitSize + 7) / 8;
}

void PackedIntVector::PackInts(const uint16_t* values, int count)
{
    PackIntsImpl(*this, values, count);
}

void PackedIntVector::PackInts(const uint32_t* values, int count)
{
    PackIntsImpl(*this, values, count);
}

void PackedIntVector::UnpackInts(uint16_t* out) const
{
    UnpackIntsImpl(*this, out);
}

void PackedIntVector::UnpackInts(uint32_t* out) const
{
    UnpackIntsImpl(*this, out);
}

bool PackedIntVector::IsConsistent() const
{
    // The limit of 32 keeps the shifts in LargestCode defined and each item within 32 bits. Extra
    // bytes at the end are accepted.
    return m_BitSize <= 32 && m_Data.size() >= PackedBitVectorByteCount(m_NumItems, m_BitSize);
}

uint32_t PackedIntVector::GetLargestItem() const
{
    // A result of 0 can mean an inconsistent vector, an empty one or one holding only zeros.
    if (!IsConsistent())
        return 0;
    uint32_t largest = 0;
    BitReader reader(m_Data.data(), 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        const uint32_t item = reader.Read(m_BitSize);
        largest = item > largest ? item : largest;
    }
    return largest;
}

// Packing 2, 4 and 6 with 8 bits gives start 2, range 4 and codes 0, 127 and 255. UnpackFloats
// divides by 255 * 0.25 = 63.75 and returns 2, about 3.992 and 6: truncated codes land up to one
// step low.
void PackedFloatVector::PackFloats(const float* values, int count, int bitSize, bool adjustBitSize)
{
    const size_t itemCount = count > 0 ? static_cast<size_t>(count) : 0;
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < itemCount; ++i)
    {
        // Comparisons with NaN are false, so NaN values never become either end.
        if (values[i] < minimum)
            minimum = values[i];
        if (values[i] > maximum)
            maximum = values[i];
    }
    m_Range = maximum - minimum;
    m_Start = minimum;
    const uint32_t size = AdjustedBitSize(bitSize, m_Range, adjustBitSize);
    m_NumItems = static_cast<uint32_t>(itemCount);
    m_BitSize = static_cast<uint8_t>(size);
    m_Data.assign(static_cast<size_t>(PackedBitVectorByteCount(itemCount, size)), 0);

    const float scale = 1.0f / m_Range;
    BitWriter writer(m_Data.data());
    for (size_t i = 0; i < itemCount; ++i)
    {
        // When all values are equal the scale is infinite and t is 0 times infinity, a NaN, which
        // QuantiseUnit turns into code 0.
        const float t = (values[i] - m_Start) * scale;
        writer.Write(QuantiseUnit(t, size), size);
    }
}

int PackedFloatVector::UnpackFloats(float* out, int startItem, int count) const
{
    // A start item equal to the item count is accepted and leaves nothing to read.
    if (!IsConsistent() || startItem < 0 || static_cast<uint32_t>(startItem) > m_NumItems)
        return 0;
    const uint32_t available = m_NumItems - static_cast<uint32_t>(startItem);
    // A negative count asks for every item from startItem on.
    if (count < 0)
        count = static_cast<int>(available > static_cast<uint32_t>(std::numeric_limits<int>::max())
                                     ? std::numeric_limits<int>::max()
                                     : available);
    // Asking for more than is left writes nothing and returns 0, not a partial result.
    if (static_cast<uint32_t>(count) > available)
        return 0;

    // A vector of 0 bits or of range 0 carries no steps: every item is the start value.
    const double largestCode = static_cast<double>(LargestCode(m_BitSize));
    const float scale = 1.0f / m_Range;
    const double divisor = largestCode * static_cast<double>(scale);
    // The negated comparison also catches a NaN divisor. A range so small that its reciprocal
    // overflows gives an infinite divisor and counts as constant too.
    const bool constant = m_BitSize == 0 || !(divisor > 0.0) || std::isinf(divisor);
    // The start bit is computed in 64 bits, since item index times bit size can pass 32.
    BitReader reader(m_Data.data(), uint64_t(static_cast<uint32_t>(startItem)) * m_BitSize);
    for (int i = 0; i < count; ++i)
    {
        const uint32_t code = reader.Read(m_BitSize);
        if (constant)
        {
            out[i] = m_Start;
            continue;
        }
        const double value = static_cast<double>(code) / divisor + static_cast<double>(m_Start);
        // Corrupt ranges can put the value beyond what a float holds; it saturates to infinity.
        if (value > std::numeric_limits<float>::max())
            out[i] = std::numeric_limits<float>::infinity();
        else if (value < -std::numeric_limits<float>::max())
            out[i] = -std::numeric_limits<float>::infinity();
        else
            out[i] = static_cast<float>(value);
    }
    return count;
}

bool PackedFloatVector::IsConsistent() const
{
    return m_BitSize <= 32 && m_Data.size() >= PackedBitVectorByteCount(m_NumItems, m_BitSize);
}

// Each quaternion takes 32 bits: the flags first, then the three components other than the largest
// in ascending order. UnpackQuats must follow the same order and widths.
void PackedQuatVector::PackQuats(const Quaternionf* values, int count)
{
    const size_t itemCount = count > 0 ? static_cast<size_t>(count) : 0;
    m_NumItems = static_cast<uint32_t>(itemCount);
    m_Data.assign(itemCount * 4, 0);
    BitWriter writer(m_Data.data());
    for (size_t i = 0; i < itemCount; ++i)
    {
        const Quaternionf& q = values[i];
        int largest = 0;
        for (int component = 1; component < kQuatComponentCount; ++component)
        {
            // The strict comparison keeps the lowest index on ties, so four equal components
            // select component 0.
            if (std::fabs(q[component]) > std::fabs(q[largest]))
                largest = component;
        }
        // Bits 0 and 1 hold the index and bit 2 the sign: a negative component 2 gives 6.
        const uint32_t flags = static_cast<uint32_t>(largest) + (q[largest] < 0.0f ? 4u : 0u);
        writer.Write(flags, 3);
        for (int component = 0; component < kQuatComponentCount; ++component)
        {
            if (component == largest)
                continue;
            const uint32_t bits = QuatComponentBits(component, largest);
            // Maps -1..1 to 0..1; components outside that are clamped by QuantiseUnit. A component
            // of 0 becomes code 511 at 10 bits and reads back as about -0.001.
            const float t = (q[component] + 1.0f) * 0.5f;
            writer.Write(QuantiseUnit(t, bits), bits);
        }
    }
}

void PackedQuatVector::UnpackQuats(Quaternionf* out) const
{
    if (!IsConsistent())
        return;
    BitReader reader(m_Data.data(), 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        const uint32_t flags = reader.Read(3);
        const int largest = static_cast<int>(flags & 3);
        Quaternionf q;
        float sumOfSquares = 0.0f;
        for (int component = 0; component < kQuatComponentCount; ++component)
        {
            if (component == largest)
                continue;
            const uint32_t bits = QuatComponentBits(component, largest);
            const uint32_t code = reader.Read(bits);
            const float value =
                static_cast<float>(static_cast<double>(code) / (static_cast<double>(LargestCode(bits)) * 0.5) - 1.0);
            q[component] = value;
            sumOfSquares += value * value;
        }
        // Three components of a quaternion that was not of unit length can pass 1 together.
        const float remainder = 1.0f - sumOfSquares;
        // The omitted component follows from unit length: three components of 0.5 leave 0.25,
        // whose root is 0.5. The sign is lost by squaring, hence the flag bit.
        const float largestValue = remainder > 0.0f ? std::sqrt(remainder) : 0.0f;
        q[largest] = (flags & 4) != 0 ? -largestValue : largestValue;
        out[i] = q;
    }
}

bool PackedQuatVector::IsConsistent() const
{
    // Every quaternion fills exactly 4 bytes, so no bit size enters the check.
    return m_Data.size() >= uint64_t(m_NumItems) * 4;
}
