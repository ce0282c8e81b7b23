#pragma once

// Keeps one peer's repeated error from flooding the log. An error is identified by the peer that
// caused it and its kind (the caller's format text). In each second from the first of a kind from
// a peer, the first few are logged as they come; the rest are only counted, and the count goes to
// the log, with the last text, once that second has passed. A flood of bad messages from one peer
// thus costs a handful of lines a second per kind, and nothing is hidden: every repeat is counted.
//
// Not thread-safe: each owner calls it from the one thread that logs its errors.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"

class NetworkErrorLimiter
{
public:
    // How long repeats of one kind from one peer are counted before the count is reported.
    static constexpr uint64_t kWindowMs = 1000;
    // How many of one kind from one peer are logged in a window before they are only counted.
    static constexpr int kLoggedPerWindow = 5;
    // Peers and kinds tracked at once; beyond that, new ones are counted under one overflow entry.
    static constexpr size_t kMaxTracked = 256;

    // The lines to log for this error now: none when it is a repeat to count; otherwise the report
    // of the repeats counted before it (when there were any), then its own text.
    std::vector<std::string> Admit(const NetworkAddress& peer, const void* kind, const std::string& text,
                                   uint64_t nowMs);
    // The reports of repeats counted in windows that have passed, one line each, for the caller to
    // log; forgets the peers and kinds whose window has passed.
    std::vector<std::string> TakeReports(uint64_t nowMs);

private:
    struct Entry
    {
        NetworkAddress peer;
        const void* kind;
        uint64_t windowStart;
        int logged;
        uint64_t repeats;
        std::string lastText;
    };
    static std::string Report(const Entry& entry, uint64_t nowMs);

    std::vector<Entry> m_Entries;
};
