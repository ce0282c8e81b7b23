// The Light, LensFlare and OcclusionArea members. The light keeps its own limits (intensity 0..8,
// range at least 0, spot angle 1..179 through its consistency check), so scripts and loaded scenes
// obey the same ones; shadow strength, bias and softness are stored as given until that check
// runs again.

#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/ManagedBridge.h"

namespace
{
Light& UnwrapLight(MonoObject* self)
{
    return *static_cast<Light*>(UnwrapSelf(self));
}

LensFlare& UnwrapLensFlare(MonoObject* self)
{
    return *static_cast<LensFlare*>(UnwrapSelf(self));
}

} // namespace

void Light_set_range(MonoObject* self, float value)
{
    // max(NaN, 0) would keep the NaN; a range that is not a number reaches nothing.
    UnwrapLight(self).SetRange(value > 0.0f ? value : 0.0f);
}

MonoObject* Light_get_cookie(MonoObject* self)
{
    return GetManagedWrapper(UnwrapLight(self).GetCookie());
}

void Light_set_cookie(MonoObject* self, MonoObject* value)
{
    Texture* cookie = static_cast<Texture*>(ResolveOptionalArgument(value, ClassID::Texture));
    UnwrapLight(self).SetCookie(cookie);
}

MonoObject* Light_get_flare(MonoObject* self)
{
    return InstanceIDToManagedWrapper(UnwrapLight(self).GetFlareInstanceID());
}

void Light_set_flare(MonoObject* self, MonoObject* value)
{
    Object* flare = ResolveOptionalArgument(value, ClassID::Flare);
    UnwrapLight(self).SetFlare(flare);
}

int32_t Light_get_cullingMask(MonoObject* self)
{
    return static_cast<int32_t>(UnwrapLight(self).GetCullingMask());
}

void Light_set_cullingMask(MonoObject* self, int32_t value)
{
    UnwrapLight(self).SetCullingMask(static_cast<uint32_t>(value));
}

MonoArray* Light_GetLights(int32_t type, int32_t layer)
{
    std::vector<Object*> lights;
    const uint32_t layerBit = 1u << (static_cast<uint32_t>(layer) % 32u);
    if (RenderSettings* settings = GetRenderSettings())
    {
        for (const LightListEntry& entry : settings->GetLightManager().GetLights())
        {
            if (entry.light != nullptr && entry.light->GetType() == type &&
                (entry.light->GetCullingMask() & layerBit) != 0)
                lights.push_back(entry.light);
        }
    }
    return CreateManagedObjectArray(lights.data(), lights.size(), ClassID::Light);
}

MonoObject* LensFlare_get_flare(MonoObject* self)
{
    return GetManagedWrapper(UnwrapLensFlare(self).GetFlare());
}

void LensFlare_set_flare(MonoObject* self, MonoObject* value)
{
    Flare* flare = static_cast<Flare*>(ResolveOptionalArgument(value, ClassID::Flare));
    UnwrapLensFlare(self).SetFlare(flare);
}
