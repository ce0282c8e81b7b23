/*
 * Adds fog to shader model 3 assembly text, where the shaders have to compute it themselves. The
 * vertex patch copies the position's depth into a new dcl_fog output; the pixel patch declares the
 * matching input, turns it into a factor and blends the colour before the final write. Both edit a
 * copy and swap it in at the end, so a failed call leaves the text as it was. Text of another
 * shader version is left alone and counts as success.
 */
#include "Runtime/GfxDevice/d3d/ShaderPatchingD3D9.h"

#include <cctype>
#include <cstdio>

namespace
{
// Register numbers past this many digits are no registers; reading them would overflow.
const int kMaxRegisterDigits = 6;

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Here rather than from the utilities: the fog fuzz target compiles this file with the Direct3D 9
// layer alone.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The declaration goes after the version line (and the line breaks that end it).
bool InsertDeclaration(std::string& text, const std::string& registerText)
{
    // The version token is six characters long, as in "vs_3_0"; callers have already checked it.
    if (text.size() <= 6)
        return false;
    size_t at = 6;
    while (at < text.size() && !IsLineBreak(text[at]))
        ++at;
    if (at == text.size())
        return false;
    while (at < text.size() && IsLineBreak(text[at]))
        ++at;
    if (at == text.size())
        return false;
    text.insert(at, "dcl_fog " + registerText + "\n");
    return true;
}

size_t LineStart(const std::string& text, size_t at)
{
    while (at > 0 && !IsLineBreak(text[at - 1]))
        --at;
    return at;
}

size_t LineEnd(const std::string& text, size_t at)
{
    while (at < text.size() && !IsLineBreak(text[at]))
        ++at;
    return at;
}

// Formats that use fewer than four numbers leave the rest unread, which snprintf allows.
std::string FormatInstruction(const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    return line;
}
} // namespace

// Skips the rest of each dcl_ word and the blanks after it, then reads the register.
// "dcl_texcoord0 o3.xy" gives 3 for 'o'. With no match the result is -1, so adding one yields
// register 0.
int FindHighestDeclaredRegister(const std::string& text, char letter)
{
    int highest = -1;
    size_t at = text.find("dcl_");
    while (at != std::string::npos)
    {
        size_t p = at + 4;
        while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p < text.size() && text[p] == letter)
        {
            ++p;
            int number = 0;
            int digits = 0;
            while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && digits < kMaxRegisterDigits)
            {
                number = number * 10 + (text[p] - '0');
                ++digits;
                ++p;
            }
            // A letter without a number, or a number too long to be a register, declares nothing.
            const bool tooLong = p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]));
            if (digits > 0 && !tooLong && number > highest)
                highest = number;
        }
        at = text.find("dcl_", at + 4);
    }
    return highest;
}

// Looks for the line that writes o0, the position, and repeats it with the fog output as its
// target.
bool PatchVertexProgramForFog(std::string& text)
{
    if (!StartsWith(text, "vs_3_0"))
        return true;
    std::string patched = text;
    const std::string fogOutput = "o" + std::to_string(FindHighestDeclaredRegister(patched, 'o') + 1);
    if (!InsertDeclaration(patched, fogOutput))
        return false;

    bool wholePosition = false;
    // A separate depth write is preferred: "dp4 o0.z, v0, c2" is repeated as "dp4 o4, v0, c2".
    // Otherwise "mov o0, r0" is repeated as "mov o4, r0.z".
    size_t found = patched.find("o0.z,");
    if (found == std::string::npos)
    {
        found = patched.find("o0,");
        wholePosition = true;
    }
    if (found == std::string::npos)
        return false;
    const size_t start = LineStart(patched, found);
    const size_t end = LineEnd(patched, found);
    std::string copy = patched.substr(start, end - start);
    copy.replace(found - start, wholePosition ? 2 : 4, fogOutput);
    // Only the depth goes to the fog output.
    if (wholePosition)
        copy += ".z";
    // The copy follows the original directly, while the temporaries it reads still hold the same
    // values.
    if (end == patched.size())
        patched += "\n" + copy + "\n";
    else
        patched.insert(end, "\n" + copy);
    text.swap(patched);
    return true;
}

