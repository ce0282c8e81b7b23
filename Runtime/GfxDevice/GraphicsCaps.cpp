/*
 * Holds the process-wide capability record and answers questions derived from it: which
 * render-texture features are usable, which shader level a feature set reaches and whether an
 * OpenGL extension is present. Settings that live outside the record arrive as arguments, so the
 * answers follow the record and those switches alone. The extension test keeps its own state, a
 * source callback and the string it last returned, and finds no name until a source is installed.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <cstring>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
struct GlobalGraphicsCaps
{
    GraphicsCaps caps;

    GlobalGraphicsCaps() { RecordStaticInit(kStaticInitGraphicsCaps); }
};

QUARN_STATIC_INIT(kStaticInitGraphicsCaps) GlobalGraphicsCaps s_GraphicsCaps;

// Constant-initialised, so the test works before any device exists.
GLExtensionStringSource s_GLExtensionSource = nullptr;
// Only the pointer is kept, so the source's string must stay valid until a source is set again.
const char* s_GLExtensions = nullptr;
}

GraphicsCaps& gGraphicsCaps = s_GraphicsCaps.caps;

bool GraphicsCaps::SupportsRenderTextures(bool renderTexturesSwitchedOn) const
{
    return hasRenderToTexture && renderTexturesSwitchedOn;
}

bool GraphicsCaps::SupportsRenderTextureFormat(int format, bool renderTexturesSwitchedOn) const
{
    // The range test must come before the array read: -1 or 8 would index outside the eight flags.
    if (format < 0 || format >= kCapsRenderTextureFormatCount)
        return false;
    return SupportsRenderTextures(renderTexturesSwitchedOn) && supportsRenderTextureFormat[format];
}

bool GraphicsCaps::SupportsImageEffects(bool renderTexturesSwitchedOn) const
{
    return SupportsRenderTextures(renderTexturesSwitchedOn) && npotSupport > 0;
}

bool GraphicsCaps::SupportsShadows(bool renderTexturesSwitchedOn, bool qualityAllowsShadows) const
{
    const int kDepthRenderTextureFormat = 1;
    return SupportsRenderTextures(renderTexturesSwitchedOn) && qualityAllowsShadows && hasFragmentPrograms &&
           supportsRenderTextureFormat[kDepthRenderTextureFormat];
}

int ComputeShaderLevel(const ShaderLevelFeatures& features)
{
    // The tests climb from the lowest level and the first missing feature decides. With two
    // texture units and everything else present the answer is 7, even if the shader model 3 flag
    // is set.
    if (!features.multitexture || features.textureUnits <= 1)
        return 5;
    if (!features.cubeMaps || !features.dot3Combiner)
        return 6;
    if (!features.vertexPrograms || features.textureUnits < 4 || !features.volumeTextures ||
        !features.projectedTextures || !features.pixelShaders)
        return 7;
    if (!features.fragmentPrograms || !features.fragmentShaderModel2)
        return 10;
    return features.fragmentShaderModel3 ? 30 : 20;
}

bool GLFragmentLimitsReachShaderModel2(const GraphicsCapsGL& gl)
{
    return gl.fragmentProgramMaxNativeInstructions >= 96 && gl.fragmentProgramMaxNativeTexInstructions >= 32 &&
           gl.fragmentProgramMaxNativeALUInstructions >= 64 && gl.fragmentProgramMaxNativeTemporaries >= 16;
}

bool GLFragmentLimitsReachShaderModel3(const GraphicsCapsGL& gl)
{
    return gl.fragmentProgramMaxNativeInstructions >= 1024 && gl.fragmentProgramMaxNativeTexInstructions >= 512 &&
           gl.fragmentProgramMaxNativeALUInstructions >= 512 && gl.fragmentProgramMaxNativeTemporaries >= 32;
}

void PrintGraphicsCapsHeader(const GraphicsCaps& caps, const char* apiLine)
{
    PrintToConsole("%s", apiLine);
    PrintToConsole("    Version:  %s\n", caps.fixedVersionString.c_str());
    PrintToConsole("    Renderer: %s\n", caps.rendererString.c_str());
    PrintToConsole("    Vendor:   %s\n", caps.vendorString.c_str());
}

bool IsWordInSpaceSeparatedList(const char* list, const char* name)
{
    if (list == nullptr || name == nullptr || name[0] == '\0')
        return false;
    const size_t length = std::strlen(name);
    const char* start = list;
    for (;;)
    {
        const char* found = std::strstr(start, name);
        if (found == nullptr)
            return false;
        const char* end = found + length;
        // Comparing with the list's start first keeps found[-1] from reading before the string.
        // Looking for "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture" rejects the first hit,
        // because '3' follows it, and accepts the second.
        if ((found == list || found[-1] == ' ') && (*end == ' ' || *end == '\0'))
            return true;
        // A word that starts inside this occurrence would need a space inside the name.
        start = end;
    }
}

void SetGLExtensionStringSource(GLExtensionStringSource source)
{
    s_GLExtensionSource = source;
    // Dropped even when the same source is set again, which makes the next query fetch afresh.
    s_GLExtensions = nullptr;
}

bool IsGLExtensionSupported(const char* name)
{
    // A name with a space could match across neighbouring entries, as "A B" would in "A B C".
    if (name == nullptr || name[0] == '\0' || std::strchr(name, ' ') != nullptr)
        return false;
    if (s_GLExtensions == nullptr)
    {
        if (s_GLExtensionSource == nullptr)
            return false;
        s_GLExtensions = s_GLExtensionSource();
        if (s_GLExtensions == nullptr)
            return false;
    }
    return IsWordInSpaceSeparatedList(s_GLExtensions, name);
}
