#pragma once

// URLs in log text. Downloads name URLs that may carry credentials ("user:password@" in the
// authority) and tokens (in the query or the fragment); the log outlives the session and is sent
// along with crash reports, so whatever logs a URL logs ScrubURLForLog(url) instead.

#include <string>

// The URL without its user-info, query and fragment: "http://user:pw@host:80/a/b?k=v#f" becomes
// "http://host:80/a/b". User-info is recognised only in the authority (after "//", before the
// first "/", "?" or "#"), so an "@" in the path stays. Text without "//" loses only its query and
// fragment.
std::string ScrubURLForLog(const std::string& url);
