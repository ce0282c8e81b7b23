// The LayerMask members: layer names and numbers from the tag manager's 32 layers.

#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedBridge.h"

MonoString* LayerMask_LayerToName(int32_t layer)
{
    // An unnamed layer and a number outside 0-31 both give the empty string.
    return CreateManagedStringFromStdString(LayerIndexToName(layer));
}

int32_t LayerMask_NameToLayer(MonoString* layerName)
{
    return LayerNameToIndex(ManagedStringToStdString(layerName));
}
