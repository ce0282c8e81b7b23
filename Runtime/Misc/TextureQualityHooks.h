#pragma once

// The texture settings a quality level applies. The texture code sits beside this library, not
// below it, so it installs its two operations here at start-up; until then (headless runs, tests)
// nothing is applied. Each operation does nothing when the value is the one already in force.
//
// Main thread only.

struct TextureQualityHooks
{
    // 0 off, 1 per texture, 2 forced on; re-applies the samplers of every loaded texture.
    void (*setAnisotropicFilteringMode)(int mode);
    // How many top mip levels uploads skip; uploads every loaded texture again.
    void (*setMasterTextureLimit)(int limit);
};

// Null when none are installed; a member may be null.
const TextureQualityHooks* GetTextureQualityHooks();
// The hooks are copied; null uninstalls.
void SetTextureQualityHooks(const TextureQualityHooks* hooks);
