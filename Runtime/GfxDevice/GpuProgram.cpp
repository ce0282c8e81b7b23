/*
 * Turns shader program text into shared, reference-counted program objects. The start of the text
 * selects a table entry, which gives the renderer that can build it; the current device then does
 * the building, and the result is kept in a process-wide map keyed by the whole text. Programs
 * point back to their map key, so that the last release can take the entry out again. Texts that
 * yield no program keep a null entry, which stops later attempts.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include <cstring>
#include <map>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
enum ProgramTextKind
{
    kTextForDevice,    // a renderer builds it
    kTextForNoDevice,  // another platform's program, or one no longer supported
    kTextUnrecognized, // no known prefix
};

struct ProgramPrefix
{
    const char* prefix;
    ProgramTextKind kind;
    GfxDeviceRenderer renderer;
    GpuProgramType type;
};

// Tested in this order; the first prefix the text starts with decides.
const ProgramPrefix kProgramPrefixes[] = {
    {"!!ARBvp1.0", kTextForDevice, kGfxRendererOpenGL, kGpuProgramARBVertex},
    {"3.0-!!ARBvp1.0", kTextForDevice, kGfxRendererOpenGL, kGpuProgramARBVertex},
    {"!!ARBfp1.0", kTextForDevice, kGfxRendererOpenGL, kGpuProgramARBFragment},
    {"3.0-!!ARBfp1.0", kTextForDevice, kGfxRendererOpenGL, kGpuProgramARBFragment},
    {"!!GLSL", kTextForDevice, kGfxRendererOpenGL, kGpuProgramGLSL},
    {"!!GLES", kTextForNoDevice, kGfxRendererNull, kGpuProgramNone},
    {"!!ATIfs1.0", kTextForNoDevice, kGfxRendererNull, kGpuProgramNone},
    {"vs_1_1", kTextForDevice, kGfxRendererD3D9, kGpuProgramD3D9Vertex},
    {"vs_2_0", kTextForDevice, kGfxRendererD3D9, kGpuProgramD3D9Vertex},
    {"vs_3_0", kTextForDevice, kGfxRendererD3D9, kGpuProgramD3D9Vertex},
    {"ps_2_0", kTextForDevice, kGfxRendererD3D9, kGpuProgramD3D9Pixel},
    {"ps_3_0", kTextForDevice, kGfxRendererD3D9, kGpuProgramD3D9Pixel},
    {"vs_dx11", kTextForDevice, kGfxRendererD3D11, kGpuProgramD3D11Vertex},
    {"ps_dx11", kTextForDevice, kGfxRendererD3D11, kGpuProgramD3D11Pixel},
    {"vs_360", kTextForNoDevice, kGfxRendererNull, kGpuProgramNone},
    {"ps_360", kTextForNoDevice, kGfxRendererNull, kGpuProgramNone},
    {"sce_vp_rsx", kTextForNoDevice, kGfxRendererNull, kGpuProgramNone},
    {"sce_fp_rsx", kTextForNoDevice, kGfxRendererNull, kGpuProgramNone},
};
const char kATIFragmentShaderPrefix[] = "!!ATIfs1.0";
const char kErrorProgramText[] = "!!error";
const size_t kUnrecognizedTextShown = 10;

const ProgramPrefix* FindProgramPrefix(const std::string& text)
{
    for (const ProgramPrefix& entry : kProgramPrefixes)
    {
        // A text shorter than the prefix never matches, because compare then sees fewer
        // characters: "vs_3" does not select "vs_3_0".
        if (text.compare(0, std::char_traits<char>::length(entry.prefix), entry.prefix) == 0)
            return &entry;
    }
    return nullptr;
}

void ReportIfATIFragmentShader(const ProgramPrefix& entry)
{
    if (std::strcmp(entry.prefix, kATIFragmentShaderPrefix) == 0)
        PrintToConsole("@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
}

// Every text ever asked for, with its program, or null for a text that gave none. Never emptied:
// a failed text stays failed for the life of the player.
struct GpuProgramCache
{
    std::map<std::string, GpuProgram*> programs;
    GpuProgramCacheStats stats;

    GpuProgramCache() { RecordStaticInit(kStaticInitGpuProgramFactory); }
};

QUARN_STATIC_INIT(kStaticInitGpuProgramFactory) GpuProgramCache s_Cache;
}

GpuProgram::~GpuProgram()
{
    // A program deleted without Release still leaves no dangling cache entry behind.
    if (m_CacheKey != nullptr)
    {
        // The key is stored inside the map node, so it is read before the erase and the pointer is
        // cleared after it. The identity check spares an entry that holds some other program. Once
        // the entry is gone, the next request for the same text builds it anew.
        std::map<std::string, GpuProgram*>::iterator it = s_Cache.programs.find(*m_CacheKey);
        if (it != s_Cache.programs.end() && it->second == this)
            s_Cache.programs.erase(it);
        m_CacheKey = nullptr;
    }
}

// The count starts at 1 for the creator and each cache hit adds one, so two CreateGpuProgram calls
// for one text need two releases. The object may be gone when this returns.
void GpuProgram::Release()
{
    --m_ReferenceCount;
    if (m_ReferenceCount > 0)
        return;
    delete this;
}

bool GpuProgram::IsSupported() const
{
    if (m_NotSupported)
        return false;
    // Only OpenGL programs depend on the caps: the other devices build only what they can run.
    switch (m_Type)
    {
    case kGpuProgramARBVertex: return gGraphicsCaps.hasVertexPrograms;
    case kGpuProgramARBFragment: return gGraphicsCaps.hasFragmentPrograms;
    case kGpuProgramGLSL: return gGraphicsCaps.gl.hasGLSL;
    default: return true;
    }
}

// A count equal to the limit still fits: with 16 units, 16 textures pass and 17 mark the program.
void GpuProgram::CheckTextureImageUnits(int textureCount)
{
    if (textureCount > gGraphicsCaps.maxTexImageUnits)
        SetNotSupported();
}

// Runs before the base destructor erases the cache entry, so the device is told first. Without a
// current device there is nothing to tell.
GpuProgramGL::~GpuProgramGL()
{
    if (GfxDevice* device = GetGfxDevicePointer())
        device->ForgetGpuProgram(this);
}

GpuProgramType GetGpuProgramTypeFromText(const std::string& text)
{
    const ProgramPrefix* entry = FindProgramPrefix(text);
    return entry != nullptr ? entry->type : kGpuProgramNone;
}

bool IsGpuProgramTextForThisDevice(const std::string& text)
{
    const ProgramPrefix* entry = FindProgramPrefix(text);
    if (entry == nullptr)
        return true;
    if (entry->kind == kTextForNoDevice)
    {
        ReportIfATIFragmentShader(*entry);
        return false;
    }
    const GfxDevice* device = GetGfxDevicePointer();
    return device != nullptr && device->GetRenderer() == entry->renderer;
}

GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors)
{
    // Inserting null first does the lookup and the reservation in one step. If nothing gets built
    // below, that null simply stays and marks the text as failed.
    std::pair<std::map<std::string, GpuProgram*>::iterator, bool> entry =
        s_Cache.programs.insert(std::make_pair(text, static_cast<GpuProgram*>(nullptr)));
    if (!entry.second)
    {
        GpuProgram* cached = entry.first->second;
        // A remembered failure returns here without a new error and without counting as a hit;
        // messages come only from the first lookup.
        if (cached == nullptr)
            return nullptr;
        ++cached->m_ReferenceCount;
        ++s_Cache.stats.cacheHits;
        return cached;
    }

    GpuProgram* program = nullptr;
    const ProgramPrefix* prefix = FindProgramPrefix(text);
    if (prefix != nullptr && prefix->kind == kTextForDevice)
    {
        GfxDevice* device = GetGfxDevicePointer();
        // With no device, or one of another renderer, the program stays null and no error is
        // added, yet the text still counts as tried.
        if (device != nullptr && device->GetRenderer() == prefix->renderer)
            program = device->CreateGpuProgram(text, errors);
    }
    else if (prefix != nullptr)
        ReportIfATIFragmentShader(*prefix);
    else if (text == kErrorProgramText)
        PrintToConsole("Shader had programs with errors, disabling subshader\n");
    else if (!text.empty())
        errors.AddError("Unrecognized program string: " + text.substr(0, kUnrecognizedTextShown) + " ...", -1, false);
    else
        errors.AddError("Empty program string", -1, false);

    if (program != nullptr)
    {
        entry.first->second = program;
        // Map nodes do not move when other entries come and go, so the address of the key stays
        // valid until this entry is erased.
        program->m_CacheKey = &entry.first->first;
    }
    // Counts first lookups that gave null too, and counts a text again when it is rebuilt after
    // its program was deleted.
    ++s_Cache.stats.programsCreated;
    return program;
}

GpuProgramCacheStats GetGpuProgramCacheStats()
{
    return s_Cache.stats;
}
