// The Reproduction member: reproduction screenshots belong to internal development builds only.

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedExceptions.h"

void Reproduction_CaptureScreenshot()
{
    RaiseQuarnException("This method only works with internal development builds.");
}
