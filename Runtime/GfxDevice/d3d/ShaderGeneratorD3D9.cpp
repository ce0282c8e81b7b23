/*
 * Builds vs_2_0 assembly from a 64-bit state key by choosing text fragments, ordering them and
 * assigning registers. AddFragmentsForKey turns the key bits into a FragmentList, whose Add places
 * dependencies ahead of the fragment that needs them. LinkFragments then fills in the placeholders
 * of the texts and gathers the constant groups they read. FixedFunctionShaderCache runs both,
 * assembles the text, creates the shader on the device and keeps the outcome by key, failures
 * included. The fragment tables are coupled by index, so a change to a text often needs a matching
 * change in its table row.
 */
#include "Runtime/GfxDevice/d3d/ShaderGeneratorD3D9.h"

#include <cstdlib>
#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionKeyD3D9.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"

using namespace FixedFunctionKeyD3D9;

namespace
{
enum VertexInput : uint32_t
{
    kInputPosition = 1,
    kInputNormal = 2,
    kInputUV0 = 4,
    kInputUV1 = 8,
    kInputColor = 16,
};

// What the linker knows about one fragment text. Nothing derives these fields from the text, so
// they must be kept in step with it by hand: a value the text uses but the row omits is not kept
// alive over that fragment.
struct Fragment
{
    uint32_t inputs;
    // Must cover every constant register the text names, because only the groups reported here get
    // uploaded.
    uint32_t constantGroups;
    uint32_t dependencies; // bit 0 fragment 4, 1 fragment 5, 2 fragment 6, 3 fragment 7, 4 fragment 1
    // Set when the text holds $TMPARAM rows; the entry then needs a parameterIndex from 0 to 7.
    bool usesTextureMatrix;
    // Number of scratch registers, $TMP0 upwards. Their contents do not outlive the fragment.
    int temporaries;
    // Space-separated names of values that an earlier fragment must have written.
    const char* reads;
    // Space-separated names of values created or updated here. The light fragments list DIFFUSE
    // only here although their text also reads it, so the linker does not check that 15 or 19 ran
    // first; AddFragmentsForKey keeps that order.
    const char* writes;
};

// Indexed by fragment number, in step with kFragmentTexts. Row 7, for example, has dependencies
// 0x6, which is bits 1 and 2, so fragments 5 and 6 go in first and supply CNOR and VIEW. Lighting
// starts DIFFUSE at c45.xxxz, (0, 0, 0, 1), and the lights add to xyz only, so alpha stays 1 until
// an output fragment multiplies it by a material or vertex alpha.
const Fragment kFragments[kShaderFragmentCount] = {
    {0x1, 0x1, 0x0, false, 0, "", ""},                       // 0 transform to clip space
    {0x2, 0x0, 0x0, false, 0, "", "NORM"},                   // 1 load normal
    {0x0, 0x0, 0x10, false, 1, "NORM", "NORM"},              // 2 normalize normal
    {0x1, 0x0, 0x0, false, 0, "", "OPOS"},                   // 3 object-space position
    {0x1, 0x2, 0x0, false, 0, "", "CPOS"},                   // 4 eye-space position
    {0x0, 0x4, 0x10, false, 0, "NORM", "CNOR"},              // 5 eye-space normal
    {0x0, 0x0, 0x1, false, 0, "CPOS", "VIEW"},               // 6 view vector
    {0x0, 0x0, 0x6, false, 0, "CNOR VIEW", "REFL"},          // 7 reflection vector
    {0x0, 0x40, 0x8, false, 1, "REFL", "SPHR"},              // 8 sphere-map coordinates
    {0x4, 0x0, 0x0, false, 0, "", "UV0"},                    // 9 first texture coordinate
    {0x8, 0x0, 0x0, false, 0, "", "UV1"},                    // 10 second texture coordinate
    {0x0, 0x0, 0x0, false, 0, "$0", ""},                     // 11 texture output without matrix
    {0x0, 0x8, 0x0, true, 1, "$0", ""},                      // 12 texture output, 2-component matrix
    {0x0, 0x8, 0x0, true, 1, "$0", ""},                      // 13 texture output, 3-component matrix
    {0x10, 0x0, 0x0, false, 0, "", ""},                      // 14 unlit vertex colour
    {0x0, 0x40, 0x0, false, 0, "", "DIFFUSE"},               // 15 lighting start (diffuse only)
    {0x0, 0x240, 0x2, false, 1, "CNOR", "DIFFUSE"},          // 16 directional lights (diffuse)
    {0x0, 0x240, 0x3, false, 3, "CNOR CPOS", "DIFFUSE"},     // 17 point lights (diffuse)
    {0x0, 0x240, 0x3, false, 3, "CNOR CPOS", "DIFFUSE"},     // 18 spot lights (diffuse)
    {0x0, 0x40, 0x0, false, 0, "", "DIFFUSE SPECULAR"},      // 19 lighting start (diffuse and specular)
    {0x0, 0x340, 0x6, false, 2, "CNOR VIEW", "DIFFUSE SPECULAR"}, // 20 directional lights (diffuse and specular)
    {0x0, 0x340, 0x7, false, 3, "CNOR CPOS VIEW", "DIFFUSE SPECULAR"}, // 21 point lights (diffuse and specular)
    {0x0, 0x340, 0x7, false, 3, "CNOR CPOS VIEW", "DIFFUSE SPECULAR"}, // 22 spot lights (diffuse and specular)
    {0x0, 0xd0, 0x0, false, 0, "DIFFUSE", ""},               // 23 lit colour output (no colour material)
    {0x0, 0x140, 0x0, false, 0, "SPECULAR", ""},             // 24 specular output
    {0x10, 0x70, 0x0, false, 0, "DIFFUSE", ""},              // 25 lit colour output (ambient and diffuse)
    {0x10, 0xd0, 0x0, false, 0, "DIFFUSE", ""},              // 26 lit colour output (emission)
    {0x0, 0x40, 0x0, false, 0, "", ""},                      // 27 unlit white
};

// Placeholders are replaced as plain text: $O_ plus a name is a named value, $I_0 the value named
// by the parameter, $TMPn scratch, $TMPARAMn a texture matrix row and $PARAM the output index. No
// value name may therefore begin with another whole name. The light loops count in CNOR.w, which
// dp3 ignores: it starts at an index from c48 and advances by c45.y, 4, because each light spans
// c60 to c63 relative to it. Point and spot attenuation is 1 / (1 + c63.w * squared distance),
// zeroed once the squared distance exceeds c63.z.
const char* const kFragmentTexts[kShaderFragmentCount] = {
    // 0
    "dp4 oPos.x, $IPOS, c0\n"
    "dp4 oPos.y, $IPOS, c1\n"
    "dp4 oPos.z, $IPOS, c2\n"
    "dp4 oPos.w, $IPOS, c3\n",
    // 1
    "mov $O_NORM, $INOR\n",
    // 2
    "nrm $TMP0.xyz, $O_NORM\n"
    "mov $O_NORM.xyz, $TMP0\n",
    // 3
    "mov $O_OPOS, $IPOS\n",
    // 4
    "mul $O_CPOS, $IPOS.y, c5\n"
    "mad $O_CPOS, c4, $IPOS.x, $O_CPOS\n"
    "mad $O_CPOS, c6, $IPOS.z, $O_CPOS\n"
    "mad $O_CPOS, c7, $IPOS.w, $O_CPOS\n",
    // 5
    "mul $O_CNOR, $O_NORM.y, c9\n"
    "mad $O_CNOR, c8, $O_NORM.x, $O_CNOR\n"
    "mad $O_CNOR, c10, $O_NORM.z, $O_CNOR\n",
    // 6
    "dp3 $O_VIEW.w, $O_CPOS, $O_CPOS\n"
    "rsq $O_VIEW.w, $O_VIEW.w\n"
    "mul $O_VIEW, -$O_CPOS, $O_VIEW.w\n",
    // 7
    "mov $O_REFL.xyz, $O_VIEW\n"
    "dp3 $O_REFL.w, $O_REFL, $O_CNOR\n"
    "add $O_REFL.w, $O_REFL.w, $O_REFL.w\n"
    "mad $O_REFL.xyz, $O_REFL.w, $O_CNOR, -$O_REFL\n",
    // 8
    "mul $TMP0.xy, $O_REFL, $O_REFL\n"
    "add $O_SPHR.w, $TMP0.y, $TMP0.x\n"
    "add $O_SPHR.z, $O_REFL.z, c45.z\n"
    "mad $O_SPHR.z, $O_SPHR.z, $O_SPHR.z, $O_SPHR.w\n"
    "mul $O_SPHR.z, $O_SPHR.z, c45.y\n"
    "rsq $O_SPHR.z, $O_SPHR.z\n"
    "mad $O_SPHR.xy, $O_REFL, $O_SPHR.z, c45.w\n",
    // 9
    "mov $O_UV0, $IUV0\n",
    // 10
    "mov $O_UV1, $IUV1\n",
    // 11
    "mov oT$PARAM, $I_0\n",
    // 12
    "mul $TMP0, $I_0.y, $TMPARAM1\n"
    "mad $TMP0, $TMPARAM0, $I_0.x, $TMP0\n"
    "add oT$PARAM, $TMPARAM3, $TMP0\n",
    // 13
    "mul $TMP0, $I_0.y, $TMPARAM1\n"
    "mad $TMP0, $TMPARAM0, $I_0.x, $TMP0\n"
    "mad $TMP0, $TMPARAM2, $I_0.z, $TMP0\n"
    "add oT$PARAM, $TMPARAM3, $TMP0\n",
    // 14
    "mov oD0, $ICOL\n",
    // 15
    "mov $O_DIFFUSE, c45.xxxz\n",
    // 16
    "mov $O_CNOR.w, c48.y\n"
    "rep i1\n"
    "  mova a0.x, $O_CNOR.w\n"
    "  dp3 $TMP0.x, $O_CNOR, c61[a0.x]\n"
    "  slt $TMP0.w, c45.x, $TMP0.x\n"
    "  mul $TMP0.xyz, $TMP0.x, c62[a0.x]\n"
    "  mad $O_DIFFUSE.xyz, $TMP0.w, $TMP0, $O_DIFFUSE\n"
    "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
    "endrep\n",
    // 17
    "mov $O_CNOR.w, c48.z\n"
    "rep i2\n"
    "  mova a0.x, $O_CNOR.w\n"
    "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
    "  dp3 $TMP0.w, $TMP1, $TMP1\n"
    "  rsq $TMP1.w, $TMP0.w\n"
    "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
    "  dp3 $TMP1.x, $O_CNOR, $TMP1\n"
    "  slt $TMP1.y, c63[a0.x].z, $TMP0.w\n"
    "  mov $TMP1.z, c45.z\n"
    "  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP1.z\n"
    "  rcp $TMP0.w, $TMP0.w\n"
    "  mad $TMP0.w, $TMP1.y, -$TMP0.w, $TMP0.w\n"
    "  sge $TMP1.y, $TMP1.x, c45.x\n"
    "  mul $TMP2, $TMP1.x, c62[a0.x]\n"
    "  mul $TMP2, $TMP0.w, $TMP2\n"
    "  mad $O_DIFFUSE.xyz, $TMP1.y, $TMP2, $O_DIFFUSE\n"
    "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
    "endrep\n",
    // 18
    "mov $O_CNOR.w, c48.x\n"
    "rep i0\n"
    "  mova a0.x, $O_CNOR.w\n"
    "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
    "  dp3 $TMP0.w, $TMP1, $TMP1\n"
    "  rsq $TMP1.w, $TMP0.w\n"
    "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
    "  dp3 $TMP1.w, $O_CNOR, $TMP1\n"
    "  dp3 $TMP1.x, $TMP1, c61[a0.x]\n"
    "  add $TMP1.x, $TMP1.x, -c63[a0.x].y\n"
    "  mul $TMP1.x, $TMP1.x, c63[a0.x].x\n"
    "  mov $TMP1.z, c45.z\n"
    "  mad $TMP1.y, c63[a0.x].w, $TMP0.w, $TMP1.z\n"
    "  rcp $TMP1.y, $TMP1.y\n"
    "  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n"
    "  mad $TMP0.w, $TMP0.w, -$TMP1.y, $TMP1.y\n"
    "  max $TMP1.x, $TMP1.x, c45.x\n"
    "  min $TMP1.x, $TMP1.x, c45.z\n"
    "  mul $TMP0.w, $TMP0.w, $TMP1.x\n"
    "  sge $TMP1.x, $TMP1.w, c45.x\n"
    "  mul $TMP2, $TMP1.w, c62[a0.x]\n"
    "  mul $TMP2, $TMP0.w, $TMP2\n"
    "  mad $O_DIFFUSE.xyz, $TMP1.x, $TMP2, $O_DIFFUSE\n"
    "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
    "endrep\n",
    // 19
    "mov $O_DIFFUSE, c45.xxxz\n"
    "mov $O_SPECULAR, c45.x\n",
    // 20
    "mov $O_CNOR.w, c48.y\n"
    "rep i1\n"
    "  mova a0.x, $O_CNOR.w\n"
    "  mov $TMP0.xyz, c61[a0.x]\n"
    "  dp3 $TMP1.x, $O_CNOR, $TMP0\n"
    "  slt $TMP0.w, c45.x, $TMP1.x\n"
    "  mul $TMP1, $TMP1.x, c62[a0.x]\n"
    "  mad $O_DIFFUSE.xyz, $TMP0.w, $TMP1, $O_DIFFUSE\n"
    "  add $TMP0.xyz, $TMP0, $O_VIEW\n"
    "  nrm $TMP1.xyz, $TMP0\n"
    "  dp3 $TMP1.w, $TMP1, $O_CNOR\n"
    "  max $TMP1.w, $TMP1.w, c45.x\n"
    "  pow $TMP1.w, $TMP1.w, c47.w\n"
    "  mul $TMP1.w, $TMP1.w, $TMP0.w\n"
    "  mad $O_SPECULAR.xyz, $TMP1.w, c62[a0.x], $O_SPECULAR\n"
    "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
    "endrep\n",
    // 21
    "mov $O_CNOR.w, c48.z\n"
    "rep i2\n"
    "  mova a0.x, $O_CNOR.w\n"
    "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
    "  dp3 $TMP0.w, $TMP1, $TMP1\n"
    "  rsq $TMP1.w, $TMP0.w\n"
    "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
    "  dp3 $TMP0.x, $O_CNOR, $TMP1\n"
    "  slt $TMP0.y, c63[a0.x].z, $TMP0.w\n"
    "  mov $TMP0.z, c45.z\n"
    "  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP0.z\n"
    "  rcp $TMP0.w, $TMP0.w\n"
    "  mad $TMP0.w, $TMP0.y, -$TMP0.w, $TMP0.w\n"
    "  sge $TMP0.y, $TMP0.x, c45.x\n"
    "  mul $TMP2, $TMP0.x, c62[a0.x]\n"
    "  mul $TMP2, $TMP0.w, $TMP2\n"
    "  mad $O_DIFFUSE.xyz, $TMP0.y, $TMP2, $O_DIFFUSE\n"
    "  add $TMP2.xyz, $TMP1, $O_VIEW\n"
    "  nrm $TMP1.xyz, $TMP2\n"
    "  dp3 $TMP1.w, $TMP1, $O_CNOR\n"
    "  max $TMP1.w, $TMP1.w, c45.x\n"
    "  pow $TMP1.w, $TMP1.w, c47.w\n"
    "  mul $TMP1.w, $TMP1.w, $TMP0.w\n"
    "  mul $TMP1.w, $TMP1.w, $TMP0.y\n"
    "  mad $O_SPECULAR.xyz, $TMP1.w, c62[a0.x], $O_SPECULAR\n"
    "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
    "endrep\n",
    // 22
    "mov $O_CNOR.w, c48.x\n"
    "rep i0\n"
    "  mova a0.x, $O_CNOR.w\n"
    "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
    "  dp3 $TMP0.w, $TMP1, $TMP1\n"
    "  rsq $TMP1.w, $TMP0.w\n"
    "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
    "  dp3 $TMP1.w, $O_CNOR, $TMP1\n"
    "  dp3 $TMP0.x, $TMP1, c61[a0.x]\n"
    "  add $TMP0.x, $TMP0.x, -c63[a0.x].y\n"
    "  mul $TMP0.x, $TMP0.x, c63[a0.x].x\n"
    "  mov $TMP0.z, c45.z\n"
    "  mad $TMP0.y, c63[a0.x].w, $TMP0.w, $TMP0.z\n"
    "  rcp $TMP0.y, $TMP0.y\n"
    "  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n"
    "  mad $TMP0.w, $TMP0.w, -$TMP0.y, $TMP0.y\n"
    "  max $TMP0.x, $TMP0.x, c45.x\n"
    "  min $TMP0.x, $TMP0.x, c45.z\n"
    "  mul $TMP0.w, $TMP0.w, $TMP0.x\n"
    "  sge $TMP0.x, $TMP1.w, c45.x\n"
    "  mul $TMP2, $TMP1.w, c62[a0.x]\n"
    "  mul $TMP2, $TMP0.w, $TMP2\n"
    "  mad $O_DIFFUSE.xyz, $TMP0.x, $TMP2, $O_DIFFUSE\n"
    "  add $TMP2.xyz, $TMP1, $O_VIEW\n"
    "  nrm $TMP1.xyz, $TMP2\n"
    "  dp3 $TMP1.w, $TMP1, $O_CNOR\n"
    "  max $TMP1.w, $TMP1.w, c45.x\n"
    "  pow $TMP2.x, $TMP1.w, c47.w\n"
    "  mul $TMP2.x, $TMP2.x, $TMP0.w\n"
    "  mul $TMP2.x, $TMP2.x, $TMP0.x\n"
    "  mad $O_SPECULAR.xyz, $TMP2.x, c62[a0.x], $O_SPECULAR\n"
    "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
    "endrep\n",
    // 23
    "mul $O_DIFFUSE, $O_DIFFUSE, c46\n"
    "add $O_DIFFUSE.xyz, $O_DIFFUSE, c44\n"
    "min oD0, $O_DIFFUSE, c45.z\n",
    // 24
    "mul $O_SPECULAR, $O_SPECULAR, c47\n"
    "min oD1, $O_SPECULAR, c45.z\n",
    // 25
    "mul $O_DIFFUSE, $O_DIFFUSE, $ICOL\n"
    "mad $O_DIFFUSE.xyz, $ICOL, c57, $O_DIFFUSE\n"
    "add $O_DIFFUSE.xyz, $O_DIFFUSE, c44\n"
    "min oD0, $O_DIFFUSE, c45.z\n",
    // 26
    "mul $O_DIFFUSE, $O_DIFFUSE, c46\n"
    "add $O_DIFFUSE.xyz, c44, $O_DIFFUSE\n"
    "add $O_DIFFUSE, $O_DIFFUSE, $ICOL\n"
    "min oD0, $O_DIFFUSE, c45.z\n",
    // 27
    "mov oD0, c45.z\n",
};

// The position here is the bit number in Fragment::dependencies. Add walks the bits upwards, so
// 0x7 brings in 4, 5 and 6 in that order, and 6 finds the CPOS it needs already written.
const int kDependencyFragments[5] = {4, 5, 6, 7, 1};

struct InputName
{
    uint32_t bit;
    const char* placeholder;
    const char* declaration;
};

// Declarations are written in this order, whatever register numbers the inputs were given.
const InputName kInputs[5] = {
    {kInputPosition, "$IPOS", "dcl_position"}, {kInputNormal, "$INOR", "dcl_normal"},
    {kInputUV0, "$IUV0", "dcl_texcoord0"},      {kInputUV1, "$IUV1", "dcl_texcoord1"},
    {kInputColor, "$ICOL", "dcl_color"},
};

// vs_2_0 offers r0 to r11. Named values and scratch registers share them.
const int kTemporaryCount = 12;

// Runs of spaces give no empty words, and an empty string gives an empty list, so fragments
// without reads or writes simply pass through the linker's loops.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size())
    {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const size_t start = at;
        while (at < text.size() && text[at] != ' ')
            ++at;
        if (at > start)
            words.push_back(text.substr(start, at - start));
    }
    return words;
}

