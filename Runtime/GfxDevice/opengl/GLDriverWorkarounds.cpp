/*
 * Turns a driver's identification strings and display-driver version into changes on a
 * GraphicsCaps record: features are switched off, flags are set and a very small video-memory
 * figure is raised. The version fix is a separate step that has to come first, because the rows
 * compare the corrected number held in the description. The rows run top to bottom on the same
 * record, so a later one sees what an earlier one cleared. No state is kept between calls.
 */
#include "Runtime/GfxDevice/opengl/GLDriverWorkarounds.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// A text shorter than the prefix does not match: "S3" does not begin with "S3 ".
bool BeginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool HasExtension(const GLDriverDescription& driver, const char* name)
{
    return IsWordInSpaceSeparatedList(driver.extensions.c_str(), name);
}

// The rows that compare the GL version need one: a version string that said nothing gives 0,
// which must not pass for "1.5 or older".
bool VersionAtMost(const GLDriverDescription& driver, int versionNumber)
{
    return driver.versionNumber > 0 && driver.versionNumber <= versionNumber;
}

// Clears the per-format table along with the two general flags, so no format stays supported once
// render textures are off. hasAutoMipMapGeneration is left alone; a row that wants it off clears
// it itself.
void TurnOffRenderTextures(GraphicsCaps& caps)
{
    caps.hasRenderToTexture = false;
    caps.hasRenderToCubemap = false;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = false;
}

// Runs even when the workarounds are disabled, so these flags never carry over a value from before
// the call.
void ClearWorkaroundFlags(GraphicsCaps& caps)
{
    caps.gl.forceWindowed = false;
    caps.gl.noFullscreenToggle = false;
    caps.gl.unusable = false;
    caps.d3d.atiFewTextureUnits = false;
    caps.d3d.slowINTZ = false;
    caps.d3d.nvidiaTwoTextureUnits = false;
    caps.d3d.noRenderToCubemap = false;
    caps.d3d.noFullscreenAA = false;
}

// Intel drivers end their version string in "- Build a.b.c.d"; true with the build as one number
// ((a * 100 + b) * 100 + c) * 10000 + d when all seven numbers are there.
bool ParseIntelBuild(const std::string& version, int64_t& outBuild)
{
    // Build 4.14.10.3691 packs as ((4 * 100 + 14) * 100 + 10) * 10000 + 3691 = 414103691, the
    // limit the old-driver row compares with.
    int major = 0, minor = 0, release = 0, a = 0, b = 0, c = 0, d = 0;
    // Decimal fields: a build part written with a leading zero is not octal.
    if (std::sscanf(version.c_str(), "%d.%d.%d - Build %d.%d.%d.%d", &major, &minor, &release, &a, &b, &c, &d) != 7)
        return false;
    // Wide arithmetic: a driver's string must not overflow the comparison.
    outBuild = ((static_cast<int64_t>(a) * 100 + b) * 100 + c) * 10000 + d;
    return true;
}

// The 9xx chips (915, 945, 946, 965, 963, the GMA 900 and 950 ...) are named by a number of
// exactly three digits that begins with 9: "Intel 945G", "Mesa DRI Intel(R) 965GM", "Intel(R) G965".
// Later chips are named otherwise ("HD Graphics 4000", "UHD Graphics 620", "Xe Graphics").
bool NamesIntel9xxChip(const std::string& renderer)
{
    for (size_t at = 0; at < renderer.size();)
    {
        if (renderer[at] < '0' || renderer[at] > '9')
        {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < renderer.size() && renderer[end] >= '0' && renderer[end] <= '9')
            ++end;
        if (end - at == 3 && renderer[at] == '9')
            return true;
        // Jumping over the whole run keeps the tail of a longer number from counting: in "1945"
        // the run has four digits, and "945" is not tried.
        at = end;
    }
    return false;
}

