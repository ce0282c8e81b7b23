/*
 * Holds one copy of the two texture operations and hands out a pointer to it, so a later install
 * or uninstall changes what earlier callers see through theirs.
 */
#include "Runtime/Misc/TextureQualityHooks.h"

namespace
{
TextureQualityHooks s_TextureQualityHooks = {nullptr, nullptr};
bool s_Installed = false;
} // namespace

const TextureQualityHooks* GetTextureQualityHooks()
{
    return s_Installed ? &s_TextureQualityHooks : nullptr;
}

void SetTextureQualityHooks(const TextureQualityHooks* hooks)
{
    s_Installed = hooks != nullptr;
    s_TextureQualityHooks = hooks != nullptr ? *hooks : TextureQualityHooks{nullptr, nullptr};
}
