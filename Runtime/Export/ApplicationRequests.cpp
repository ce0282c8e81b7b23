/*
 * Hands a script's request to open a URL to the installed opener, or logs an error and returns
 * false without one.
 */
#include "Runtime/Export/ApplicationRequests.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
URLOpener gURLOpener = nullptr;
} // namespace

void SetURLOpener(URLOpener opener)
{
    gURLOpener = opener;
}

bool OpenURLForScript(const std::string& url)
{
    if (gURLOpener == nullptr)
    {
        ErrorString("OpenURL: this player has no way to open URLs");
        return false;
    }
    return gURLOpener(url);
}
