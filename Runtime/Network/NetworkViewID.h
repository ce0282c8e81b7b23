#pragma once

// The name of a network view on the wire: a scene ID fixed when the scene was made (with the level
// prefix in force when it loaded) or an ID allocated at run time from a batch. All zeros is the
// unassigned ID.

#include <cstdint>
#include <string>

class NetworkBitStream;

// The largest IDs the compact encoding carries.
const uint32_t kMaxSceneViewID = 16383;
const int32_t kMaxSceneViewLevelPrefix = 32767;
const uint32_t kMaxAllocatedViewID = 536870911; // 2^29 - 1

class NetworkViewID
{
public:
    enum Type : uint32_t
    {
        kAllocatedID = 0,
        kSceneID = 1,
    };

    NetworkViewID() = default;
    static NetworkViewID MakeSceneID(uint32_t id, int32_t levelPrefix = 0);
    static NetworkViewID MakeAllocatedID(uint32_t id);
    static NetworkViewID GetUnassigned() { return NetworkViewID(); }

    bool operator==(const NetworkViewID& other) const
    {
        return m_LevelPrefix == other.m_LevelPrefix && m_ID == other.m_ID && m_Type == other.m_Type;
    }
    bool operator!=(const NetworkViewID& other) const { return !(*this == other); }

    // "SceneID: %d Level Prefix: %d" or "AllocatedID: %d"
    std::string ToString() const;

    // Whether the compact encoding can carry this ID.
    bool HasCompactForm() const;
    // 16 or 32 bits. An ID without a compact form logs an error, writes nothing and answers false,
    // so the caller skips the message instead of sending a wrong ID.
    bool Write(NetworkBitStream& stream) const;
    // False when fewer than 16 bits remain, or fewer than 30 after the first two bits of a long
    // form. A 64-bit form (never written) reads no ID bits and leaves the ID at zero.
    bool Read(NetworkBitStream& stream);

    int32_t GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int32_t prefix) { m_LevelPrefix = prefix; }
    uint32_t GetIndex() const { return m_ID; }
    uint32_t GetType() const { return m_Type; }
    bool IsSceneID() const { return m_Type == kSceneID; }

private:
    int32_t m_LevelPrefix = 0;
    uint32_t m_ID = 0;
    uint32_t m_Type = kAllocatedID;
};