// The caller has already matched renderer and vendor. An unknown display driver leaves its name
// empty by default, so the rows that ask for ati2dvag do not match it.
void ApplyRadeonRows(GraphicsCaps& caps, const GLDriverDescription& driver)
{
    int major = 0, minor = 0, third = 0;
    // A version such as "2.0.4955 Release" gives third = 4955. With fewer than three numbers, the
    // rows that compare third are skipped.
    const bool threeNumbers = std::sscanf(driver.version.c_str(), "%d.%d.%d", &major, &minor, &third) == 3;
    const bool ati2dvag = driver.displayDriverName == "ati2dvag";

    if (threeNumbers && VersionAtMost(driver, 20) && third <= 5284 && Contains(driver.renderer, "FireGL"))
    {
        TurnOffRenderTextures(caps);
        PrintToConsole("GL: disabling render textures due to FireGL driver bugs\n");
    }
    // Tested before the next row may clear hasVertexPrograms, so a card that loses them there
    // keeps its VBOs.
    if (!caps.hasVertexPrograms)
    {
        caps.gl.hasVBO = false;
        PrintToConsole("GL: disabling VBOs due to Radeon driver bugs\n");
    }
    if (caps.hasVertexPrograms && threeNumbers && VersionAtMost(driver, 20) && third <= 4955 && ati2dvag &&
        driver.displayDriverVersion <= PackDriverVersion(6, 14, 10, 6517))
    {
        caps.hasVertexPrograms = false;
        PrintToConsole("GL: disabling vertex programs due to Radeon driver bugs\n");
    }
    if (ati2dvag && driver.displayDriverVersion < PackDriverVersion(6, 14, 10, 6599))
    {
        caps.npotSupport = 0;
        PrintToConsole("GL: disabling NPOT render textures due to Radeon driver bugs\n");
    }
    caps.hasRenderToCubemap = false;
    PrintToConsole("GL: disabling render-to-cubemap due to Radeon driver bugs\n");
    // 60 is Windows 6.0 in the major x 10 + minor form; where the number is 0, only the renderer
    // name can match.
    if (driver.windowsVersionNumber >= 60 || Contains(driver.renderer, "Radeon HD"))
    {
        caps.hasAutoMipMapGeneration = false;
        PrintToConsole("GL: disabling mipmapped render textures due to Radeon driver bugs\n");
    }
}
} // namespace

// Each part is cut to 16 bits and made unsigned before the shift, so a large part cannot reach a
// sign bit. For 6, 14, 10, 6517: high = 6 * 65536 + 14 = 393230 and low = 10 * 65536 + 6517 =
// 661877.
DriverVersion PackDriverVersion(int major, int minor, int build, int revision)
{
    DriverVersion version;
    version.high = (static_cast<uint32_t>(major) & 0xFFFF) << 16 | (static_cast<uint32_t>(minor) & 0xFFFF);
    version.low = (static_cast<uint32_t>(build) & 0xFFFF) << 16 | (static_cast<uint32_t>(revision) & 0xFFFF);
    return version;
}

