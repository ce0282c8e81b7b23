#include "Runtime/GfxDevice/opengl/GpuProgramFogGL.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

namespace
{
const char kLineBreaks[] = "\r\n";

bool IsFogMode(int fogMode)
{
    return fogMode == kFogLinear || fogMode == kFogExp || fogMode == kFogExp2;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The first character after the line that holds `from` and the line breaks that follow it; npos
// when the text ends first.
size_t FindNextLineStart(const std::string& text, size_t from)
{
    const size_t lineEnd = text.find_first_of(kLineBreaks, from);
    if (lineEnd == std::string::npos)
        return std::string::npos;
    return text.find_first_not_of(kLineBreaks, lineEnd);
}

// The first character after the statement that starts at `from` (its ";" and the line breaks
// that follow); npos when the statement does not end, or the text ends after it.
size_t FindAfterStatement(const std::string& text, size_t from)
{
    const size_t semicolon = text.find(';', from);
    if (semicolon == std::string::npos)
        return std::string::npos;
    return text.find_first_not_of(kLineBreaks, semicolon + 1);
}

// Where the fog lines of a GLSL stage go: after the first statement, inside the stage's part
// (the first line after `marker`), that mentions `name`.
size_t FindGlslInsertion(const std::string& text, const char* marker, const std::string& name)
{
    const size_t part = text.find(marker);
    if (part == std::string::npos)
        return std::string::npos;
    const size_t body = FindNextLineStart(text, part);
    if (body == std::string::npos)
        return std::string::npos;
    const size_t use = text.find(name, body);
    if (use == std::string::npos)
        return std::string::npos;
    return FindAfterStatement(text, use + name.size());
}

const char* GlslFogFactorCode(int fogMode)
{
    switch (fogMode)
    {
    case kFogLinear:
        return "  float _patchFog = clamp (_quarn_FogParams.z * _quarn_FogVar + _quarn_FogParams.w, 0.0, 1.0);\n  ";
    case kFogExp:
        return "  float _patchFog = _quarn_FogParams.y * _quarn_FogVar;\n"
               "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
    default:
        return "  float _patchFog = _quarn_FogParams.x * _quarn_FogVar;\n"
               "  _patchFog = _patchFog * _patchFog;\n"
               "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
    }
}
} // namespace

bool PatchArbFragmentFog(std::string& text, int fogMode)
{
    static const char* const kOptions[] = {nullptr, "OPTION ARB_fog_linear;\n", "OPTION ARB_fog_exp;\n",
                                           "OPTION ARB_fog_exp2;\n"};
    if (!IsFogMode(fogMode) || text.find("OPTION ARB_fog_") != std::string::npos)
        return false;
    const size_t header = text.find("!!ARBfp1.0");
    if (header == std::string::npos)
        return false;
    const size_t firstInstruction = FindNextLineStart(text, header);
    if (firstInstruction == std::string::npos)
        return false;
    text.insert(firstInstruction, kOptions[fogMode]);
    return true;
}

bool PatchArbVertexFog(std::string& text)
{
    static const std::string kPosition = "result.position";
    static const std::string kPositionZ = "result.position.z";
    static const std::string kFogCoord = "result.fogcoord";
    if (text.find(kFogCoord) != std::string::npos)
        return false;
    bool writesDepthOnly = true;
    size_t match = text.find(kPositionZ);
    if (match == std::string::npos)
    {
        writesDepthOnly = false;
        match = text.find(kPosition);
        if (match == std::string::npos)
            return false;
    }

    const size_t lineBreakBefore = text.find_last_of(kLineBreaks, match);
    const size_t lineStart = lineBreakBefore == std::string::npos ? 0 : lineBreakBefore + 1;
    const size_t lineEnd = text.find_first_of(kLineBreaks, match);
    if (lineEnd == std::string::npos)
        return false;

    std::string line = text.substr(lineStart, lineEnd - lineStart);
    if (writesDepthOnly)
    {
        ReplaceAll(line, kPositionZ, kFogCoord);
    }
    else
    {
        // "MOV result.position, r0;" becomes "MOV result.fogcoord, r0.z;". A line that does not end
        // its instruction there (a comment after it, a statement split over lines) cannot be
        // rewritten so.
        const size_t last = line.find_last_not_of(" \t");
        if (last == std::string::npos || line[last] != ';')
            return false;
        line.erase(last);
        ReplaceAll(line, kPosition, kFogCoord);
        line += ".z;";
    }
    line += "\n";

    // Below the matched line, after its one line break ("\r\n" counts as one).
    size_t below = lineEnd + 1;
    if (text[lineEnd] == '\r' && below < text.size() && text[below] == '\n')
        ++below;
    text.insert(below, line);
    return true;
}

bool PatchGlslFog(std::string& text, int fogMode)
{
    if (!IsFogMode(fogMode))
        return false;
    std::string patched = "uniform vec4 _quarn_FogColor; uniform vec4 _quarn_FogParams;\n"
                          "varying float _quarn_FogVar;\n" +
                          text;

    const size_t vertexAt = FindGlslInsertion(patched, "#ifdef VERTEX", "gl_Position");
    if (vertexAt == std::string::npos)
        return false;
    patched.insert(vertexAt, "_quarn_FogVar = gl_Position.z;\n");

    std::string output = "gl_FragData[0]";
    size_t fragmentAt = FindGlslInsertion(patched, "#ifdef FRAGMENT", output);
    if (fragmentAt == std::string::npos)
    {
        output = "gl_FragColor";
        fragmentAt = FindGlslInsertion(patched, "#ifdef FRAGMENT", output);
    }
    if (fragmentAt == std::string::npos)
        return false;
    patched.insert(fragmentAt, GlslFogFactorCode(fogMode) + output + ".rgb = mix (_quarn_FogColor.rgb, " + output +
                                   ".rgb, _patchFog);\n");
    text.swap(patched);
    return true;
}
