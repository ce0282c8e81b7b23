#pragma once

// The small textures no asset provides, generated once at graphics start-up: the plain colours
// that shader properties fall back to by name ("white", "bump", ...), a grey ramp, the halo
// falloff, the light attenuation lookup and the default texture of each dimension (2D, and volume
// and cube where the device has them) that the device binds where a property has no texture at
// all. Each is a run-time texture hidden from scripts (hide flags 13).
//
// Main thread only.

class Texture2D;

// Makes every texture once and binds them to the device's built-in texture slots; later calls do
// nothing. Needs the device.
void CreateBuiltinTextures();
// Forgets the made textures (the objects go with the rest at shut-down); the next
// CreateBuiltinTextures makes them again.
void ForgetBuiltinTextures();

// Null before CreateBuiltinTextures.
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinHaloTexture();
Texture2D* GetBuiltinAttenuationTexture();

// Texel (x, y) of a width x height halo falloff: 255 at the centre, 0 at the edge circle and
// beyond.
int ComputeHaloFalloffTexel(int x, int y, int width, int height);
// Texel x of a width-texel attenuation lookup, in 16 bits (0..65535) or 8 bits (0..255).
int ComputeAttenuationTexel(int x, int width, bool sixteenBit);
