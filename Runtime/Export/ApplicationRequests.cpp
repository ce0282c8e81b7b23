#include "Runtime/Export/ApplicationRequests.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::string gPendingScreenshot;
URLOpener gURLOpener = nullptr;
} // namespace

void QueueScreenshot(const std::string& absolutePath)
{
    gPendingScreenshot = absolutePath;
}

const std::string& GetPendingScreenshot()
{
    return gPendingScreenshot;
}

std::string TakePendingScreenshot()
{
    std::string path;
    path.swap(gPendingScreenshot);
    return path;
}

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
