#pragma once

// The layout of a FuzzPixelOps input, shared by the target and the test that writes its seeds.
// All numbers little-endian:
//   level: format (1, signed), width (2, signed), height (2, signed);
//   rectangle: x (2, signed), y (2, signed), width (2, signed), height (2, signed);
//   wrap mode (1), sample position u and v (4 each, float bits);
//   destination of blits and block decoding: format (1, signed), width (2, signed), height (2,
//   signed);
//   then the level's bytes: all that is left, however short the level's size wants them.

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzpixelops
{
struct Input
{
    int8_t format = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t rectangleWidth = 0;
    int16_t rectangleHeight = 0;
    uint8_t wrapMode = 0;
    float u = 0.0f;
    float v = 0.0f;
    int8_t destinationFormat = 0;
    int16_t destinationWidth = 0;
    int16_t destinationHeight = 0;
    std::vector<uint8_t> level;
};

const size_t kHeaderBytes = 1 + 2 + 2 + 4 * 2 + 1 + 4 + 4 + 1 + 2 + 2;

class Reader
{
public:
    explicit Reader(const uint8_t* data) : m_Data(data) {}
    template<class T>
    T Read()
    {
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<uint64_t>(m_Data[m_Offset + i]) << (8 * i);
        m_Offset += sizeof(T);
        T result;
        std::memcpy(&result, &value, sizeof(T)); // little-endian host
        return result;
    }
    size_t Offset() const { return m_Offset; }

private:
    const uint8_t* m_Data;
    size_t m_Offset = 0;
};

// False when the input is shorter than its header.
inline bool ParseInput(const uint8_t* data, size_t size, Input& input)
{
    if (size < kHeaderBytes)
        return false;
    Reader reader(data);
    input.format = reader.Read<int8_t>();
    input.width = reader.Read<int16_t>();
    input.height = reader.Read<int16_t>();
    input.x = reader.Read<int16_t>();
    input.y = reader.Read<int16_t>();
    input.rectangleWidth = reader.Read<int16_t>();
    input.rectangleHeight = reader.Read<int16_t>();
    input.wrapMode = reader.Read<uint8_t>();
    input.u = reader.Read<float>();
    input.v = reader.Read<float>();
    input.destinationFormat = reader.Read<int8_t>();
    input.destinationWidth = reader.Read<int16_t>();
    input.destinationHeight = reader.Read<int16_t>();
    input.level.assign(data + reader.Offset(), data + size);
    return true;
}

template<class T>
void Append(std::vector<uint8_t>& bytes, T value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

inline std::vector<uint8_t> WriteInput(const Input& input)
{
    std::vector<uint8_t> bytes;
    Append(bytes, input.format);
    Append(bytes, input.width);
    Append(bytes, input.height);
    Append(bytes, input.x);
    Append(bytes, input.y);
    Append(bytes, input.rectangleWidth);
    Append(bytes, input.rectangleHeight);
    Append(bytes, input.wrapMode);
    Append(bytes, input.u);
    Append(bytes, input.v);
    Append(bytes, input.destinationFormat);
    Append(bytes, input.destinationWidth);
    Append(bytes, input.destinationHeight);
    bytes.insert(bytes.end(), input.level.begin(), input.level.end());
    return bytes;
}
} // namespace fuzzpixelops
