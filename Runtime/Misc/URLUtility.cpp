/*
 * Cuts a URL down to what may be logged: the query and fragment go first, so that a "/" or "@" in
 * them is not taken for part of the authority.
 */
#include "Runtime/Misc/URLUtility.h"

std::string ScrubURLForLog(const std::string& url)
{
    std::string scrubbed = url.substr(0, url.find_first_of("?#"));
    const size_t authorityStart = scrubbed.find("//");
    if (authorityStart == std::string::npos)
        return scrubbed;
    const size_t hostStart = authorityStart + 2;
    const size_t authorityEnd = scrubbed.find('/', hostStart);
    // The last "@" of the authority ends the user-info: a password may itself hold "@".
    const size_t at = scrubbed.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    // In "a@b//host" the "@" is at 1 and hostStart is 5: without the lower bound the unsigned
    // length would wrap and erase the host.
    if (at != std::string::npos && at >= hostStart && (authorityEnd == std::string::npos || at < authorityEnd))
        scrubbed.erase(hostStart, at + 1 - hostStart);
    return scrubbed;
}
