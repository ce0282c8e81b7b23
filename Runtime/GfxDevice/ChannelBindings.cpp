#include "Runtime/GfxDevice/ChannelBindings.h"

#include "Runtime/GfxDevice/VertexChannels.h"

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
}

void ChannelBindings::Clear()
{
    for (int8_t& source : m_Sources)
        source = -1;
    m_TargetMask = 0;
    m_SourceChannelMask = 0;
}

int ChannelBindings::GetSourceForTarget(int target) const
{
    if (target < 0 || target >= kDrawTargetCount)
        return -1;
    return m_Sources[target];
}

bool ChannelBindings::operator==(const ChannelBindings& other) const
{
    if (m_TargetMask != other.m_TargetMask)
        return false;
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
