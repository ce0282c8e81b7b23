/*
 * Fills the graphics capability record from a table of GL entry points and a set of platform
 * facts, printing a summary on the way. FillGraphicsCapsGL first installs the table as the source
 * for extension checks and resets the platform abilities, then reads strings, limits and flags;
 * driver workarounds run over those raw values, and the shader level is computed last from what
 * remains. Two file-level statics outlive the call: the glGetString pointer, and the s_WGL record
 * that QueryWGLExtension answers from. Absent string and integer queries yield empty text, zero or
 * a fallback.
 */
#include "Runtime/GfxDevice/opengl/GLCaps.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// What QueryWGLExtension answers from, kept from the fill for the life of the process (the
// platform's own string may go with its display).
struct WGLAbilities
{
    // False until the first fill; QueryWGLExtension answers false to every name while it is.
    bool known = false;
    // Limits the console line to one per fill: each fill replaces the whole record, so the next
    // query prints again.
    bool printed = false;
    bool hasExtensionString = false;
    std::string extensions;
    bool hasSampleQuery = false;
    bool hasMultisampleFormats = false;
    bool hasSwapControl = false;
};
WGLAbilities s_WGL;

// IsGLExtensionSupported asks this for GL_EXTENSIONS of the table the caps were filled from.
decltype(&::glGetString) s_ExtensionGetString = nullptr;

