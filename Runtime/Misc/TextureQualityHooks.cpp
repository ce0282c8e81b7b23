#include "Runtime/Misc/TextureQualityHooks.h"

namespace
{
TextureQualityHooks s_Hooks = {nullptr, nullptr};
bool s_Installed = false;
} // namespace

const TextureQualityHooks* GetTextureQualityHooks()
{
    return s_Installed ? &s_Hooks : nullptr;
}

void SetTextureQualityHooks(const TextureQualityHooks* hooks)
{
    s_Installed = hooks != nullptr;
    s_Hooks = hooks != nullptr ? *hooks : TextureQualityHooks{nullptr, nullptr};
}