bool AreGraphicsDriverWorkaroundsDisabled()
{
    const char* value = std::getenv("QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
    return value != nullptr && strcasecmp(value, "yes") == 0;
}

// Works on the caller's three numbers, not on driver.versionNumber, and changes them together so
// they keep agreeing: 21, 2, 1 becomes 11, 1, 1, while 15 is left as it is.
void ApplyGLVersionWorkaround(const GLDriverDescription& driver, int& versionNumber, int& major, int& minor)
{
    if (driver.workaroundsDisabled)
        return;
    if (BeginsWith(driver.vendor, "SiS") &&
        (Contains(driver.renderer, "Compatible VGA") || Contains(driver.renderer, "630/730")) && versionNumber >= 20)
    {
        PrintToConsole("GL: Wrong GL version reported, treating as GL 1.1\n");
        versionNumber = 11;
        major = 1;
        minor = 1;
    }
}

void ApplyGLDriverWorkarounds(GraphicsCaps& caps, const GLDriverDescription& driver)
{
    ClearWorkaroundFlags(caps);
    if (driver.workaroundsDisabled)
    {
        PrintToConsole("GL: disabling graphics workarounds\n");
        return;
    }

    const std::string& vendor = driver.vendor;
    const std::string& renderer = driver.renderer;
    const bool nvidia = Contains(vendor, "NVIDIA");
    const bool intel = Contains(vendor, "Intel");
    // Worked out once for the two rows below that use it, the 3D textures and the vertex programs.
    const bool oldNvidia = nvidia && VersionAtMost(driver, 15) && !HasExtension(driver, "GL_NV_texture_shader");

    if (renderer == "ATI Radeon 7000 OpenGL Engine" || renderer == "ATI Radeon 7500 OpenGL Engine")
    {
        caps.has3DTextures = false;
        PrintToConsole("GL: disabling 3D textures due to Radeon7x00 quirkiness\n");
    }
    if (oldNvidia)
        caps.has3DTextures = false;
    if (intel && !caps.hasFragmentPrograms)
    {
        caps.has3DTextures = false;
        PrintToConsole("GL: disabling 3D textures on Intel 8xx or earlier\n");
    }
    if (intel && caps.hasVertexPrograms && !caps.hasFragmentPrograms)
    {
        caps.hasVertexPrograms = false;
        PrintToConsole("GL: Disabling software vertex programs\n");
    }
    if (caps.hasVertexPrograms && oldNvidia)
    {
        caps.hasVertexPrograms = false;
        PrintToConsole("GL: Disabling software vertex programs\n");
    }
    // The revision carries the driver's number: 3082 is the 30.82 of the message. Without the
    // displayDriverKnown test, a version left at its default of zero would count as older.
    if (driver.displayDriverKnown && nvidia && driver.displayDriverName != "vga" &&
        driver.displayDriverVersion < PackDriverVersion(6, 13, 10, 3082))
    {
        TurnOffRenderTextures(caps);
        PrintToConsole("GL: Disabling render textures (nvidia driver older than 30.82)\n");
    }
    if (VersionAtMost(driver, 11) && Contains(renderer, "Savage") && BeginsWith(vendor, "S3 "))
    {
        caps.gl.noFullscreenToggle = true;
        TurnOffRenderTextures(caps);
        PrintToConsole("GL: Disabling fullscreen toggle due to S3 Savage crashes\n");
    }
    // Stays 0 when the string does not parse, but && then stops before the comparison, so an
    // unreadable version is not taken for an old build.
    int64_t intelBuild = 0;
    if (intel && ParseIntelBuild(driver.version, intelBuild) && intelBuild < 414103691)
    {
        caps.gl.forceWindowed = true;
        TurnOffRenderTextures(caps);
        PrintToConsole("GL: Disabling fullscreen and render textures due to old Intel driver\n");
    }
    if (intel && (Contains(renderer, "965/963") || Contains(renderer, "Broadwater")) && caps.hasRenderToTexture)
    {
        TurnOffRenderTextures(caps);
        caps.hasAutoMipMapGeneration = false;
        PrintToConsole("GL: Disabling render to texture on Intel card (buggy)\n");
    }
    // The shadows' depth render textures fail on the 9xx chips only; later Intel chips with the
    // same vendor string keep them.
    if (intel && caps.hasFragmentPrograms && NamesIntel9xxChip(renderer))
    {
        const int kDepthRenderTextureFormat = 1;
        caps.supportsRenderTextureFormat[kDepthRenderTextureFormat] = false;
        caps.hasRenderToCubemap = false;
        caps.hasAutoMipMapGeneration = false;
        // Ends its line, so the next console line is not glued to it.
        PrintToConsole("GL: disabling shadows on Intel 9xx (buggy)\n");
    }
    if (BeginsWith(vendor, "S3 ") && !HasExtension(driver, "GL_EXT_texture3D"))
    {
        caps.has3DTextures = false;
        PrintToConsole("GL: Disabling 3D textures because the card does not actually have them\n");
    }
    if (vendor == "SiS" && Contains(renderer, "Mirage"))
    {
        caps.gl.unusable = true;
        PrintToConsole("GL: SiS Mirage, broken OpenGL\n");
    }
    // The space in "ATI " matters: without it the letters inside "CORPORATION" would match too.
    if ((Contains(renderer, "Radeon") || Contains(renderer, "RADEON") || Contains(renderer, "FIREGL") ||
         Contains(renderer, "FireGL")) &&
        Contains(vendor, "ATI "))
        ApplyRadeonRows(caps, driver);

    // The two floors exclude each other: 16 MB becomes 32 on a card with fragment programs and
    // stays 16 on one without, where the floor is 8.
    if (caps.hasFragmentPrograms && caps.videoMemoryMB < 32.0f)
    {
        caps.videoMemoryMB = 32.0f;
        PrintToConsole("D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n");
    }
    if (!caps.hasFragmentPrograms && caps.videoMemoryMB < 8.0f)
    {
        caps.videoMemoryMB = 8.0f;
        PrintToConsole("D3D: VRAM amount suspiciously low (less than 8MB)\n");
    }
}