// The search resumes behind the inserted text, so a replacement is not itself expanded. The
// pattern must not be empty, since it would match at each position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The value a read word names: "$k" stands for the k-th word of the fragment's parameter.
bool ResolveName(const std::string& word, const FragmentList::Entry& entry, std::string& outName)
{
    if (word.empty() || word[0] != '$')
    {
        outName = word;
        return true;
    }
    const std::vector<std::string> parameterWords = Words(entry.parameter);
    // An index past the parameter's words, such as "$1" with the parameter "UV0", fails the link.
    // A negative number ends up here too, because the cast makes it huge.
    const size_t index = static_cast<size_t>(std::atoi(word.c_str() + 1));
    if (index >= parameterWords.size())
        return false;
    outName = parameterWords[index];
    return true;
}

// A value passed from fragment to fragment in a temporary. first and last are positions in the
// fragment list, both inclusive; reg stays -1 until the allocation pass.
struct NamedValue
{
    std::string name;
    int first = 0;
    int last = 0;
    int reg = -1;
};

int FindValue(const std::vector<NamedValue>& values, const std::string& name)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// The value a texture unit's source number supplies as coordinates. Null marks a number outside 0
// to 6, which AddFragmentsForKey rejects before it indexes kSourceFragments.
const char* SourceValueName(int source)
{
    static const char* const kNames[] = {"UV0", "UV1", "SPHR", "OPOS", "CPOS", "REFL", "CNOR"};
    return source >= 0 && source < 7 ? kNames[source] : nullptr;
}

