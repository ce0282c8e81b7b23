#pragma once

// What the two font fuzz targets share: the engine's class list with the graphics, mesh and font
// classes, the batch-mode device, and the log kept off the console.

#include <string>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/EngineClassTables.h"

namespace fuzzfontsetup
{
inline void DiscardFontLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t)
{
}

inline bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    if (!ProvideGraphicsClasses() || !ProvideMeshClasses() || !ProvideFontClass())
        return false;
    engineclasses::BuildClassAndMessageTables();
    RegisterStandardTransferConversions();
    static NullGfxDevice s_Device;
    SetGfxDevice(&s_Device);
    SetScriptLogHandler(DiscardFontLog);
    return true;
}
} // namespace fuzzfontsetup
