/*
 * Records which source channel feeds each draw target, along with a target mask, a source mask and
 * a default flag derived from that table. Bind, Unbind and Clear update the derived values with
 * the table, so the getters only read them.
 */
#include "Runtime/GfxDevice/ChannelBindings.h"

#include "Runtime/GfxDevice/VertexChannels.h"

namespace
{
// The channel each target reads by default, -1 for targets without one.
int DefaultSourceForTarget(int target)
{
    // Of the texture units, only 0 to 2 have a default; generic attributes have none, so binding
    // one clears the default flag.
    switch (target)
    {
    case kDrawTargetVertex: return kVertexChannelVertex;
    case kDrawTargetColor: return kVertexChannelColor;
    case kDrawTargetNormal: return kVertexChannelNormal;
    case kDrawTargetTexCoord0: return kVertexChannelTexCoord0;
    case kDrawTargetTexCoord0 + 1: return kVertexChannelTexCoord1;
    case kDrawTargetTexCoord0 + 2: return kVertexChannelTangent;
    default: return -1;
    }
}
} // namespace

ChannelBindings::ChannelBindings()
{
    Clear();
}

bool ChannelBindings::Bind(int sourceChannel, int target)
{
    if (target <= kDrawTargetNone || target >= kDrawTargetCount)
        return false;
    if (sourceChannel < 0 || sourceChannel >= kVertexChannelCount)
        return false;
    m_Sources[target] = static_cast<int8_t>(sourceChannel);
    m_TargetMask |= 1u << target;
    // Can only clear the flag; setting it again takes UpdateIsDefault or Clear.
    m_IsDefault = m_IsDefault && DefaultSourceForTarget(target) == sourceChannel;
    // Rebuilt in full, because the channel just replaced may still feed another target.
    UpdateSourceChannelMask();
    return true;
}

void ChannelBindings::Unbind(int target)
{
    if (target <= kDrawTargetNone || target >= kDrawTargetCount)
        return;
    m_Sources[target] = -1;
    m_TargetMask &= ~(1u << target);
    UpdateSourceChannelMask();
    // Removing the last pair that was not a default one makes the bindings default again.
    UpdateIsDefault();
}

void ChannelBindings::Clear()
{
    for (int8_t& source : m_Sources)
        source = -1;
    m_TargetMask = 0;
    m_SourceChannelMask = 0;
    m_IsDefault = true;
}

void ChannelBindings::Merge(const ChannelBindings& other)
{
    for (int target = kDrawTargetNone + 1; target < kDrawTargetCount; ++target)
    {
        // Going through Bind keeps the masks and flag in step.
        if ((other.m_TargetMask & (1u << target)) != 0)
            Bind(other.m_Sources[target], target);
    }
}

void ChannelBindings::UpdateIsDefault()
{
    m_IsDefault = true;
    for (int target = 0; target < kDrawTargetCount; ++target)
    {
        if ((m_TargetMask & (1u << target)) != 0 && DefaultSourceForTarget(target) != m_Sources[target])
            m_IsDefault = false;
    }
}

int ChannelBindings::GetSourceForTarget(int target) const
{
    // Target 0 passes this test but yields -1, as Bind never fills it.
    if (target < 0 || target >= kDrawTargetCount)
        return -1;
    return m_Sources[target];
}

bool ChannelBindings::operator==(const ChannelBindings& other) const
{
    if (m_TargetMask != other.m_TargetMask)
        return false;
    // Unbound targets hold -1 on both sides, so they compare equal.
    for (int target = 0; target < kDrawTargetCount; ++target)
    {
        if (m_Sources[target] != other.m_Sources[target])
            return false;
    }
    return true;
}

void ChannelBindings::UpdateSourceChannelMask()
{
    m_SourceChannelMask = 0;
    for (int target = 0; target < kDrawTargetCount; ++target)
    {
        if (m_Sources[target] >= 0)
            m_SourceChannelMask |= 1u << m_Sources[target];
    }
}
