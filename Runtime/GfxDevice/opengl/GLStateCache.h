#pragma once

// What the OpenGL device last sent to OpenGL, field by field. The base device already drops a
// repeated state object; this finer copy drops the parts of a new state object that OpenGL
// already has (two blend states that differ only in their alpha test send only the alpha test).
// Every value starts unknown: integers -1 and floats NaN, which no request equals, so after
// Invalidate the next request of any value is sent.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"

// Fixed-function lights the device caches state for.
const int kMaxGLLights = 8;

struct GLTextureUnitCache
{
    TextureID texture;
    int enabledTarget;   // TextureDimension: 0 none enabled, -1 unknown
    int texGen;          // TexGenMode, -1 unknown
    float bias;
    int64_t rgbCombiner; // -1 unknown, else the 32-bit word
    int64_t alphaCombiner;
    float constantColor[4];
};

struct GLLightCache
{
    int enabled;
    float quadraticAttenuation;
    float spotAngle;
};

struct GLStateCache
{
    int depthFunc;
    int depthWrite;

    int blending; // GL_BLEND on or off
    int srcBlend; // OpenGL factors
    int dstBlend;
    int srcBlendAlpha;
    int dstBlendAlpha;
    int alphaFunc; // CompareFunction, 0 test off
    int alphaToCoverage; // GL_SAMPLE_ALPHA_TO_COVERAGE on or off
    float alphaRef;
    int colorWriteMask; // ColorWriteMask bits

    int cullMode;
    float polygonOffsetFactor;
    float polygonOffsetUnits;

    int scissorEnabled;
    int normalization;
    int backface;
    int userBackface;

    int lighting;
    int separateSpecular;
    int colorMaterial;
    float materialAmbient[4];
    float materialDiffuse[4];
    float materialSpecular[4];
    float materialEmission[4];
    float materialShininess;
    float ambient[4];
    GLLightCache lights[kMaxGLLights];

    // The device keeps its own fog copy: after InvalidateState the base's fog cache no longer
    // knows what OpenGL holds.
    int fogMode;
    float fogStart;
    float fogEnd;
    float fogDensity;
    float fogColor[4];

    int activeTextureUnit;
    GLTextureUnitCache units[kMaxSupportedTextureUnits];

    GLStateCache() { Invalidate(); }
    // Every field unknown.
    void Invalidate();
    // Colour material follows the vertex colour for these, so the next SetMaterial resends them.
    void ForgetMaterialColors();
    void ForgetTextureUnit(int unit);
};

// The unknown float: never equal to anything, itself included.
float UnknownGLFloat();
bool SameGLFloat(float cached, float requested);
bool SameGLColor(const float cached[4], const float requested[4]);