bool PatchPixelProgramForFog(std::string& text, int fogMode, int colorRegister, int parameterRegister)
{
    if (!StartsWith(text, "ps_3_0"))
        return true;
    if (fogMode < 1 || fogMode > 3 || colorRegister < 0 || parameterRegister < 0)
        return false;
    std::string patched = text;
    const int fogInput = FindHighestDeclaredRegister(patched, 'v') + 1;
    if (!InsertDeclaration(patched, "v" + std::to_string(fogInput) + ".x"))
        return false;

    // The temporaries read on the colour output lines must survive: the colour goes to another.
    bool used[32] = {};
    size_t at = patched.find("oC0");
    if (at == std::string::npos)
        return false;
    while (at != std::string::npos)
    {
        const size_t end = LineEnd(patched, at);
        for (size_t p = at + 3; p + 1 < end; ++p)
        {
            if (patched[p] != 'r' || !std::isdigit(static_cast<unsigned char>(patched[p + 1])))
                continue;
            // A letter before the r means it is part of a longer word, not a register.
            if (std::isalpha(static_cast<unsigned char>(patched[p - 1])))
                continue;
            int number = 0;
            size_t q = p + 1;
            // Stopping once the number passes 31 keeps it from overflowing and used from being
            // indexed out of range.
            while (q < end && std::isdigit(static_cast<unsigned char>(patched[q])) && number <= 31)
                number = number * 10 + (patched[q++] - '0');
            if (number <= 31)
                used[number] = true;
        }
        at = patched.find("oC0", at + 3);
    }
    // Picks the two lowest free temporaries: if only r0 is read, the colour goes to r1 and the
    // factor to r2.
    int color = 0;
    while (color < 32 && used[color])
        ++color;
    int factor = 0;
    while (factor < 32 && (used[factor] || factor == color))
        ++factor;
    // Covers the colour as well: if none was free for it, none is free for the factor.
    if (factor >= 32)
        return false;

    // oC0 can only be written, so the blend needs the colour in a temporary first.
    const std::string colorTemp = "r" + std::to_string(color);
    for (at = patched.find("oC0"); at != std::string::npos; at = patched.find("oC0", at + colorTemp.size()))
        patched.replace(at, 3, colorTemp);

    if (patched.empty() || !IsLineBreak(patched.back()))
        patched += "\n";
    const int f = factor;
    const int p = parameterRegister;
    switch (fogMode)
    {
    // Squared exponential: exp is base 2, so a density times depth of 2 gives 2^-4, or 1/16.
    case 3:
        patched += FormatInstruction("mul r%d.x, c%d.x, v%d.x\n", f, p, fogInput);
        patched += FormatInstruction("mul r%d.x, r%d.x, r%d.x\n", f, f, f);
        patched += FormatInstruction("exp_sat r%d.x, -r%d.x\n", f, f);
        break;
    // Exponential: a product of 1 gives a factor of 0.5.
    case 2:
        patched += FormatInstruction("mul r%d.x, c%d.y, v%d.x\n", f, p, fogInput);
        patched += FormatInstruction("exp_sat r%d.x, -r%d.x\n", f, f);
        break;
    // Linear: with z = -0.1 and w = 1, depth 5 gives 0.5, and the result is clamped to 0 to 1.
    default:
        patched += FormatInstruction("mad_sat r%d.x, c%d.z, v%d.x, c%d.w\n", f, p, fogInput, p);
        break;
    }
    // A factor of 1 keeps the shader's colour and 0 gives the fog colour. Only rgb is blended, so
    // alpha passes through.
    patched += FormatInstruction("lrp r%d.rgb, r%d.x, r%d, c%d\n", color, f, color, colorRegister);
    patched += FormatInstruction("mov oC0, r%d\n", color);
    text.swap(patched);
    return true;
}