// The fragment that writes the value at the same index in SourceValueName, so the two tables must
// change together: source 2 is SPHR, written by fragment 8.
const int kSourceFragments[7] = {9, 10, 8, 3, 4, 7, 5};
} // namespace

// Adding an entry that is already present succeeds without change, which lets several fragments
// share a dependency. The recursion ends because the table has no cycles: 8 needs 7, 7 needs 5 and
// 6, and those need 1 and 4. A false return can leave dependencies that were added before the
// failure in the list.
bool FragmentList::Add(int fragment, const char* parameter, int parameterIndex)
{
    if (fragment < 0 || fragment >= kShaderFragmentCount)
        return false;
    for (const Entry& entry : m_Entries)
    {
        // A null parameter and an empty one count as different. The index is part of the identity
        // as well: two units that both output UV0 need two entries, one for each oT register.
        const bool sameParameter = parameter == nullptr ? !entry.hasParameter
                                                        : entry.hasParameter && entry.parameter == parameter;
        if (entry.fragment == fragment && entry.parameterIndex == parameterIndex && sameParameter)
            return true;
    }
    for (int bit = 0; bit < 5; ++bit)
        if ((kFragments[fragment].dependencies & (1u << bit)) != 0 && !Add(kDependencyFragments[bit]))
            return false;
    // Tested after the dependencies, since they may have used up the room themselves.
    if (m_Entries.size() >= kMaxFragmentListEntries)
        return false;
    Entry entry;
    entry.fragment = fragment;
    entry.hasParameter = parameter != nullptr;
    entry.parameter = parameter != nullptr ? parameter : "";
    entry.parameterIndex = parameterIndex;
    m_Entries.push_back(entry);
    return true;
}