const char* ExtensionStringOfTable()
{
    // Covers both the time before the first fill and a table without glGetString.
    if (s_ExtensionGetString == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(s_ExtensionGetString(GL_EXTENSIONS));
}

std::string GetString(const GLEntryPoints& gl, GLenum name)
{
    // glGetString returns null on an error or without a current context, and building a
    // std::string from null is undefined, so both cases become empty text.
    const GLubyte* text = gl.glGetString != nullptr ? gl.glGetString(name) : nullptr;
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// An integer the driver may not answer: the fallback stays then.
int GetInteger(const GLEntryPoints& gl, GLenum name, int fallback = 0)
{
    // GL leaves the output alone when it rejects a name, so presetting the variable is what makes
    // the fallback work.
    GLint value = fallback;
    if (gl.glGetIntegerv != nullptr)
        gl.glGetIntegerv(name, &value);
    return value;
}

int GetProgramLimit(const GLEntryPoints& gl, GLenum target, GLenum name)
{
    // Zero stands for a limit that could not be read, whether the entry point is absent or the
    // driver rejects the name.
    GLint value = 0;
    if (gl.glGetProgramivARB != nullptr)
        gl.glGetProgramivARB(target, name, &value);
    return value;
}

int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// DXT needs the extension and all three formats among the driver's compressed formats.
bool HasAllS3TCFormats(const GLEntryPoints& gl)
{
    if (!IsGLExtensionSupported("GL_EXT_texture_compression_s3tc"))
        return false;
    // A table without glGetIntegerv yields the fallback 0 here and leaves at the next test, so the
    // direct call below needs no null check of its own.
    const int count = GetInteger(gl, GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    // A count no driver has would make a list no one can hold.
    if (count <= 0 || count > 65536)
        return false;
    // GL writes as many values as the count it reported, so the list must have its full size
    // before the call.
    std::vector<GLint> formats(count, 0);
    gl.glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    bool dxt1 = false, dxt3 = false, dxt5 = false;
    for (GLint format : formats)
    {
        dxt1 = dxt1 || format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        dxt3 = dxt3 || format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        dxt5 = dxt5 || format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
    return dxt1 && dxt3 && dxt5;
}

// Render-texture formats 4-6 (RGB565, ARGB4444, ARGB1555): whether an 8 x 8 texture of each, with
// a depth renderbuffer, makes a complete frame buffer.
void ProbeRenderTextureFormats(GraphicsCaps& caps, const GLEntryPoints& gl)
{
    // With any of these entry points absent the probe returns before touching GL state or the
    // caps, leaving slots 4 to 6 as they were.
    if (gl.glGenFramebuffersEXT == nullptr || gl.glBindFramebufferEXT == nullptr ||
        gl.glGenRenderbuffersEXT == nullptr || gl.glBindRenderbufferEXT == nullptr ||
        gl.glRenderbufferStorageEXT == nullptr || gl.glFramebufferRenderbufferEXT == nullptr ||
        gl.glFramebufferTexture2DEXT == nullptr || gl.glCheckFramebufferStatusEXT == nullptr ||
        gl.glDeleteFramebuffersEXT == nullptr || gl.glDeleteRenderbuffersEXT == nullptr)
        return;

    // Both bindings are read before the probe binds its own objects, so that they can be put back
    // at the end.
    const GLint savedFramebuffer = GetInteger(gl, GL_FRAMEBUFFER_BINDING_EXT);
    const GLint savedRenderbuffer = GetInteger(gl, GL_RENDERBUFFER_BINDING_EXT);

    GLuint framebuffer = 0, renderbuffer = 0, texture = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glGenRenderbuffersEXT(1, &renderbuffer);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    // The depth storage is 8 x 8 like the texture below; the EXT framebuffer rules call
    // attachments of different sizes incomplete, which would fail each format for the wrong
    // reason.
    gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, 8, 8);
    gl.glGenTextures(1, &texture);

    struct ProbeFormat
    {
        int renderTextureFormat;
        GLint internalFormat;
        GLenum format;
        GLenum type;
    };
    // The first number is the slot written in supportsRenderTextureFormat; the other three are
    // passed to glTexImage2D. A new row needs a slot that exists in that array.
    const ProbeFormat probes[] = {
        {4, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {5, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4},
        {6, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1},
    };
    for (const ProbeFormat& probe : probes)
    {
        gl.glEnable(GL_TEXTURE_2D);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps. Only level 0 is created here, so a
        // non-mipmap filter and a maximum level of 0 keep the texture complete.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // The null pointer allocates storage without uploading pixels. The same texture object is
        // redefined on each pass, so one name serves all three formats.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, probe.internalFormat, 8, 8, 0, probe.format, probe.type, nullptr);
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
        // The answer comes from the driver's completeness check alone; nothing is rendered or read
        // back.
        caps.supportsRenderTextureFormat[probe.renderTextureFormat] =
            gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The probe leaves texturing as it found it.
    gl.glDisable(GL_TEXTURE_2D);

    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
    // The earlier framebuffer is bound again before the probe's is deleted, because deleting a
    // bound framebuffer resets the binding to 0. The renderbuffer below follows the same order.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, savedFramebuffer);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, savedRenderbuffer);
    gl.glDeleteRenderbuffersEXT(1, &renderbuffer);
    gl.glDeleteTextures(1, &texture);
}

// Returns the line without its ending, so the file text "1\n" compares equal to "1". A file that
// cannot be opened or is empty gives an empty string, and at most 127 characters are read.
std::string ReadFirstLine(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return std::string();
    char line[128] = {};
    const bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    if (!read)
        return std::string();
    line[std::strcspn(line, "\r\n")] = '\0';
    return line;
}
} // namespace

// Collects what the GL table cannot tell: context abilities, memory sizes, display driver and
// adapter ids. Keeping this apart from the fill lets FillGraphicsCapsGL work from any
// GLPlatformInfo it is handed.
GLPlatformInfo GetGLPlatformInfo()
{
    GLPlatformInfo info;
    info.extensionString = GetGraphicsContextExtensionString();
    info.hasSampleQuery = HasGraphicsContextSampleQuery();
    info.hasMultisampleFormats = HasGraphicsContextMultisampleFormats();
    info.hasSwapControl = HasGraphicsContextSwapControl();
    info.rendererVideoMemoryMB = GetGraphicsContextRendererVideoMemoryMB();
    info.videoMemoryMB = GetVideoMemoryMB();
    DisplayDriverVersion version = {0, 0};
    info.displayDriverKnown = GetDisplayDriverInfo(nullptr, &info.displayDriverName, &version);
    if (info.displayDriverKnown)
    {
        info.displayDriverVersion.high = version.high;
        info.displayDriverVersion.low = version.low;
    }
    else
    {
        // Drops anything the failed query may have written to the name; the version fields keep
        // their defaults.
        info.displayDriverName.clear();
    }
    GetDisplayAdapterIds(info.vendorID, info.deviceID);
    return info;
}

// Packs the version into one number for threshold tests: "2.1.2" gives major 2, minor 1 and
// returns 21. Only one digit after the point is read, which keeps the minor part below 10. Null,
// or text that does not start with a digit, gives 0. Either output pointer may be null.
int ParseGLVersion(const char* version, int* outMajor, int* outMinor)
{
    int major = 0;
    int minor = 0;
    bool anyDigit = false;
    const char* cursor = version != nullptr ? version : "";
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
    {
        anyDigit = true;
        // A driver's string of endless digits must not overflow; no real major comes near.
        if (major < 100000)
            major = major * 10 + (*cursor - '0');
    }
    if (anyDigit && *cursor == '.' && cursor[1] >= '0' && cursor[1] <= '9')
        minor = cursor[1] - '0';
    if (outMajor != nullptr)
        *outMajor = major;
    if (outMinor != nullptr)
        *outMinor = minor;
    return major * 10 + minor;
}

void GetDisplayAdapterIds(int& outVendorID, int& outDeviceID)
{
    outVendorID = 0;
    outDeviceID = 0;
    // The primary adapter is the one the firmware booted on ("boot_vga"); the first card else.
    std::string chosen;
    // Card numbers may have gaps, so a missing vendor file skips to the next card instead of
    // ending the search. The first card found is kept unless a later one reports boot_vga as 1.
    for (int card = 0; card < 16; ++card)
    {
        const std::string device = "/sys/class/drm/card" + std::to_string(card) + "/device/";
        if (ReadFirstLine(device + "vendor").empty())
            continue;
        if (chosen.empty())
            chosen = device;
        if (ReadFirstLine(device + "boot_vga") == "1")
        {
            chosen = device;
            break;
        }
    }
    // Without any readable card both ids stay at the 0 set on entry.
    if (chosen.empty())
        return;
    // Base 16 accepts the text with or without its 0x prefix: "0x1234" becomes 4660. Text that is
    // not a number gives 0.
    outVendorID = static_cast<int>(std::strtol(ReadFirstLine(chosen + "vendor").c_str(), nullptr, 16));
    outDeviceID = static_cast<int>(std::strtol(ReadFirstLine(chosen + "device").c_str(), nullptr, 16));
}

// Tries sources in order: the context's own renderer figure, the two GL memory extensions, the
// platform's figure, then 64. The extension checks depend on the string source that
// FillGraphicsCapsGL installs, so a call made before any fill may not see them.
int GetGLVideoMemoryMB(const GLEntryPoints& gl, const GLPlatformInfo& platform)
{
    if (platform.rendererVideoMemoryMB > 0)
        return platform.rendererVideoMemoryMB;
    // Both extensions answer in kilobytes.
    const int kGpuMemoryInfoDedicatedVideoMemory = 0x9047;
    const int kTextureFreeMemory = 0x87FC;
    if (gl.glGetIntegerv != nullptr && IsGLExtensionSupported("GL_NVX_gpu_memory_info"))
    {
        GLint kilobytes = 0;
        gl.glGetIntegerv(kGpuMemoryInfoDedicatedVideoMemory, &kilobytes);
        // Anything under 1024 KB would divide down to 0 MB, so it counts as no answer and the next
        // source is tried. A reply of 524288 gives 512.
        if (kilobytes >= 1024)
            return kilobytes / 1024;
    }
    if (gl.glGetIntegerv != nullptr && IsGLExtensionSupported("GL_ATI_meminfo"))
    {
        // Total free, largest free block, total free auxiliary, largest auxiliary block.
        GLint kilobytes[4] = {0, 0, 0, 0};
        // This query writes four integers, so the array cannot be shortened even though only the
        // first is used.
        gl.glGetIntegerv(kTextureFreeMemory, kilobytes);
        if (kilobytes[0] >= 1024)
            return kilobytes[0] / 1024;
    }
    return platform.videoMemoryMB > 0 ? platform.videoMemoryMB : 64;
}

// Three names are answered from ability flags gathered from the graphics context, whatever the
// extension string says; any other name is looked up as a whole word in the stored string. The
// first call after a fill also prints that string.
bool QueryWGLExtension(const char* name)
{
    if (!s_WGL.printed)
    {
        s_WGL.printed = true;
        if (s_WGL.hasExtensionString && !s_WGL.extensions.empty())
            PrintToConsole("    WGL extensions: %s\n", s_WGL.extensions.c_str());
        else
            PrintToConsole("    WGL extensions: none!\n");
    }
    if (!s_WGL.known || name == nullptr)
        return false;
    if (std::strcmp(name, "WGL_ARB_pixel_format") == 0)
        return s_WGL.hasSampleQuery;
    if (std::strcmp(name, "WGL_ARB_multisample") == 0)
        return s_WGL.hasMultisampleFormats;
    if (std::strcmp(name, "WGL_EXT_swap_control") == 0)
        return s_WGL.hasSwapControl;
    return IsWordInSpaceSeparatedList(s_WGL.extensions.c_str(), name);
}

void FillGraphicsCapsGL(GraphicsCaps& caps, const GLEntryPoints& gl, const GLPlatformInfo& platform)
{
    // These two lines must come before the first IsGLExtensionSupported call, or the checks below
    // would be answered from a different source than this table.
    s_ExtensionGetString = gl.glGetString;
    SetGLExtensionStringSource(ExtensionStringOfTable);
    // Starting from a fresh record drops the abilities of an earlier fill and rearms the console
    // line.
    s_WGL = WGLAbilities();
    s_WGL.known = true;
    s_WGL.hasExtensionString = platform.extensionString != nullptr;
    s_WGL.extensions = platform.extensionString != nullptr ? platform.extensionString : "";
    s_WGL.hasSampleQuery = platform.hasSampleQuery;
    s_WGL.hasMultisampleFormats = platform.hasMultisampleFormats;
    s_WGL.hasSwapControl = platform.hasSwapControl;

    GLDriverDescription driver;
    driver.workaroundsDisabled = AreGraphicsDriverWorkaroundsDisabled();

    // 1-3: identification, and the version as the workarounds see it.
    driver.version = GetString(gl, GL_VERSION);
    caps.driverVersionString = driver.version;
    int major = 0, minor = 0;
    int version = ParseGLVersion(driver.version.c_str(), &major, &minor);
    driver.renderer = GetString(gl, GL_RENDERER);
    driver.vendor = GetString(gl, GL_VENDOR);
    caps.rendererString = driver.renderer;
    caps.vendorString = driver.vendor;
    // Runs before versionNumber is stored and before any threshold is tested, so an adjusted
    // version reaches all of them. The raw text was already saved in driverVersionString.
    ApplyGLVersionWorkaround(driver, version, major, minor);
    driver.versionNumber = version;
    driver.extensions = GetString(gl, GL_EXTENSIONS);
    driver.displayDriverKnown = platform.displayDriverKnown;
    driver.displayDriverName = platform.displayDriverKnown ? platform.displayDriverName : std::string();
    driver.displayDriverVersion = platform.displayDriverVersion;

    // 4-7: the summary.
    char text[200];
    // snprintf cuts the text at 199 characters, so a very long driver string shortens the summary
    // instead of overrunning the buffer.
    std::snprintf(text, sizeof(text), "OpenGL %d.%d [%s]", major, minor, driver.version.c_str());
    caps.fixedVersionString = text;
    caps.vendorID = platform.vendorID;
    caps.rendererID = platform.deviceID;
    caps.driverLibraryString = "n/a";
    PrintGraphicsCapsHeader(caps, "OpenGL:\n");
    if (platform.displayDriverKnown)
    {
        const DriverVersion& driverVersion = platform.displayDriverVersion;
        // Each 32-bit half holds two 16-bit parts: high 0x00060005 and low 0x00070008 print as
        // 6.5.7.8.
        std::snprintf(text, sizeof(text), "%s %i.%i.%i.%i", platform.displayDriverName.c_str(),
                      static_cast<int>(driverVersion.high >> 16), static_cast<int>(driverVersion.high & 0xFFFF),
                      static_cast<int>(driverVersion.low >> 16), static_cast<int>(driverVersion.low & 0xFFFF));
        caps.driverLibraryString = text;
        PrintToConsole("    Driver:   %s\n", text);
    }
    const int videoMemoryMB = GetGLVideoMemoryMB(gl, platform);
    caps.videoMemoryMB = static_cast<float>(videoMemoryMB);
    PrintToConsole("    VRAM:     %i MB\n", videoMemoryMB);
    PrintToConsole("    Extensions: %s\n", driver.extensions.c_str());

    // 8: limits and flags, in order.
    caps.maxLights = Clamp(GetInteger(gl, GL_MAX_LIGHTS), 0, 8);
    caps.maxTextureSize = GetInteger(gl, GL_MAX_TEXTURE_SIZE);
    caps.maxCubeMapSize = GetInteger(gl, GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB);
    caps.maxRenderTextureSize = caps.maxTextureSize;
    caps.hasBlendSquare = IsGLExtensionSupported("GL_NV_blend_square");
    caps.hasBlendColor = IsGLExtensionSupported("GL_EXT_blend_color") || IsGLExtensionSupported("GL_ARB_imaging");
    caps.hasSeparateAlphaBlend = IsGLExtensionSupported("GL_EXT_blend_func_separate");
    caps.hasVertexPrograms = IsGLExtensionSupported("GL_ARB_vertex_program");
    caps.hasFragmentPrograms = IsGLExtensionSupported("GL_ARB_fragment_program");
    caps.gl.hasGLSL = IsGLExtensionSupported("GL_ARB_shader_objects") &&
                      IsGLExtensionSupported("GL_ARB_vertex_shader") &&
                      IsGLExtensionSupported("GL_ARB_fragment_shader");
    // Program limits are read only when the matching extension exists, since their targets are
    // unknown to GL otherwise.
    if (caps.hasVertexPrograms)
    {
        caps.gl.maxVertexAttribs = Clamp(GetProgramLimit(gl, GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB), 0, 16);
        caps.gl.vertexProgramMaxNativeInstructions =
            GetProgramLimit(gl, GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    }
    if (caps.hasFragmentPrograms)
    {
        caps.gl.fragmentProgramMaxNativeInstructions =
            GetProgramLimit(gl, GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
        caps.gl.fragmentProgramMaxNativeTexInstructions =
            GetProgramLimit(gl, GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
        caps.gl.fragmentProgramMaxNativeALUInstructions =
            GetProgramLimit(gl, GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
        caps.gl.fragmentProgramMaxNativeTemporaries =
            GetProgramLimit(gl, GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    }
    caps.hasCubeMaps = IsGLExtensionSupported("GL_ARB_texture_cube_map");
    caps.gl.hasTextureEnvCombine3ATI = IsGLExtensionSupported("GL_ATI_texture_env_combine3");
    caps.gl.hasTextureEnvCombine4NV = IsGLExtensionSupported("GL_NV_texture_env_combine4");
    caps.gl.hasTextureEnvDot3 = IsGLExtensionSupported("GL_ARB_texture_env_dot3");

    caps.hasMultitexture = IsGLExtensionSupported("GL_ARB_multitexture");
    if (caps.hasMultitexture)
    {
        // Falls back to one unit and is held to 1 to 16, so a driver reporting 32 units is
        // recorded as 16.
        caps.maxTexUnits = Clamp(GetInteger(gl, GL_MAX_TEXTURE_UNITS_ARB, 1), 1, 16);
        int imageUnits = GetInteger(gl, GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
        // Zero means the driver did not answer the image unit query, and the fixed-function unit
        // count is used instead.
        if (imageUnits == 0)
            imageUnits = caps.maxTexUnits;
        caps.maxTexImageUnits = Clamp(imageUnits, 1, 16);
        const int coords =
            caps.hasFragmentPrograms ? GetInteger(gl, GL_MAX_TEXTURE_COORDS_ARB, caps.maxTexUnits) : caps.maxTexUnits;
        // Coordinates have a lower ceiling than units: with 16 units and no fragment programs,
        // maxTexUnits is 16 but maxTexCoords is 8.
        caps.maxTexCoords = Clamp(coords, 1, 8);
    }
    else
    {
        caps.maxTexUnits = 1;
        caps.maxTexImageUnits = 1;
        caps.maxTexCoords = 1;
    }

    caps.hasAnisoFilter = IsGLExtensionSupported("GL_EXT_texture_filter_anisotropic");
    caps.maxAnisoLevel = caps.hasAnisoFilter ? GetInteger(gl, GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
    // The version is major * 10 + minor, so 14 means GL 1.4. A feature that became core in some
    // version is accepted from either the version or its extension, here and in similar lines
    // below.
    caps.hasMipLevelBias = version >= 14 || IsGLExtensionSupported("GL_EXT_texture_lod_bias");
    caps.hasS3TCCompression = HasAllS3TCFormats(gl);
    caps.gl.hasVBO = IsGLExtensionSupported("GL_ARB_vertex_buffer_object");
    caps.has3DTextures = IsGLExtensionSupported("GL_EXT_texture3D") || version >= 12;
    caps.npotSupport = IsGLExtensionSupported("GL_ARB_texture_non_power_of_two") ? 2 : 0;
    caps.hasTextureEdgeClamp = IsGLExtensionSupported("GL_SGIS_texture_edge_clamp") || version >= 12;
    caps.gl.hasRescaleNormal = IsGLExtensionSupported("GL_EXT_rescale_normal") || version >= 12;
    caps.gl.hasSeparateSpecular = version >= 12;
    caps.gl.hasBGRAUpload = version >= 12;

    // Multisampling needs both the GL extension and matching context formats. The pixel format
    // check that follows can still withdraw it.
    caps.hasMultiSample = IsGLExtensionSupported("GL_ARB_multisample") && QueryWGLExtension("WGL_ARB_multisample");
    caps.gl.hasWGLPixelFormat = QueryWGLExtension("WGL_ARB_pixel_format");
    if (!caps.gl.hasWGLPixelFormat)
    {
        caps.hasMultiSample = false;
        PrintToConsole("GL: disabling multisample because WGL_ARB_pixel_format not fully supported\n");
    }
    caps.gl.hasWGLSwapControl = QueryWGLExtension("WGL_EXT_swap_control");

    caps.hasRenderToTexture = IsGLExtensionSupported("GL_EXT_framebuffer_object");
    caps.hasRenderToCubemap = caps.hasRenderToTexture && caps.hasCubeMaps;
    caps.hasStencilInRenderTexture = IsGLExtensionSupported("GL_EXT_packed_depth_stencil");
    caps.hasTwoSidedStencil = version >= 20;

    caps.hasProjectedTextures = true;
    for (int format = 0; format <= 12; ++format)
        caps.supportsTextureFormat[format] = true;
    caps.hasNativeDepthTexture = true;
    caps.hasNativeDepthTextureWithStencil = true;
    caps.hasNativeShadowMap = false;
    caps.usesBGRAVertexColors = false;

    // Slots are filled from extensions except 4 to 6, which the probe sets by trying them. Slot 1
    // depends on depth textures alone and can be true without framebuffer objects.
    caps.supportsRenderTextureFormat[0] = caps.hasRenderToTexture;
    caps.supportsRenderTextureFormat[2] = caps.hasRenderToTexture && IsGLExtensionSupported("GL_ARB_texture_float") &&
                                          IsGLExtensionSupported("GL_ARB_half_float_pixel");
    caps.supportsRenderTextureFormat[1] = IsGLExtensionSupported("GL_ARB_depth_texture");
    if (caps.hasRenderToTexture)
        ProbeRenderTextureFormats(caps, gl);
    caps.supportsRenderTextureFormat[7] = caps.hasRenderToTexture;
    caps.supportsRenderTextureFormat[3] = false;
    caps.gl.hasFramebufferBlit = IsGLExtensionSupported("GL_EXT_framebuffer_blit");
    caps.hasAutoMipMapGeneration = version >= 14 || IsGLExtensionSupported("GL_SGIS_generate_mipmap");

    // 9-11: workarounds and what follows from them.
    driver.windowsVersionNumber = 0;
    // Must follow all the raw values so that nothing above overwrites a correction, and precede
    // the shader level so that corrected values decide it.
    ApplyGLDriverWorkarounds(caps, driver);
    // This flag withdraws render textures altogether. Every slot is cleared as well as the two
    // general flags, because callers may look at a single format, and slot 1 does not depend on
    // hasRenderToTexture.
    if (caps.gl.noFullscreenToggle)
    {
        caps.hasRenderToTexture = false;
        caps.hasRenderToCubemap = false;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = false;
    }
    // Tested after the workarounds, so support withdrawn there also brings the attribute count to
    // 0.
    if (!caps.hasVertexPrograms)
        caps.gl.maxVertexAttribs = 0;

    // 12: the shader level.
    ShaderLevelFeatures features;
    features.multitexture = caps.hasMultitexture;
    features.textureUnits = caps.maxTexUnits;
    features.cubeMaps = caps.hasCubeMaps;
    features.dot3Combiner = caps.gl.hasTextureEnvDot3;
    features.vertexPrograms = caps.hasVertexPrograms;
    features.volumeTextures = caps.has3DTextures;
    features.projectedTextures = caps.hasProjectedTextures;
    features.fragmentPrograms = caps.hasFragmentPrograms;
    // Both shader model tests read the native program limits in caps.gl. Those are only queried
    // when fragment programs exist, so the flag is passed along separately.
    features.fragmentShaderModel2 = GLFragmentLimitsReachShaderModel2(caps.gl);
    features.fragmentShaderModel3 = GLFragmentLimitsReachShaderModel3(caps.gl);
    caps.shaderCaps = ComputeShaderLevel(features);
}

// Fills the caps for the running process, using its own entry points and freshly gathered platform
// facts. A GL context must be current, because the fill queries the driver directly.
void FillGraphicsCapsGL(GraphicsCaps& caps)
{
    const GLPlatformInfo platform = GetGLPlatformInfo();
    FillGraphicsCapsGL(caps, GetGLEntryPoints(), platform);
}
