#pragma once

// Which source vertex channel (VertexChannels.h) feeds each draw target of a pass. The shader
// code builds one per pass; the devices' draw operations attach a target only when it is bound
// here and the buffer holds its source channel.

#include <cstdint>

enum VertexDrawTarget
{
    kDrawTargetNone = 0,
    kDrawTargetVertex = 1,
    kDrawTargetColor = 2,
    kDrawTargetNormal = 3,
    // A texture coordinate without a unit: the devices attach nothing for it.
    kDrawTargetTexCoord = 4,
    kDrawTargetTexCoord0 = 5, // units 0..7: 5..12
    kDrawTargetAttribute0 = 13, // generic vertex attributes 0..15: 13..28
    kDrawTargetCount = 29
};

const int kDrawTargetTexCoordUnits = 8;
const int kDrawTargetAttributes = 16;

struct ChannelBindings
{
    ChannelBindings();

    // Feeds `target` from `sourceChannel`, replacing what fed it. False, with nothing changed,
    // for target 0 (none), a target beyond 28 or a source that is no vertex channel. A pair that
    // is not a default one clears IsDefault.
    bool Bind(int sourceChannel, int target);
    void Unbind(int target);
    void Clear();
    // Binds every target `other` binds to the same source; the other targets keep theirs.
    void Merge(const ChannelBindings& other);

    // Every bound target reads its own channel: Vertex the position, Normal the normal, Color
    // the colour, TexCoord0 and TexCoord1 the two UV sets, TexCoord2 the tangent. The devices
    // can then attach the mesh's channels as they are.
    bool IsDefault() const { return m_IsDefault; }
    // Recomputes IsDefault from the bound targets (after the bindings were copied in whole).
    void UpdateIsDefault();

    // The channel feeding the target, or -1 when it is unbound or no target.
    int GetSourceForTarget(int target) const;
    // Bit n for every bound target n.
    uint32_t GetTargetMask() const { return m_TargetMask; }
    // The channels some target reads: what a pass asks a mesh's buffer for.
    uint32_t GetSourceChannelMask() const { return m_SourceChannelMask; }

    bool operator==(const ChannelBindings& other) const;
    bool operator!=(const ChannelBindings& other) const { return !(*this == other); }

private:
    void UpdateSourceChannelMask();

    int8_t m_Sources[kDrawTargetCount];
    uint32_t m_TargetMask = 0;
    uint32_t m_SourceChannelMask = 0;
    bool m_IsDefault = true;
};
