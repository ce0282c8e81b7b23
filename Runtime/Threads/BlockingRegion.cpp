/*
 * Brackets a wait with the installed hooks: the constructor calls enter and keeps its cookie, the
 * destructor passes that cookie to leave.
 */
#include "Runtime/Threads/BlockingRegion.h"

#include <atomic>

namespace
{
// Constant-initialised: a wait before anything is installed is a plain wait.
std::atomic<const BlockingRegionHooks*> s_BlockingRegionHooks{nullptr};
} // namespace

void SetBlockingRegionHooks(const BlockingRegionHooks* hooks)
{
    // Half a pair counts as none, so a region tests just the one pointer.
    s_BlockingRegionHooks.store(hooks != nullptr && hooks->enter != nullptr && hooks->leave != nullptr ? hooks
                                                                                                        : nullptr);
}

bool AreBlockingRegionHooksSet()
{
    return s_BlockingRegionHooks.load() != nullptr;
}

// The pointer is kept, so enter and leave come from the same pair even if the hooks change
// meanwhile.
BlockingRegion::BlockingRegion() : m_Hooks(s_BlockingRegionHooks.load(std::memory_order_acquire)), m_Cookie(nullptr)
{
    if (m_Hooks != nullptr)
        m_Cookie = m_Hooks->enter();
}

BlockingRegion::~BlockingRegion()
{
    if (m_Hooks != nullptr)
        m_Hooks->leave(m_Cookie);
}