// Gathers inputs and value lifetimes, then assigns temporaries, and only then writes text, because
// a register choice depends on the whole lifetime of a value. On failure outText is empty, while
// outConstantGroups may hold the groups gathered so far.
bool LinkFragments(const FragmentList& fragments, std::string& outText, uint32_t& outConstantGroups)
{
    const std::vector<FragmentList::Entry>& entries = fragments.GetEntries();
    const int count = static_cast<int>(entries.size());
    outText.clear();
    outConstantGroups = 0;

    // Inputs get registers in the order the fragments first read them.
    int inputRegister[5] = {-1, -1, -1, -1, -1};
    // With fragments 0, 14 and 9, position becomes v0, colour v1 and the first texture coordinate
    // v2, though the declaration of v2 is written before that of v1.
    int nextInput = 0;
    for (const FragmentList::Entry& entry : entries)
        for (int i = 0; i < 5; ++i)
            if ((kFragments[entry.fragment].inputs & kInputs[i].bit) != 0 && inputRegister[i] < 0)
                inputRegister[i] = nextInput++;

    // Lifetimes of the named values, from the first write to the last use.
    std::vector<NamedValue> values;
    for (int f = 0; f < count; ++f)
    {
        const Fragment& fragment = kFragments[entries[f].fragment];
        outConstantGroups |= fragment.constantGroups;
        // Reads are looked up before this fragment's own writes are entered, so a fragment cannot
        // satisfy its own read.
        for (const std::string& word : Words(fragment.reads))
        {
            std::string name;
            if (!ResolveName(word, entries[f], name))
                return false;
            const int value = FindValue(values, name);
            if (value < 0)
                return false;
            values[value].last = f;
        }
        for (const std::string& name : Words(fragment.writes))
        {
            // A second write extends the value instead of starting a new one, so NORM keeps its
            // register when fragment 2 normalizes it in place.
            const int value = FindValue(values, name);
            if (value < 0)
                values.push_back({name, f, f, -1});
            else
                values[value].last = f;
        }
    }

    // Each value takes the lowest temporary free over its whole lifetime.
    std::vector<uint32_t> taken(static_cast<size_t>(count), 0);
    // For the list 0, 15, 1, 5, 16, 23, DIFFUSE lives over positions 1 to 5 and takes r0, NORM
    // over 2 to 3 and takes r1, and CNOR over 3 to 4 and takes r2. Fragment 16 at position 4 can
    // then use r1 as scratch.
    for (NamedValue& value : values)
    {
        uint32_t busy = 0;
        // Both ends count, so a value last read by a fragment never shares a register with one
        // that fragment writes. Fragment 5 needs this: its first line writes CNOR while later
        // lines still read NORM.
        for (int f = value.first; f <= value.last; ++f)
            busy |= taken[f];
        int reg = 0;
        while (reg < kTemporaryCount && (busy & (1u << reg)) != 0)
            ++reg;
        if (reg == kTemporaryCount)
            return false;
        value.reg = reg;
        for (int f = value.first; f <= value.last; ++f)
            taken[f] |= 1u << reg;
    }

    std::string text = "vs_2_0\n";
    for (int i = 0; i < 5; ++i)
        if (inputRegister[i] >= 0)
            text += std::string(kInputs[i].declaration) + " v" + std::to_string(inputRegister[i]) + "\n";

    for (int f = 0; f < count; ++f)
    {
        const FragmentList::Entry& entry = entries[f];
        const Fragment& fragment = kFragments[entry.fragment];
        std::string body = kFragmentTexts[entry.fragment];
        for (int i = 0; i < 5; ++i)
            if (inputRegister[i] >= 0)
                ReplaceAll(body, kInputs[i].placeholder, "v" + std::to_string(inputRegister[i]));
        for (const NamedValue& value : values)
            ReplaceAll(body, "$O_" + value.name, "r" + std::to_string(value.reg));
        // The parameter names values that already have registers, so with the parameter "SPHR" the
        // placeholder $I_0 becomes the register of SPHR.
        const std::vector<std::string> parameterWords = Words(entry.parameter);
        for (size_t k = 0; k < parameterWords.size(); ++k)
        {
            const int value = FindValue(values, parameterWords[k]);
            if (value >= 0)
                ReplaceAll(body, "$I_" + std::to_string(k), "r" + std::to_string(values[value].reg));
        }
        // Scratch comes from the registers no named value holds during this fragment. It is not
        // entered in taken, so the next fragment can reuse it, and reg only moves forward, which
        // keeps $TMP0 to $TMP2 distinct.
        int reg = 0;
        for (int t = 0; t < fragment.temporaries; ++t)
        {
            while (reg < kTemporaryCount && (taken[f] & (1u << reg)) != 0)
                ++reg;
            if (reg == kTemporaryCount)
                return false;
            ReplaceAll(body, "$TMP" + std::to_string(t), "r" + std::to_string(reg));
            ++reg;
        }
        if (fragment.usesTextureMatrix)
        {
            // Each unit owns four rows from c12 + 4 x unit. Unit 2 has c20 to c23, and unit 7 ends
            // at c43, just below the ambient colour in c44.
            if (entry.parameterIndex < 0 || entry.parameterIndex > 7)
                return false;
            for (int row = 0; row < 4; ++row)
                ReplaceAll(body, "$TMPARAM" + std::to_string(row),
                           "c" + std::to_string(12 + 4 * entry.parameterIndex + row));
        }
        // Without an index $PARAM stays in the text and the check below rejects the list.
        if (entry.parameterIndex >= 0)
            ReplaceAll(body, "$PARAM", std::to_string(entry.parameterIndex));
        // Any placeholder left means the list was not one the library can link.
        if (body.find('$') != std::string::npos)
            return false;
        text += "\n";
        text += body;
    }
    outText.swap(text);
    return true;
}

