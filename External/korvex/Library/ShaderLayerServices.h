#pragma once

// Fills the device layer's seam (ShaderPropertyServices.h) with this library's property names,
// sheet lookups and texture environments. Whoever starts the player installs it before the first
// device is created, so the device's built-in texture environments are real ones; RemoveShader-
// LayerServices clears the seam again after the device is gone.

void InstallShaderLayerServices();
void RemoveShaderLayerServices();
