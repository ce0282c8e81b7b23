/*
 * Puts cache fields into their unknown state and compares cached floats and colours with requested
 * ones. Invalidate runs from the constructor and covers the whole struct, going through the
 * narrower Forget methods for the material colours and the texture units. The comparisons rest on
 * NaN being unequal to everything, so a forgotten float or colour counts as different without a
 * separate flag.
 */
#include "Runtime/GfxDevice/opengl/GLStateCache.h"

#include <limits>

float UnknownGLFloat()
{
    return std::numeric_limits<float>::quiet_NaN();
}

bool SameGLFloat(float cached, float requested)
{
    // Exact comparison with no tolerance: a cached NaN gives false and so leads to a send, while
    // 0.0 and -0.0 count as the same.
    return cached == requested;
}

bool SameGLColor(const float cached[4], const float requested[4])
{
    return cached[0] == requested[0] && cached[1] == requested[1] && cached[2] == requested[2] &&
           cached[3] == requested[3];
}

namespace
{
void ForgetColor(float color[4])
{
    for (int i = 0; i < 4; ++i)
        color[i] = UnknownGLFloat();
}
} // namespace

void GLStateCache::ForgetMaterialColors()
{
    ForgetColor(materialAmbient);
    ForgetColor(materialDiffuse);
    ForgetColor(materialSpecular);
    ForgetColor(materialEmission);
}

void GLStateCache::ForgetTextureUnit(int unit)
{
    // An index outside the array is ignored, so nothing beyond units is written.
    if (unit < 0 || unit >= kMaxSupportedTextureUnits)
        return;
    GLTextureUnitCache& cache = units[unit];
    cache.texture = -1;
    cache.enabledTarget = kTexDimUnknown;
    cache.texGen = -1;
    cache.bias = UnknownGLFloat();
    cache.rgbCombiner = -1;
    cache.alphaCombiner = -1;
    ForgetColor(cache.constantColor);
}

void GLStateCache::Invalidate()
{
    depthFunc = -1;
    depthWrite = -1;
    blending = -1;
    srcBlend = -1;
    dstBlend = -1;
    srcBlendAlpha = -1;
    dstBlendAlpha = -1;
    alphaFunc = -1;
    alphaToCoverage = -1;
    alphaRef = UnknownGLFloat();
    colorWriteMask = -1;
    cullMode = -1;
    polygonOffsetFactor = UnknownGLFloat();
    polygonOffsetUnits = UnknownGLFloat();
    scissorEnabled = -1;
    normalization = -1;
    backface = -1;
    userBackface = -1;
    lighting = -1;
    separateSpecular = -1;
    colorMaterial = -1;
    ForgetMaterialColors();
    materialShininess = UnknownGLFloat();
    ForgetColor(ambient);
    for (GLLightCache& light : lights)
    {
        light.enabled = -1;
        light.quadraticAttenuation = UnknownGLFloat();
        light.spotAngle = UnknownGLFloat();
    }
    fogMode = -1;
    fogStart = UnknownGLFloat();
    fogEnd = UnknownGLFloat();
    fogDensity = UnknownGLFloat();
    ForgetColor(fogColor);
    activeTextureUnit = -1;
    for (int unit = 0; unit < kMaxSupportedTextureUnits; ++unit)
        ForgetTextureUnit(unit);
}