// List order is execution order, so each group below has to follow what it builds on. A lit key
// with directional lights only, and no specular, normalizing, vertex colour or texture units,
// gives 0, 15, 1, 5, 16, 23. On failure the list may be partly filled.
bool AddFragmentsForKey(uint64_t key, FragmentList& list)
{
    bool ok = list.Add(0);
    const bool normalize = (key & kNormalizeBit) != 0;
    if ((key & kLightingBit) != 0)
    {
        // Has to come before anything that brings in fragment 5, which transforms NORM as it finds
        // it and is not added a second time.
        if (normalize)
            ok = ok && list.Add(2);
        const bool specular = (key & kSpecularBit) != 0;
        // The start fragment sets the sums to which the light fragments add, so it goes ahead of
        // them.
        ok = ok && list.Add(specular ? 19 : 15);
        if ((key & kDirectionalLightsBit) != 0)
            ok = ok && list.Add(specular ? 20 : 16);
        if ((key & kPointLightsBit) != 0)
            ok = ok && list.Add(specular ? 21 : 17);
        if ((key & kSpotLightsBit) != 0)
            ok = ok && list.Add(specular ? 22 : 18);
        // Vertex colour takes part in lighting only if the key has its bit set: mode 1 adds it as
        // emission, mode 2 uses it for ambient and diffuse. Other combinations use the material
        // constants.
        const int colorMaterial = GetColorMaterial(key);
        if ((key & kVertexColorBit) != 0 && colorMaterial == 1)
            ok = ok && list.Add(26);
        else if ((key & kVertexColorBit) != 0 && colorMaterial == 2)
            ok = ok && list.Add(25);
        else
            ok = ok && list.Add(23);
        // SPECULAR is written only by the specular variants, so without them fragment 24 would
        // fail the link.
        if (specular)
            ok = ok && list.Add(24);
    }
    else
    {
        ok = ok && list.Add((key & kVertexColorBit) != 0 ? 14 : 27);
    }

    const int units = GetUnitCount(key);
    // There are eight texture outputs, oT0 to oT7, and constant space for eight matrices.
    if (units > 8)
        return false;
    for (int unit = 0; ok && unit < units; ++unit)
    {
        const int source = GetSource(key, unit);
        if (SourceValueName(source) == nullptr)
            return false;
        // On the unlit path the normal has not been normalized yet. On the lit path fragment 2 is
        // already present and this changes nothing.
        if (normalize && (source == kSourceSphereMap || source == kSourceCubeReflection || source == kSourceCubeNormal))
            ok = ok && list.Add(2);
        ok = ok && list.Add(kSourceFragments[source]);
    }
    // Units with the same source share one value, but each has its own output entry because the
    // unit number is part of it. Modes other than none and two-component use fragment 13.
    for (int unit = 0; ok && unit < units; ++unit)
    {
        const int mode = GetMatrixMode(key, unit);
        const int output = mode == kMatrixNone ? 11 : mode == kMatrix2 ? 12 : 13;
        ok = ok && list.Add(output, SourceValueName(GetSource(key, unit)), unit);
    }
    return ok;
}

