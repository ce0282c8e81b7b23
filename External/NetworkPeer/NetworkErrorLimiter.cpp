/*
 * Sorts errors into those logged now and those merely counted, with one entry for each pair of
 * peer and kind. The count held in an entry comes out through Report, either when Admit sees the
 * same error after the window or when TakeReports removes the entry. Both must be given times from
 * the same clock that never runs backwards, because ages are unsigned differences.
 */
#include "External/NetworkPeer/NetworkErrorLimiter.h"

#include <cstdio>

std::string NetworkErrorLimiter::Report(const Entry& entry, uint64_t nowMs)
{
    char head[160];
    const std::string from = entry.kind == nullptr ? std::string("other peers") : entry.peer.ToString();
    std::snprintf(head, sizeof(head), "%llu more errors like this from %s in the last %.1f s: ",
                  (unsigned long long)entry.repeats, from.c_str(), (double)(nowMs - entry.windowStart) / 1000.0);
    // The text is appended outside the fixed buffer, so its length is not limited by it.
    return head + entry.lastText;
}

std::vector<std::string> NetworkErrorLimiter::Admit(const NetworkAddress& peer, const void* kind,
                                                    const std::string& text, uint64_t nowMs)
{
    std::vector<std::string> lines;
    Entry* entry = nullptr;
    // Kinds are compared as pointers, so equal texts at different addresses count as different
    // kinds.
    for (Entry& candidate : m_Entries)
        if (candidate.kind == kind && candidate.peer == peer)
        {
            entry = &candidate;
            break;
        }
    if (entry == nullptr && m_Entries.size() >= kMaxTracked)
    {
        // Full: counted under the overflow entry (no kind) until windows pass and make room.
        for (Entry& candidate : m_Entries)
            if (candidate.kind == nullptr)
                entry = &candidate;
        if (entry == nullptr)
        {
            // Starts with nothing logged, as this error still goes through the window check below
            // and is counted there. This entry can take the list one past kMaxTracked.
            m_Entries.push_back(Entry{NetworkAddress(), nullptr, nowMs, 0, 0, std::string()});
            entry = &m_Entries.back();
        }
    }
    if (entry == nullptr)
    {
        m_Entries.push_back(Entry{peer, kind, nowMs, 1, 0, std::string()});
        lines.push_back(text);
        return lines;
    }
    if (nowMs - entry->windowStart < kWindowMs)
    {
        if (entry->logged < kLoggedPerWindow)
        {
            ++entry->logged;
            lines.push_back(text);
            return lines;
        }
        ++entry->repeats;
        entry->lastText = text;
        return lines;
    }
    // Reported before the reset, since the report needs the old start: 7 repeats, a start of 1000
    // and a time of 2500 give "7 more" in 1.5 s.
    if (entry->repeats > 0)
        lines.push_back(Report(*entry, nowMs));
    entry->windowStart = nowMs;
    entry->logged = 1;
    entry->repeats = 0;
    entry->lastText.clear();
    lines.push_back(text);
    return lines;
}

std::vector<std::string> NetworkErrorLimiter::TakeReports(uint64_t nowMs)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < m_Entries.size();)
    {
        const Entry& entry = m_Entries[i];
        if (nowMs - entry.windowStart < kWindowMs)
        {
            ++i;
            continue;
        }
        if (entry.repeats > 0)
            lines.push_back(Report(entry, nowMs));
        // The last entry fills the gap, so i stays put and that entry is examined next.
        m_Entries[i] = std::move(m_Entries.back());
        m_Entries.pop_back();
    }
    return lines;
}
