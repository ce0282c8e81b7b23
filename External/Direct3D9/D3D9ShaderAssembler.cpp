#include "External/Direct3D9/D3D9ShaderAssembler.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace D3D9
{
namespace
{
// Shader levels as major * 10 + minor; the extended 2_x profiles count as 21.
enum Level
{
    kLevel11 = 11,
    kLevel12 = 12,
    kLevel13 = 13,
    kLevel14 = 14,
    kLevel20 = 20,
    kLevel2x = 21,
    kLevel30 = 30,
};

// Register kinds by the register type number of the token stream.
enum RegisterType : uint32_t
{
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegAddrOrTexture = 3,
    kRegRasterOut = 4,
    kRegAttributeOut = 5,
    kRegOutput = 6, // oT# before shader model 3, o# in vs_3_0
    kRegConstInt = 7,
    kRegColorOut = 8,
    kRegDepthOut = 9,
    kRegSampler = 10,
    kRegConstBool = 14,
    kRegLoop = 15,
    kRegMisc = 17,
    kRegPredicate = 19,
};

struct Profile
{
    bool pixel = false;
    int level = 0;
};

struct Register
{
    RegisterType type = kRegTemp;
    uint32_t number = 0;
    const char* name = "";
    bool hasNumber = true;
};

// How many registers of a kind a profile has (0: none).
uint32_t RegisterCount(const Profile& p, const std::string& name)
{
    const int l = p.level;
    if (!p.pixel)
    {
        if (name == "r")
            return l >= kLevel2x ? 32 : 12;
        if (name == "v")
            return 16;
        if (name == "c")
            return 256;
        if (name == "a")
            return 1;
        if (name == "i" || name == "b")
            return l >= kLevel20 ? 16 : 0;
        if (name == "al")
            return l >= kLevel20 ? 1 : 0;
        if (name == "p")
            return l >= kLevel2x ? 1 : 0;
        if (name == "s")
            return l >= kLevel30 ? 4 : 0;
        if (name == "o")
            return l >= kLevel30 ? 12 : 0;
        if (name == "opos" || name == "ofog" || name == "opts")
            return l < kLevel30 ? 1 : 0;
        if (name == "od")
            return l < kLevel30 ? 2 : 0;
        if (name == "ot")
            return l < kLevel30 ? 8 : 0;
        return 0;
    }
    if (name == "r")
        return l <= kLevel13 ? 2 : l == kLevel14 ? 6 : l == kLevel20 ? 12 : 32;
    if (name == "v")
        return l >= kLevel30 ? 10 : 2;
    if (name == "c")
        return l <= kLevel14 ? 8 : l < kLevel30 ? 32 : 224;
    if (name == "t")
        return l <= kLevel13 ? 4 : l == kLevel14 ? 6 : l < kLevel30 ? 8 : 0;
    if (name == "s")
        return l >= kLevel20 ? 16 : 0;
    if (name == "i" || name == "b")
        return l >= kLevel2x ? 16 : 0;
    if (name == "p")
        return l >= kLevel2x ? 1 : 0;
    if (name == "al" || name == "vpos" || name == "vface")
        return l >= kLevel30 ? 1 : 0;
    if (name == "oc")
        return l >= kLevel20 ? 4 : 0;
    if (name == "odepth")
        return l >= kLevel20 ? 1 : 0;
    return 0;
}

struct RegisterName
{
    const char* name;
    RegisterType type;
    bool numbered;
    uint32_t fixedNumber;
};

const RegisterName kRegisterNames[] = {
    {"r", kRegTemp, true, 0},          {"v", kRegInput, true, 0},         {"c", kRegConst, true, 0},
    {"a", kRegAddrOrTexture, true, 0}, {"t", kRegAddrOrTexture, true, 0}, {"s", kRegSampler, true, 0},
    {"i", kRegConstInt, true, 0},      {"b", kRegConstBool, true, 0},     {"p", kRegPredicate, true, 0},
    {"o", kRegOutput, true, 0},        {"od", kRegAttributeOut, true, 0}, {"ot", kRegOutput, true, 0},
    {"oc", kRegColorOut, true, 0},     {"opos", kRegRasterOut, false, 0}, {"ofog", kRegRasterOut, false, 1},
    {"opts", kRegRasterOut, false, 2}, {"odepth", kRegDepthOut, false, 0}, {"al", kRegLoop, false, 0},
    {"vpos", kRegMisc, false, 0},      {"vface", kRegMisc, false, 1},
};

bool IsOutputName(const std::string& name)
{
    return name == "o" || name == "od" || name == "ot" || name == "oc" || name == "opos" || name == "ofog" ||
           name == "opts" || name == "odepth";
}

// One instruction of the set: which profiles have it and how many operands it takes.
struct InstructionInfo
{
    const char* name;
    uint32_t opcode;
    uint32_t control;
    bool hasDestination;
    int sourceCount;
    int vertexMin, vertexMax; // 0: not in vertex shaders
    int pixelMin, pixelMax;   // 0: not in pixel shaders
};

const int kAll = 99;
const InstructionInfo kInstructions[] = {
    {"nop", 0, 0, false, 0, 11, kAll, 11, kAll},
    {"mov", 1, 0, true, 1, 11, kAll, 11, kAll},
    {"add", 2, 0, true, 2, 11, kAll, 11, kAll},
    {"sub", 3, 0, true, 2, 11, kAll, 11, kAll},
    {"mad", 4, 0, true, 3, 11, kAll, 11, kAll},
    {"mul", 5, 0, true, 2, 11, kAll, 11, kAll},
    {"rcp", 6, 0, true, 1, 11, kAll, 20, kAll},
    {"rsq", 7, 0, true, 1, 11, kAll, 20, kAll},
    {"dp3", 8, 0, true, 2, 11, kAll, 11, kAll},
    {"dp4", 9, 0, true, 2, 11, kAll, 12, kAll},
    {"min", 10, 0, true, 2, 11, kAll, 20, kAll},
    {"max", 11, 0, true, 2, 11, kAll, 20, kAll},
    {"slt", 12, 0, true, 2, 11, kAll, 0, 0},
    {"sge", 13, 0, true, 2, 11, kAll, 0, 0},
    {"exp", 14, 0, true, 1, 11, kAll, 20, kAll},
    {"log", 15, 0, true, 1, 11, kAll, 20, kAll},
    {"lit", 16, 0, true, 1, 11, kAll, 0, 0},
    {"dst", 17, 0, true, 2, 11, kAll, 0, 0},
    {"lrp", 18, 0, true, 3, 20, kAll, 11, kAll},
    {"frc", 19, 0, true, 1, 11, kAll, 20, kAll},
    {"m4x4", 20, 0, true, 2, 11, kAll, 20, kAll},
    {"m4x3", 21, 0, true, 2, 11, kAll, 20, kAll},
    {"m3x4", 22, 0, true, 2, 11, kAll, 20, kAll},
    {"m3x3", 23, 0, true, 2, 11, kAll, 20, kAll},
    {"m3x2", 24, 0, true, 2, 11, kAll, 20, kAll},
    {"loop", 27, 0, false, 2, 20, kAll, 30, kAll},
    {"endloop", 29, 0, false, 0, 20, kAll, 30, kAll},
    {"pow", 32, 0, true, 2, 20, kAll, 20, kAll},
    {"crs", 33, 0, true, 2, 20, kAll, 20, kAll},
    {"sgn", 34, 0, true, 3, 20, kAll, 0, 0},
    {"abs", 35, 0, true, 1, 20, kAll, 20, kAll},
    {"nrm", 36, 0, true, 1, 20, kAll, 20, kAll},
    {"sincos", 37, 0, true, 3, 20, kAll, 20, kAll}, // one source from shader model 3 on
    {"rep", 38, 0, false, 1, 20, kAll, 21, kAll},
    {"endrep", 39, 0, false, 0, 20, kAll, 21, kAll},
    {"if", 40, 0, false, 1, 20, kAll, 21, kAll},
    {"else", 42, 0, false, 0, 20, kAll, 21, kAll},
    {"endif", 43, 0, false, 0, 20, kAll, 21, kAll},
    {"break", 44, 0, false, 0, 21, kAll, 21, kAll},
    {"mova", 46, 0, true, 1, 20, kAll, 0, 0},
    {"texcoord", 64, 0, true, 0, 0, 0, 11, 13},
    {"texcrd", 64, 0, true, 1, 0, 0, 14, 14},
    {"texkill", 65, 0, true, 0, 0, 0, 11, kAll},
    {"tex", 66, 0, true, 0, 0, 0, 11, 13},
    {"texld", 66, 0, true, 2, 0, 0, 14, kAll}, // one source in ps_1_4
    {"texldp", 66, 1, true, 2, 0, 0, 20, kAll},
    {"texldb", 66, 2, true, 2, 0, 0, 20, kAll},
    {"texbem", 67, 0, true, 1, 0, 0, 11, 13},
    {"texbeml", 68, 0, true, 1, 0, 0, 11, 13},
    {"texreg2ar", 69, 0, true, 1, 0, 0, 11, 13},
    {"texreg2gb", 70, 0, true, 1, 0, 0, 11, 13},
    {"texm3x2pad", 71, 0, true, 1, 0, 0, 11, 13},
    {"texm3x2tex", 72, 0, true, 1, 0, 0, 11, 13},
    {"texm3x3pad", 73, 0, true, 1, 0, 0, 11, 13},
    {"texm3x3tex", 74, 0, true, 1, 0, 0, 11, 13},
    {"texm3x3spec", 76, 0, true, 2, 0, 0, 11, 13},
    {"texm3x3vspec", 77, 0, true, 1, 0, 0, 11, 13},
    {"expp", 78, 0, true, 1, 11, kAll, 20, kAll},
    {"logp", 79, 0, true, 1, 11, kAll, 20, kAll},
    {"cnd", 80, 0, true, 3, 0, 0, 11, 14},
    {"cmp", 88, 0, true, 3, 0, 0, 12, kAll},
    {"dp2add", 90, 0, true, 3, 0, 0, 20, kAll},
    {"dsx", 91, 0, true, 1, 0, 0, 21, kAll},
    {"dsy", 92, 0, true, 1, 0, 0, 21, kAll},
    {"texldd", 93, 0, true, 4, 0, 0, 21, kAll},
    {"texldl", 95, 0, true, 2, 30, kAll, 30, kAll},
};

const InstructionInfo* FindInstruction(const std::string& name)
{
    for (const InstructionInfo& info : kInstructions)
        if (name == info.name)
            return &info;
    return nullptr;
}

bool Available(const InstructionInfo& info, const Profile& p)
{
    if (p.pixel)
        return info.pixelMin != 0 && p.level >= info.pixelMin && p.level <= info.pixelMax;
    return info.vertexMin != 0 && p.level >= info.vertexMin && p.level <= info.vertexMax;
}

struct Usage
{
    const char* name;
    uint32_t value;
};

// Longer names first where one starts with another ("positiont", "position").
const Usage kUsages[] = {
    {"positiont", 9}, {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},
    {"psize", 4},     {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8},
    {"color", 10},    {"fog", 11},     {"depth", 12},      {"sample", 13},
};

const Usage kSamplerTypes[] = {{"2d", 2}, {"cube", 3}, {"volume", 4}};

std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(const std::string& s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return s.substr(begin, end - begin);
}

// Reads decimal digits at `at`; false when there are none or too many to be a register number.
bool ReadNumber(const std::string& s, size_t& at, uint32_t& out)
{
    const size_t start = at;
    out = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
    {
        if (at - start >= 6)
            return false;
        out = out * 10 + static_cast<uint32_t>(s[at] - '0');
        ++at;
    }
    return at > start;
}

int ComponentIndex(char c)
{
    switch (c)
    {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

class Assembler
{
public:
    Assembler(const char* text, size_t length) : m_Text(text), m_Length(text != nullptr ? length : 0) {}

    bool Run()
    {
        size_t at = 0;
        int lineNumber = 0;
        while (at < m_Length)
        {
            size_t end = at;
            while (end < m_Length && m_Text[end] != '\n' && m_Text[end] != '\r')
                ++end;
            ++lineNumber;
            m_Line = lineNumber;
            if (!Line(std::string(m_Text + at, end - at)))
                return false;
            // "\r\n" is one line break.
            if (end + 1 < m_Length && m_Text[end] == '\r' && m_Text[end + 1] == '\n')
                ++end;
            at = end + 1;
        }
        if (m_Line == 0)
            m_Line = 1;
        if (m_Profile.level == 0)
            return Fail("no version line");
        if (!m_Blocks.empty())
        {
            m_Line = m_Blocks.back().line;
            return Fail(std::string("'") + m_Blocks.back().opener + "' is never closed");
        }
        m_Tokens.push_back(kShaderEndToken);
        return true;
    }

    std::vector<uint32_t>& Tokens() { return m_Tokens; }
    const std::string& Error() const { return m_Error; }

private:
    struct Block
    {
        const char* opener;
        int line;
        bool sawElse;
    };

    struct Source
    {
        Register reg;
        std::string name;
        uint32_t modifier = 0;
        uint32_t swizzle = 0xE4;
        bool relative = false;
        Register relativeRegister;
        uint32_t relativeComponent = 0;
    };

    bool Fail(const std::string& message)
    {
        m_Error = "line " + std::to_string(m_Line) + ": " + message;
        return false;
    }

    bool Line(std::string line)
    {
        const size_t slashes = line.find("//");
        if (slashes != std::string::npos)
            line.resize(slashes);
        const size_t semicolon = line.find(';');
        if (semicolon != std::string::npos)
            line.resize(semicolon);
        line = Trim(line);
        if (line.empty())
            return true;
        if (m_Profile.level == 0)
            return Version(Lower(line));

        bool coIssue = false;
        if (line[0] == '+')
        {
            coIssue = true;
            line = Trim(line.substr(1));
            if (!m_Profile.pixel || m_Profile.level > kLevel14)
                return Fail("co-issue '+' needs ps_1_1 to ps_1_4");
            if (m_InstructionCount == 0)
                return Fail("co-issue '+' without an instruction before it");
        }
        size_t nameEnd = 0;
        while (nameEnd < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[nameEnd])) || line[nameEnd] == '_'))
            ++nameEnd;
        if (nameEnd == 0)
            return Fail("expected an instruction, found '" + line + "'");
        const std::string mnemonic = Lower(line.substr(0, nameEnd));
        const std::string rest = Trim(line.substr(nameEnd));
        std::vector<std::string> operands;
        if (!SplitOperands(rest, operands))
            return false;

        const size_t underscore = mnemonic.find('_');
        const std::string base = mnemonic.substr(0, underscore);
        const std::string suffix = underscore == std::string::npos ? "" : mnemonic.substr(underscore + 1);
        if (base == "dcl")
            return Declaration(suffix, operands, coIssue);
        if (base == "def" || base == "defi" || base == "defb")
        {
            if (!suffix.empty())
                return Fail("'" + mnemonic + "' takes no modifiers");
            return Definition(base, operands, coIssue);
        }
        return Instruction(base, suffix, operands, coIssue);
    }

    bool Version(const std::string& line)
    {
        struct Known
        {
            const char* text;
            bool pixel;
            int level;
        };
        const Known known[] = {
            {"vs_1_1", false, kLevel11}, {"vs_2_0", false, kLevel20}, {"vs_2_x", false, kLevel2x},
            {"vs_3_0", false, kLevel30}, {"ps_1_1", true, kLevel11},  {"ps_1_2", true, kLevel12},
            {"ps_1_3", true, kLevel13},  {"ps_1_4", true, kLevel14},  {"ps_2_0", true, kLevel20},
            {"ps_2_x", true, kLevel2x},  {"ps_3_0", true, kLevel30},
        };
        for (const Known& k : known)
        {
            if (line == k.text)
            {
                m_Profile.pixel = k.pixel;
                m_Profile.level = k.level;
                const uint32_t major = k.level / 10;
                const uint32_t minor = k.level == kLevel2x ? 1 : k.level % 10;
                m_Tokens.push_back((k.pixel ? kShaderPixelVersionBase : kShaderVertexVersionBase) | major << 8 | minor);
                return true;
            }
        }
        return Fail("expected a version line (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0), found '" + line + "'");
    }

    bool SplitOperands(const std::string& rest, std::vector<std::string>& out)
    {
        if (rest.empty())
            return true;
        size_t start = 0;
        int depth = 0;
        for (size_t i = 0; i <= rest.size(); ++i)
        {
            if (i < rest.size() && rest[i] == '[')
                ++depth;
            else if (i < rest.size() && rest[i] == ']')
                --depth;
            if (i == rest.size() || (rest[i] == ',' && depth == 0))
            {
                const std::string operand = Trim(rest.substr(start, i - start));
                if (operand.empty())
                    return Fail("empty operand");
                out.push_back(operand);
                start = i + 1;
            }
        }
        return true;
    }

    // Reads a register name and number at `at` and checks it against the profile.
    bool ReadRegister(const std::string& text, size_t& at, Register& out, std::string& outName, bool allowMissingNumber)
    {
        size_t end = at;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string name = Lower(text.substr(at, end - at));
        const RegisterName* found = nullptr;
        for (const RegisterName& candidate : kRegisterNames)
            if (name == candidate.name)
                found = &candidate;
        if (found == nullptr)
            return Fail("unknown register '" + text + "'");
        const uint32_t count = RegisterCount(m_Profile, name);
        if (count == 0)
            return Fail("register '" + text + "' does not exist in this shader version");
        at = end;
        out.type = found->type;
        out.name = found->name;
        out.hasNumber = true;
        outName = name;
        if (!found->numbered)
        {
            out.number = found->fixedNumber;
            return true;
        }
        if (!ReadNumber(text, at, out.number))
        {
            if (!allowMissingNumber)
                return Fail("register '" + text + "' has no number");
            out.number = 0;
            out.hasNumber = false;
            return true;
        }
        if (out.number >= count)
            return Fail("register '" + text + "' is out of range (" + std::to_string(count) + " in this version)");
        return true;
    }

    bool ReadMask(const std::string& text, size_t& at, uint32_t& outMask)
    {
        outMask = 0xF;
        if (at >= text.size() || text[at] != '.')
            return true;
        ++at;
        outMask = 0;
        int last = -1;
        while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])))
        {
            const int c = ComponentIndex(text[at]);
            if (c < 0 || c <= last)
                return Fail("bad write mask in '" + text + "'");
            outMask |= 1u << c;
            last = c;
            ++at;
        }
        if (outMask == 0)
            return Fail("empty write mask in '" + text + "'");
        return true;
    }

    bool ReadSwizzle(const std::string& text, size_t& at, uint32_t& outSwizzle)
    {
        ++at; // the '.'
        int components[4];
        int count = 0;
        while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])))
        {
            const int c = ComponentIndex(text[at]);
            if (c < 0 || count == 4)
                return Fail("bad swizzle in '" + text + "'");
            components[count++] = c;
            ++at;
        }
        if (count == 0)
            return Fail("empty swizzle in '" + text + "'");
        for (int i = count; i < 4; ++i)
            components[i] = components[count - 1];
        outSwizzle = 0;
        for (int i = 0; i < 4; ++i)
            outSwizzle |= static_cast<uint32_t>(components[i]) << (2 * i);
        return true;
    }

    static uint32_t RegisterToken(const Register& reg)
    {
        return 0x80000000u | (static_cast<uint32_t>(reg.type & 7) << 28) | (static_cast<uint32_t>(reg.type & 0x18) << 8) |
               (reg.number & 0x7FF);
    }

    bool Destination(const std::string& text, uint32_t resultModifier, uint32_t shift, uint32_t& outToken,
                     Register& outReg)
    {
        size_t at = 0;
        std::string name;
        if (!ReadRegister(text, at, outReg, name, false))
            return false;
        const bool writable = IsOutputName(name) || name == "r" || name == "p" || (name == "a" && !m_Profile.pixel) ||
                              (name == "t" && m_Profile.pixel && m_Profile.level <= kLevel14) ||
                              (name == "o" && !m_Profile.pixel);
        if (!writable)
            return Fail("register '" + text + "' cannot be written");
        uint32_t mask = 0xF;
        if (!ReadMask(text, at, mask))
            return false;
        if (at != text.size())
            return Fail("unexpected '" + text.substr(at) + "' after destination");
        outToken = RegisterToken(outReg) | mask << 16 | resultModifier << 20 | shift << 24;
        return true;
    }

    bool ReadRelative(const std::string& text, size_t& at, Source& source)
    {
        const size_t close = text.find(']', at);
        if (close == std::string::npos)
            return Fail("missing ']' in '" + text + "'");
        std::string inside = Trim(text.substr(at + 1, close - at - 1));
        at = close + 1;
        // "a0.x", "aL", either optionally "+ n" or after "n +".
        uint32_t offset = 0;
        const size_t plus = inside.find('+');
        std::string registerText = inside;
        if (plus != std::string::npos)
        {
            std::string left = Trim(inside.substr(0, plus));
            std::string right = Trim(inside.substr(plus + 1));
            std::string number = right;
            registerText = left;
            if (!left.empty() && std::isdigit(static_cast<unsigned char>(left[0])))
            {
                number = left;
                registerText = right;
            }
            size_t n = 0;
            if (!ReadNumber(number, n, offset) || n != number.size())
                return Fail("bad relative offset in '" + text + "'");
        }
        size_t r = 0;
        std::string name;
        if (!ReadRegister(registerText, r, source.relativeRegister, name, false))
            return false;
        if (name != "a" && name != "al")
            return Fail("relative addressing needs a0 or aL in '" + text + "'");
        source.relativeComponent = 0;
        if (r < registerText.size() && registerText[r] == '.')
        {
            ++r;
            if (r >= registerText.size() || ComponentIndex(registerText[r]) < 0)
                return Fail("bad relative component in '" + text + "'");
            source.relativeComponent = static_cast<uint32_t>(ComponentIndex(registerText[r]));
            ++r;
        }
        if (r != registerText.size())
            return Fail("bad relative address in '" + text + "'");
        const bool constant = source.name == "c";
        const bool loopIndexed = name == "al" && m_Profile.level >= kLevel30 && (source.name == "v" || source.name == "o");
        if (!(constant && (!m_Profile.pixel || (m_Profile.level >= kLevel30 && name == "al"))) && !loopIndexed)
            return Fail("register '" + text + "' cannot be addressed relatively");
        source.relative = true;
        const uint32_t count = RegisterCount(m_Profile, source.name);
        if (source.reg.number + offset >= count)
            return Fail("register '" + text + "' is out of range (" + std::to_string(count) + " in this version)");
        source.reg.number += offset;
        return true;
    }

    bool ReadSourceModifier(const std::string& text, size_t& at, uint32_t& modifier)
    {
        if (at >= text.size() || text[at] != '_')
            return true;
        size_t end = at + 1;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string word = Lower(text.substr(at + 1, end - at - 1));
        at = end;
        const bool ps1 = m_Profile.pixel && m_Profile.level <= kLevel14;
        const bool negated = modifier == 1;
        if (modifier != 0 && modifier != 1)
            return Fail("more than one source modifier in '" + text + "'");
        if (word == "bias" && ps1)
            modifier = negated ? 3 : 2;
        else if (word == "bx2" && ps1)
            modifier = negated ? 5 : 4;
        else if (word == "x2" && m_Profile.level == kLevel14 && m_Profile.pixel)
            modifier = negated ? 8 : 7;
        else if ((word == "dz" || word == "db") && m_Profile.level == kLevel14 && m_Profile.pixel && !negated)
            modifier = 9;
        else if ((word == "dw" || word == "da") && m_Profile.level == kLevel14 && m_Profile.pixel && !negated)
            modifier = 10;
        else if (word == "abs" && m_Profile.level >= kLevel30)
            modifier = negated ? 12 : 11;
        else
            return Fail("source modifier '_" + word + "' is not allowed here");
        return true;
    }

    bool ParseSource(const std::string& text, Source& source)
    {
        size_t at = 0;
        if (text.compare(0, 2, "1-") == 0)
        {
            if (!(m_Profile.pixel && m_Profile.level <= kLevel14))
                return Fail("'1-' needs ps_1_1 to ps_1_4");
            source.modifier = 6;
            at = 2;
        }
        else if (!text.empty() && text[0] == '-')
        {
            source.modifier = 1;
            at = 1;
        }
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (!ReadRegister(text, at, source.reg, source.name, true))
            return false;
        if (at < text.size() && text[at] == '[')
        {
            if (!ReadRelative(text, at, source))
                return false;
        }
        else if (!source.reg.hasNumber)
        {
            return Fail("register '" + text + "' has no number");
        }
        if (IsOutputName(source.name))
            return Fail("register '" + text + "' cannot be read");
        if (source.name == "a" && !source.relative)
            return Fail("register '" + text + "' can only be used as an address");
        const bool complement = source.modifier == 6;
        uint32_t modifier = complement ? 0 : source.modifier;
        if (!ReadSourceModifier(text, at, modifier))
            return false;
        if (at < text.size() && text[at] == '.')
        {
            if (!ReadSwizzle(text, at, source.swizzle))
                return false;
            if (!ReadSourceModifier(text, at, modifier))
                return false;
        }
        if (complement && modifier != 0)
            return Fail("'1-' cannot be combined with another modifier in '" + text + "'");
        if (!complement)
            source.modifier = modifier;
        if (at != text.size())
            return Fail("unexpected '" + text.substr(at) + "' in operand '" + text + "'");
        return true;
    }

    void EmitSource(const Source& source, std::vector<uint32_t>& tokens) const
    {
        uint32_t token = RegisterToken(source.reg) | source.swizzle << 16 | source.modifier << 24;
        if (source.relative)
            token |= 1u << 13;
        tokens.push_back(token);
        if (source.relative && m_Profile.level >= kLevel20)
        {
            const uint32_t c = source.relativeComponent;
            tokens.push_back(RegisterToken(source.relativeRegister) | (c | c << 2 | c << 4 | c << 6) << 16);
        }
    }

    uint32_t InstructionToken(uint32_t opcode, size_t length, bool coIssue) const
    {
        uint32_t token = opcode;
        if (m_Profile.level >= kLevel20)
            token |= static_cast<uint32_t>(length & 0xF) << 24;
        if (coIssue)
            token |= 1u << 30;
        return token;
    }

    bool Instruction(const std::string& base, const std::string& suffix, const std::vector<std::string>& operands,
                     bool coIssue)
    {
        const InstructionInfo* info = FindInstruction(base);
        if (info == nullptr)
            return Fail("unknown instruction '" + base + "'");
        if (!Available(*info, m_Profile))
            return Fail("instruction '" + base + "' is not available in this shader version");

        uint32_t resultModifier = 0;
        uint32_t shift = 0;
        size_t at = 0;
        while (at < suffix.size())
        {
            size_t end = suffix.find('_', at);
            if (end == std::string::npos)
                end = suffix.size();
            const std::string word = suffix.substr(at, end - at);
            at = end + 1;
            const bool ps1 = m_Profile.pixel && m_Profile.level <= kLevel14;
            if (word == "sat" && (m_Profile.pixel || m_Profile.level >= kLevel30))
                resultModifier |= 1;
            else if (word == "pp" && m_Profile.pixel && m_Profile.level >= kLevel20)
                resultModifier |= 2;
            else if (word == "centroid" && m_Profile.pixel && m_Profile.level >= kLevel20)
                resultModifier |= 4;
            else if (ps1 && shift == 0 && (word == "x2" || word == "x4" || word == "x8" || word == "d2" ||
                                           word == "d4" || word == "d8"))
                shift = word == "x2" ? 1 : word == "x4" ? 2 : word == "x8" ? 3 : word == "d2" ? 15 : word == "d4" ? 14 : 13;
            else
                return Fail("instruction modifier '_" + word + "' is not allowed on '" + base + "'");
        }
        if (!info->hasDestination && (resultModifier != 0 || shift != 0))
            return Fail("'" + base + "' takes no modifiers");

        int sourceCount = info->sourceCount;
        if (base == "sincos" && m_Profile.level >= kLevel30)
            sourceCount = 1;
        if (base == "texld" && m_Profile.level == kLevel14)
            sourceCount = 1;
        const size_t expected = static_cast<size_t>(sourceCount) + (info->hasDestination ? 1 : 0);
        if (operands.size() != expected)
            return Fail("'" + base + "' takes " + std::to_string(expected) + " operands, found " +
                        std::to_string(operands.size()));

        if (!Nesting(base))
            return false;

        std::vector<uint32_t> body;
        uint32_t writeMask = 0;
        size_t first = 0;
        if (info->hasDestination)
        {
            uint32_t token = 0;
            Register reg;
            if (!Destination(operands[0], resultModifier, shift, token, reg))
                return false;
            if (reg.type == kRegAddrOrTexture && !m_Profile.pixel && base != "mova" &&
                !(base == "mov" && m_Profile.level < kLevel20))
                return Fail("a0 is written by mova (mov in vs_1_1)");
            if (base == "mova" && !(reg.type == kRegAddrOrTexture))
                return Fail("mova writes a0");
            body.push_back(token);
            writeMask = token >> 16 & 0xF;
            first = 1;
        }
        if (!PixelShader1Order(base, writeMask, coIssue))
            return false;
        for (size_t i = first; i < operands.size(); ++i)
        {
            Source source;
            if (!ParseSource(operands[i], source))
                return false;
            if (!SourceKindFits(base, static_cast<int>(i - first), source))
                return false;
            EmitSource(source, body);
        }
        m_Tokens.push_back(InstructionToken(info->opcode, body.size(), coIssue) | info->control << 16);
        m_Tokens.insert(m_Tokens.end(), body.begin(), body.end());
        ++m_InstructionCount;
        return true;
    }

    // The pairing and ordering rules of ps_1_1 to ps_1_4: a co-issue group is two instructions,
    // one writing colour channels only and the other alpha only (the colour and alpha pipes run
    // side by side), neither a texture instruction; texture instructions come before any
    // arithmetic. (ps_1_4's second phase has no marker here, so its rule is the same.)
    bool PixelShader1Order(const std::string& base, uint32_t writeMask, bool coIssue)
    {
        if (!m_Profile.pixel || m_Profile.level > kLevel14)
            return true;
        const bool texture = base.compare(0, 3, "tex") == 0;
        if (texture && m_ArithmeticSeen)
            return Fail("texture instruction '" + base + "' after arithmetic (ps_1_x takes them first)");
        if (coIssue)
        {
            if (m_GroupSize != 1)
                return Fail("a co-issue group holds two instructions");
            if (texture || m_GroupIsTexture)
                return Fail("texture instructions cannot be co-issued");
            const auto colourOnly = [](uint32_t mask) { return mask != 0 && (mask & 8u) == 0; };
            if (!((colourOnly(m_GroupMask) && writeMask == 8u) || (m_GroupMask == 8u && colourOnly(writeMask))))
                return Fail("co-issued instructions must write the colour channels and alpha, one each");
            ++m_GroupSize;
        }
        else
        {
            m_GroupSize = base == "nop" ? 0 : 1;
            m_GroupMask = writeMask;
            m_GroupIsTexture = texture;
        }
        if (!texture && base != "nop")
            m_ArithmeticSeen = true;
        return true;
    }

    // Integer, boolean, loop and sampler registers only where an instruction names them.
    bool SourceKindFits(const std::string& base, int index, const Source& source)
    {
        const std::string& n = source.name;
        bool wantsSampler = (base == "texld" || base == "texldp" || base == "texldb" || base == "texldd" ||
                             base == "texldl") &&
                            index == 1 && m_Profile.level >= kLevel20;
        if (base == "rep")
            return n == "i" ? true : Fail("rep takes an integer register");
        if (base == "loop")
            return (index == 0 ? n == "al" : n == "i") ? true : Fail("loop takes aL and an integer register");
        if (base == "if")
            return (n == "b" || n == "p") ? true : Fail("if takes a boolean or predicate register");
        if (wantsSampler != (n == "s"))
            return Fail(wantsSampler ? "expected a sampler register" : "a sampler register is not allowed here");
        if (n == "i" || n == "b" || n == "al" || n == "p")
            return Fail("register '" + n + "' cannot be an operand of '" + base + "'");
        return true;
    }

    bool Nesting(const std::string& base)
    {
        if (base == "rep" || base == "loop" || base == "if")
        {
            if (m_Blocks.size() >= 24)
                return Fail("blocks nested too deeply");
            m_Blocks.push_back({base == "rep" ? "rep" : base == "loop" ? "loop" : "if", m_Line, false});
            return true;
        }
        if (base == "else")
        {
            if (m_Blocks.empty() || std::strcmp(m_Blocks.back().opener, "if") != 0 || m_Blocks.back().sawElse)
                return Fail("'else' without 'if'");
            m_Blocks.back().sawElse = true;
            return true;
        }
        const char* opener = base == "endrep" ? "rep" : base == "endloop" ? "loop" : base == "endif" ? "if" : nullptr;
        if (opener == nullptr)
        {
            if (base == "break" && m_Blocks.empty())
                return Fail("'break' outside a loop");
            return true;
        }
        if (m_Blocks.empty() || std::strcmp(m_Blocks.back().opener, opener) != 0)
            return Fail("'" + base + "' without '" + opener + "'");
        m_Blocks.pop_back();
        return true;
    }

    bool Declaration(const std::string& suffix, const std::vector<std::string>& operands, bool coIssue)
    {
        if (coIssue)
            return Fail("a declaration cannot be co-issued");
        if (m_Profile.pixel && m_Profile.level < kLevel20)
            return Fail("'dcl' needs ps_2_0 or later");
        if (operands.size() != 1)
            return Fail("'dcl' takes one operand");
        uint32_t usageToken = 0x80000000u;
        size_t at = 0;
        std::string name;
        Register reg;
        if (!ReadRegister(operands[0], at, reg, name, false))
            return false;
        if (name == "s")
        {
            const Usage* type = nullptr;
            for (const Usage& t : kSamplerTypes)
                if (suffix == t.name)
                    type = &t;
            if (type == nullptr)
                return Fail("a sampler declaration needs _2d, _cube or _volume");
            usageToken |= type->value << 27;
        }
        else if (!suffix.empty())
        {
            const Usage* usage = nullptr;
            for (const Usage& u : kUsages)
                if (suffix.compare(0, std::strlen(u.name), u.name) == 0)
                {
                    usage = &u;
                    break;
                }
            if (usage == nullptr)
                return Fail("unknown declaration usage '_" + suffix + "'");
            size_t digits = std::strlen(usage->name);
            uint32_t index = 0;
            if (digits < suffix.size() && (!ReadNumber(suffix, digits, index) || digits != suffix.size() || index > 15))
                return Fail("bad usage index in '_" + suffix + "'");
            usageToken |= usage->value | index << 16;
            const bool declarable = name == "v" || (name == "o" && !m_Profile.pixel);
            if (!declarable)
                return Fail("register '" + operands[0] + "' cannot take a usage declaration");
            if (m_Profile.pixel && m_Profile.level < kLevel30)
                return Fail("usage declarations in pixel shaders need ps_3_0");
        }
        else
        {
            const bool plain = m_Profile.pixel && m_Profile.level < kLevel30 && (name == "v" || name == "t");
            if (!plain)
                return Fail("'dcl' of '" + operands[0] + "' needs a usage");
        }
        uint32_t mask = 0xF;
        if (!ReadMask(operands[0], at, mask))
            return false;
        if (at != operands[0].size())
            return Fail("unexpected '" + operands[0].substr(at) + "' in declaration");
        m_Tokens.push_back(InstructionToken(31, 2, false));
        m_Tokens.push_back(usageToken);
        m_Tokens.push_back(RegisterToken(reg) | mask << 16);
        return true;
    }

    bool Definition(const std::string& base, const std::vector<std::string>& operands, bool coIssue)
    {
        if (coIssue)
            return Fail("a definition cannot be co-issued");
        const char* wanted = base == "def" ? "c" : base == "defi" ? "i" : "b";
        const size_t values = base == "defb" ? 1 : 4;
        if (operands.size() != values + 1)
            return Fail("'" + base + "' takes " + std::to_string(values + 1) + " operands");
        size_t at = 0;
        std::string name;
        Register reg;
        if (!ReadRegister(operands[0], at, reg, name, false))
            return false;
        if (name != wanted || at != operands[0].size())
            return Fail("'" + base + "' defines a " + wanted + " register, not '" + operands[0] + "'");
        std::vector<uint32_t> body;
        body.push_back(RegisterToken(reg) | 0xFu << 16);
        for (size_t i = 1; i < operands.size(); ++i)
        {
            const std::string& value = operands[i];
            char* end = nullptr;
            if (base == "defb")
            {
                const std::string lower = Lower(value);
                if (lower != "true" && lower != "false")
                    return Fail("'defb' takes true or false, not '" + value + "'");
                body.push_back(lower == "true" ? 1u : 0u);
            }
            else if (base == "defi")
            {
                const long number = std::strtol(value.c_str(), &end, 10);
                if (end == value.c_str() || *end != '\0' || number < -2147483647L - 1 || number > 2147483647L)
                    return Fail("bad integer '" + value + "'");
                body.push_back(static_cast<uint32_t>(static_cast<int32_t>(number)));
            }
            else
            {
                const float number = std::strtof(value.c_str(), &end);
                if (end == value.c_str() || *end != '\0')
                    return Fail("bad number '" + value + "'");
                uint32_t bits;
                std::memcpy(&bits, &number, sizeof bits);
                body.push_back(bits);
            }
        }
        const uint32_t opcode = base == "def" ? 81 : base == "defi" ? 48 : 47;
        m_Tokens.push_back(InstructionToken(opcode, body.size(), false));
        m_Tokens.insert(m_Tokens.end(), body.begin(), body.end());
        return true;
    }

    const char* m_Text;
    size_t m_Length;
    int m_Line = 0;
    Profile m_Profile;
    int m_InstructionCount = 0;
    // ps_1_x: the open co-issue group (its size, the first one's write mask, whether it is a
    // texture instruction) and whether arithmetic has begun.
    int m_GroupSize = 0;
    uint32_t m_GroupMask = 0;
    bool m_GroupIsTexture = false;
    bool m_ArithmeticSeen = false;
    std::vector<Block> m_Blocks;
    std::vector<uint32_t> m_Tokens;
    std::string m_Error;
};
} // namespace

Result D3DXAssembleShader(const char* text, size_t length, uint32_t flags, std::vector<uint32_t>& outTokens,
                          std::string& outErrors)
{
    (void)flags;
    outTokens.clear();
    outErrors.clear();
    Assembler assembler(text, length);
    if (!assembler.Run())
    {
        outErrors = assembler.Error();
        return kErrInvalidCall;
    }
    outTokens.swap(assembler.Tokens());
    return kOk;
}
} // namespace D3D9