FixedFunctionShaderCache::~FixedFunctionShaderCache()
{
    ReleaseFixedFunctionShaders();
}

// The returned pointer carries no extra reference: the cache owns the shader, and the pointer is
// good until ReleaseFixedFunctionShaders or destruction. The device is not part of the key, so a
// cache must be used with one device.
D3D9::VertexShader* FixedFunctionShaderCache::GetFixedFunctionShader(uint64_t key, D3D9::Device& device,
                                                                     uint32_t& outConstantGroups)
{
    const auto found = m_Shaders.find(key);
    if (found != m_Shaders.end())
    {
        outConstantGroups = found->second.constantGroups;
        return found->second.shader;
    }
    // Counts attempts rather than successes.
    ++m_BuildCount;
    Entry entry;
    FragmentList fragments;
    // Each stage runs only if the one before it succeeded. The text is kept once linked, so
    // GetText can still show it when assembly or creation fails.
    if (AddFragmentsForKey(key, fragments) && LinkFragments(fragments, entry.text, entry.constantGroups))
    {
        std::vector<uint32_t> code;
        if (AssembleD3D9Shader(entry.text, code))
        {
            // A failed creation stays null in the cache; the key falls back to no shader.
            if (device.CreateVertexShader(code.data(), &entry.shader) < 0)
                entry.shader = nullptr;
        }
    }
    outConstantGroups = entry.constantGroups;
    D3D9::VertexShader* shader = entry.shader;
    m_Shaders.emplace(key, std::move(entry));
    return shader;
}

// Null entries are dropped too, so a key that failed before is tried again when next requested.
// The build count carries on.
void FixedFunctionShaderCache::ReleaseFixedFunctionShaders()
{
    for (auto& item : m_Shaders)
        if (item.second.shader != nullptr)
            item.second.shader->Release();
    m_Shaders.clear();
}

// Also empty for a key that was tried but could not be linked.
std::string FixedFunctionShaderCache::GetText(uint64_t key) const
{
    const auto found = m_Shaders.find(key);
    return found != m_Shaders.end() ? found->second.text : std::string();
}
