/*
 * Turns packed texture-combiner words into something Direct3D 9 can run. CreateTextureCombinersD3D
 * first asks the shader cache for a ps_1_1 shader, which BuildCombinerPixelShaderText writes as
 * text and AssembleD3D9Shader turns into code. If that gives null, each stage is converted to
 * texture-stage states instead, and if one stage does not fit there either, the result is null.
 * Both routes split a word the same way: scale in the top byte, then operand A, the operation, and
 * operand B in the low byte. The cache owns the shaders; the combiners only borrow them.
 */
#include "Runtime/GfxDevice/d3d/CombinerD3D9.h"

#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Each flag is 1 shifted left by the operation's value minus one, as Direct3D lays out its
// texture-operation caps: kD3DTopModulate is 4, so its flag is 1 << 3 = 0x8, and kD3DTopLerp is
// 26, so its flag is 1 << 25 = 0x2000000. A new entry must keep to this.
enum : uint32_t
{
    kCapSelectArg1 = 0x2,
    kCapModulate = 0x8,
    kCapModulate2x = 0x10,
    kCapModulate4x = 0x20,
    kCapAdd = 0x40,
    kCapAddSigned = 0x80,
    kCapAddSigned2x = 0x100,
    kCapSubtract = 0x200,
    kCapDotProduct3 = 0x800000,
    kCapMultiplyAdd = 0x1000000,
    kCapLerp = 0x2000000,
};

// An operation and the caps flag it needs. Disabled entries can carry 0 because the operation
// itself is tested first.
struct TableEntry
{
    uint32_t operation;
    uint32_t capability;
};

// Two-operand operations by scale index (x1, x2, x4); DISABLE marks what stage states cannot do.
const TableEntry kOperationTable[8][3] = {
    {{kD3DTopSelectArg1, kCapSelectArg1}, {kD3DTopAdd, kCapAdd}, {kD3DTopDisable, 0}},
    {{kD3DTopModulate, kCapModulate}, {kD3DTopModulate2x, kCapModulate2x}, {kD3DTopModulate4x, kCapModulate4x}},
    {{kD3DTopAdd, kCapAdd}, {kD3DTopDisable, 0}, {kD3DTopDisable, 0}},
    {{kD3DTopAddSigned, kCapAddSigned}, {kD3DTopAddSigned2x, kCapAddSigned2x}, {kD3DTopDisable, 0}},
    {{kD3DTopSubtract, kCapSubtract}, {kD3DTopDisable, 0}, {kD3DTopDisable, 0}},
    {{kD3DTopLerp, kCapLerp}, {kD3DTopDisable, 0}, {kD3DTopDisable, 0}},
    {{kD3DTopDotProduct3, kCapDotProduct3}, {kD3DTopDisable, 0}, {kD3DTopDisable, 0}},
    {{kD3DTopDotProduct3, kCapDotProduct3}, {kD3DTopDisable, 0}, {kD3DTopDisable, 0}},
};

// Maps the top byte, a factor of 1, 2 or 4, to a column of kOperationTable and of the destination
// suffixes: 0x02000000 gives 1. Other factors give -1, which callers must test before indexing.
int ScaleIndex(uint32_t word)
{
    switch (word >> 24)
    {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}

// Translates an operand byte into a stage argument: the low two bits pick the source, the flags
// add modifiers. The primary colour is a parameter because it comes from the diffuse colour or the
// texture factor, depending on the pass.
uint32_t StageArgument(int sourceByte, bool alpha, uint32_t primary)
{
    static const uint32_t kSources[4] = {kD3DTaCurrent, kD3DTaTexture, kD3DTaTFactor, 0};
    uint32_t argument = (sourceByte & 3) == kCombinerSrcPrimary ? primary : kSources[sourceByte & 3];
    if ((sourceByte & kCombinerSrcOneMinus) != 0)
        argument |= kD3DTaComplement;
    // An alpha operation reads the alpha of its arguments anyway, so replication is needed only
    // when a colour operation asks for a source's alpha.
    if ((sourceByte & kCombinerSrcAlpha) != 0 && !alpha)
        argument |= kD3DTaAlphaReplicate;
    return argument;
}

// Starts at 1, so the first IDs differ from the 0 of a default TextureCombinersD3D.
int s_NextUniqueID = 1;

// Whether a combiner word reads the stage's constant colour (the texture factor of stage states).
bool ReadsConstant(uint32_t word)
{
    // The third operand has no byte of its own: its source is the low two bits of the operation,
    // and counts only with the three-argument flag. Without that test a two-operand operation with
    // the same low bits would pass for a constant read.
    const int op = static_cast<int>(word >> 8 & 0xFF);
    const bool c = (op & kCombinerThreeArgument) != 0 && (op & 3) == kCombinerSrcConstant;
    return (word >> 16 & 3) == kCombinerSrcConstant || (word & 3) == kCombinerSrcConstant || c;
}

// ---- The pixel-shader text ----

struct Registers
{
    std::string previous;
    std::string texture;
    std::string constant;
    std::string primary;
};

// One half of a stage's colour and alpha pair, kept in pieces until all stages are built, because
// a later stage may still add _sat to the name. The rest begins with the scale suffix, so "mul"
// and "_x2 r0.rgb, t0, v0" join to "mul_x2 r0.rgb, t0, v0".
struct Instruction
{
    std::string moves; // lines that put a constant into r1 first
    std::string name;
    std::string rest;  // destination and operands
    bool present = false;
};

// How one operand is written: its text, and a move of the stage constant into r1 when ps_1_1
// cannot take the constant there directly.
struct OperandRules
{
    bool constantMustMove = false; // dot products and the "_bias" operand
    bool biasOperand = false;
    const char* suffix = "";
    const char* prefix = "";
};

// Writes one operand, such as t0.a for a texture's alpha in a colour instruction or 1-r0 for an
// inverted previous result. The operands of one instruction must share the same ioMove, since they
// also share r1. On false the whole instruction has to be dropped.
bool WriteOperand(int sourceByte, bool alphaChannel, const Registers& regs, const OperandRules& rules,
                  std::string& outOperand, std::string& ioMove)
{
    const int source = sourceByte & 3;
    const bool selectAlpha = (sourceByte & kCombinerSrcAlpha) != 0 && !alphaChannel;
    const bool oneMinus = (sourceByte & kCombinerSrcOneMinus) != 0;
    const std::string& reg = source == kCombinerSrcPrevious  ? regs.previous
                             : source == kCombinerSrcTexture ? regs.texture
                             : source == kCombinerSrcConstant ? regs.constant
                                                              : regs.primary;
    std::string operand;
    // The stage constant goes through r1 when it is inverted or the rules demand it: an inverted
    // c0 in a colour instruction becomes the move "mov_sat r1.rgb, c0" and the operand "1-r1".
    if (source == kCombinerSrcConstant && (oneMinus || rules.constantMustMove))
    {
        std::string move;
        if (alphaChannel)
            move = "mov_sat r1.a, " + reg + "\n";
        else if (!selectAlpha)
            move = "mov_sat r1.rgb, " + reg + "\n";
        else if (rules.biasOperand && !oneMinus)
            move = "mov_sat r1.rgb, " + reg + ".a\n";
        else
            return false; // r1's alpha is never written: the stage states do this one
        // r1 holds one value per instruction half. Two operands can share it if they need the same
        // move; a colour instruction that wants both c0 and c0.a in r1.rgb fails here.
        if (!ioMove.empty() && ioMove != move)
            return false;
        ioMove = move;
        operand = oneMinus ? "1-r1" : "r1";
    }
    else
    {
        operand = (oneMinus ? "1-" : "") + reg + (selectAlpha ? ".a" : "");
    }
    // ps_1_1 takes one source modifier per operand.
    if (oneMinus && (*rules.suffix != '\0' || *rules.prefix != '\0'))
        return false;
    outOperand = rules.prefix + operand + rules.suffix;
    return true;
}

// The instruction of one channel of a stage; false when the text cannot express it.
bool WriteInstruction(uint32_t word, bool alphaChannel, const Registers& regs, Instruction& out,
                      bool& outSaturatePrevious)
{
    const int scale = ScaleIndex(word);
    if (scale < 0)
        return false;
    const int a = static_cast<int>(word >> 16 & 0xFF);
    const int b = static_cast<int>(word & 0xFF);
    const int op = static_cast<int>(word >> 8 & 0xFF);
    static const char* const kDestinations[3] = {" r0", "_x2 r0", "_x4 r0"};
    std::string destination = kDestinations[scale];
    // In a colour instruction only the four-channel dot product goes without a write mask: it
    // fills r0.a as well, so its stage needs no alpha half.
    if (!alphaChannel && op != kCombinerDot3RGBA)
        destination += ".rgb";
    else if (alphaChannel)
        destination += ".a";

    // The suffixes change how a value is read: _bias subtracts 0.5 and _bx2 maps 0..1 to -1..1, so
    // 0.75 is read as 0.25 and 0.5 respectively.
    OperandRules plain;
    OperandRules bias;
    bias.constantMustMove = true;
    bias.biasOperand = true;
    bias.suffix = "_bias";
    OperandRules dot;
    dot.constantMustMove = true;
    dot.suffix = "_bx2";
    OperandRules negated;
    negated.prefix = "-";

    std::string move;
    std::string operandA, operandB, operandC;
    outSaturatePrevious = false;
    if ((op & kCombinerThreeArgument) != 0)
    {
        // Bits 0 and 1 of the operation name the third operand's source and bit 3 inverts it; its
        // alpha is what gets read. Bits 5 and 6 hold the mode.
        const int c = (op & 3) | kCombinerSrcAlpha | ((op & 8) != 0 ? kCombinerSrcOneMinus : 0);
        const int mode = op >> 5 & 3;
        if (!WriteOperand(a, alphaChannel, regs, plain, operandA, move) ||
            !WriteOperand(c, alphaChannel, regs, plain, operandC, move))
            return false;
        // Operand B is the addend of the mad below: biased for the signed add, negated for the
        // subtract, plain otherwise. The interpolation takes it plain too.
        const OperandRules& rulesB = mode == kCombinerModeMultiplySignedAdd ? bias
                                     : mode == kCombinerModeMultiplySubtract ? negated
                                                                              : plain;
        if (!WriteOperand(b, alphaChannel, regs, rulesB, operandB, move))
            return false;
        if (mode == kCombinerModeLerp)
        {
            // lrp computes C * A + (1 - C) * B, so the factor is written first: C = 0.25, A = 1
            // and B = 0 give 0.25.
            out.name = "lrp";
            out.rest = destination + ", " + operandC + ", " + operandA + ", " + operandB;
            // r0 can leave 0..1 in ps_1_1, and such a factor would extrapolate instead of
            // blending. The flag asks the caller to clamp the instruction that wrote r0.
            outSaturatePrevious = (c & 3) == kCombinerSrcPrevious;
        }
        else
        {
            out.name = "mad";
            out.rest = destination + ", " + operandA + ", " + operandC + ", " + operandB;
            outSaturatePrevious = mode == kCombinerModeMultiplySignedAdd && (b & 3) == kCombinerSrcPrevious;
        }
    }
    else
    {
        switch (op)
        {
        case kCombinerReplace:
            if (!WriteOperand(a, alphaChannel, regs, plain, operandA, move))
                return false;
            out.name = "mov";
            out.rest = destination + ", " + operandA;
            break;
        case kCombinerModulate:
        case kCombinerAdd:
        case kCombinerSubtract:
            if (!WriteOperand(a, alphaChannel, regs, plain, operandA, move) ||
                !WriteOperand(b, alphaChannel, regs, plain, operandB, move))
                return false;
            out.name = op == kCombinerModulate ? "mul" : op == kCombinerAdd ? "add" : "sub";
            out.rest = destination + ", " + operandA + ", " + operandB;
            break;
        case kCombinerAddSigned:
            if (!WriteOperand(a, alphaChannel, regs, plain, operandA, move) ||
                !WriteOperand(b, alphaChannel, regs, bias, operandB, move))
                return false;
            // Computes A + (B - 0.5): 0.6 and 0.7 give 0.8. The previous stage is asked to
            // saturate only when the biased operand B is its result.
            out.name = "add";
            out.rest = destination + ", " + operandA + ", " + operandB;
            outSaturatePrevious = (b & 3) == kCombinerSrcPrevious;
            break;
        case kCombinerDot3:
        case kCombinerDot3RGBA:
            // The alpha pipe of ps_1_1 has no dot product.
            if (alphaChannel)
                return false;
            if (!WriteOperand(a, alphaChannel, regs, dot, operandA, move) ||
                !WriteOperand(b, alphaChannel, regs, dot, operandB, move))
                return false;
            out.name = "dp3";
            out.rest = destination + ", " + operandA + ", " + operandB;
            break;
        default:
            // Two-operand interpolation has no instruction of its own: the stage states do it.
            return false;
        }
    }
    out.moves = move;
    out.present = true;
    return true;
}

// Clamps an instruction that is already built. The test matters after a four-channel dot product:
// both halves of the next stage may then ask for a clamp on the same colour instruction, and the
// suffix must not appear twice.
void AddSaturate(Instruction& instruction)
{
    if (instruction.name.find("_sat") == std::string::npos)
        instruction.name += "_sat";
}
} // namespace

// Converts one channel of a stage and writes `out` only on success. An operation Direct3D defines
// but the device's caps lack is refused like one that has no stage form.
bool ConvertCombinerToStageStates(uint32_t word, bool alpha, uint32_t primary, const CombinerCapsD3D9& caps,
                                  CombinerStageOpD3D9& out)
{
    const int scale = ScaleIndex(word);
    if (scale < 0)
        return false;
    const int a = static_cast<int>(word >> 16 & 0xFF);
    const int b = static_cast<int>(word & 0xFF);
    const int op = static_cast<int>(word >> 8 & 0xFF);
    const uint32_t argumentA = StageArgument(a, alpha, primary);
    const uint32_t argumentB = StageArgument(b, alpha, primary);
    if ((op & kCombinerThreeArgument) != 0)
    {
        const int c = (op & 3) | kCombinerSrcAlpha | ((op & 8) != 0 ? kCombinerSrcOneMinus : 0);
        const uint32_t argumentC = StageArgument(c, alpha, primary);
        const int mode = op >> 5 & 3;
        // The three-operand operations have no scaled variants, so a factor of 2 or 4 is refused.
        if (scale != 0)
            return false;
        if (mode == kCombinerModeLerp && (caps.textureOpCaps & kCapLerp) != 0)
        {
            // The initialiser follows the member order operation, argument1, argument2, argument0.
            // Direct3D's interpolation takes its factor from argument0, hence operand C comes
            // last.
            out = {kD3DTopLerp, argumentA, argumentB, argumentC};
            return true;
        }
        if (mode == kCombinerModeMultiplyAdd && (caps.textureOpCaps & kCapMultiplyAdd) != 0)
        {
            // Here argument0 is the addend: argument1 * argument2 + argument0 gives A * C + B.
            out = {kD3DTopMultiplyAdd, argumentA, argumentC, argumentB};
            return true;
        }
        return false;
    }
    if (op > kCombinerDot3RGBA)
        return false;
    const TableEntry& entry = kOperationTable[op][scale];
    if (entry.operation == kD3DTopDisable || (caps.textureOpCaps & entry.capability) == 0)
        return false;
    out.operation = entry.operation;
    out.argument1 = argumentA;
    // A replace scaled by 2 is listed as an addition, so its second argument must be A again: A +
    // A turns 0.3 into 0.6. The unscaled replace selects argument1 and ignores this one.
    out.argument2 = op == kCombinerReplace ? argumentA : argumentB;
    // Matters for the table's interpolation row, where the previous stage's result becomes the
    // factor.
    out.argument0 = kD3DTaCurrent;
    return true;
}

// Builds the instructions of all stages first, since a stage can make the one before it saturate,
// and joins them afterwards; outText changes only on success. One unscaled stage that modulates
// texture and vertex colour in both channels gives the lines "ps_1_1", "tex t0", "mul r0.rgb, t0,
// v0" and "+mul r0.a, t0, v0".
bool BuildCombinerPixelShaderText(int count, const ShaderCombinerStage* stages, bool hasVertexColorOrLighting,
                                  bool usesSeparateSpecular, std::string& outText)
{
    if (count < 1 || count > 4 || stages == nullptr)
        return false;
    // c0 to c3 belong to the four possible stages, so a primary colour that does not come from the
    // vertex is read from c4.
    const std::string primary = hasVertexColorOrLighting ? "v0" : "c4";
    Instruction color[4];
    Instruction alpha[4];
    for (int i = 0; i < count; ++i)
    {
        Registers regs;
        regs.previous = i == 0 ? primary : "r0";
        regs.texture = "t" + std::to_string(i);
        regs.constant = "c" + std::to_string(i);
        regs.primary = primary;
        const uint32_t colorWord = stages[i].rgbCombiner;
        const int colorOp = static_cast<int>(colorWord >> 8 & 0xFF);
        bool saturate = false;
        if (!WriteInstruction(colorWord, false, regs, color[i], saturate))
            return false;
        // Stage 0 has no instruction before it to clamp; its previous value is the primary colour.
        if (saturate && i > 0)
            AddSaturate(color[i - 1]);
        if (colorOp == kCombinerDot3RGBA)
            continue;
        uint32_t alphaWord = stages[i].alphaCombiner;
        // With a colour dot product the alpha is a plain replace.
        if (colorOp == kCombinerDot3)
            alphaWord &= ~0xFF00u;
        if (!WriteInstruction(alphaWord, true, regs, alpha[i], saturate))
            return false;
        // When the previous stage has no alpha half, its colour instruction wrote r0.a, so that
        // one is clamped.
        if (saturate && i > 0)
            AddSaturate(alpha[i - 1].present ? alpha[i - 1] : color[i - 1]);
    }

    std::string text = "ps_1_1\n";
    for (int i = 0; i < count; ++i)
        text += "tex t" + std::to_string(i) + "\n";
    for (int i = 0; i < count; ++i)
    {
        // ps_1_1 pairs one colour and one alpha instruction at most: the constant moves go first,
        // as a pair of their own, so the stage's pair reads them (the two halves of a pair read
        // what was there before either writes).
        const std::string& alphaMove = alpha[i].present ? alpha[i].moves : std::string();
        // Each move ends in a newline, so the + opens the second line and pairs them: "mov_sat
        // r1.rgb, c0", then "+mov_sat r1.a, c0". A single move has nothing to pair with and must
        // not get a +.
        if (!color[i].moves.empty() && !alphaMove.empty())
            text += color[i].moves + "+" + alphaMove;
        else
            text += color[i].moves + alphaMove;
        text += color[i].name + color[i].rest + "\n";
        if (alpha[i].present)
            text += "+" + alpha[i].name + alpha[i].rest + "\n";
    }
    // Specular is added after the last stage and to the colour only, so r0.a keeps the combiners'
    // result.
    if (usesSeparateSpecular)
        text += "add r0.rgb, r0, v1\n";
    outText.swap(text);
    return true;
}

CombinerShaderCacheD3D9::~CombinerShaderCacheD3D9()
{
    ReleaseCombinerShaders();
}

// Looks the stages up by count, both flags and the words in use, and builds on a miss. The pointer
// comes back without an added reference and is good until ReleaseCombinerShaders. The device is
// not part of the key, so one cache must serve one device at a time.
D3D9::PixelShader* CombinerShaderCacheD3D9::CreateCombinerPixelShader(int count, const ShaderCombinerStage* stages,
                                                                      bool hasVertexColorOrLighting,
                                                                      bool usesSeparateSpecular,
                                                                      const CombinerCapsD3D9& caps,
                                                                      D3D9::Device& device)
{
    if (!caps.hasPixelShader11 || count < 0 || count > 4)
        return nullptr;
    for (const Entry& entry : m_Entries)
    {
        if (entry.count != count || entry.primaryFromVertex != hasVertexColorOrLighting ||
            entry.separateSpecular != usesSeparateSpecular)
            continue;
        bool same = true;
        for (int i = 0; i < count && same; ++i)
            same = entry.colorWords[i] == stages[i].rgbCombiner && entry.alphaWords[i] == stages[i].alphaCombiner;
        if (same)
            return entry.shader;
    }

    // Counts misses, including those that end in a null shader. Releasing the shaders does not
    // reset it.
    ++m_BuildCount;
    Entry entry;
    entry.count = count;
    entry.primaryFromVertex = hasVertexColorOrLighting;
    entry.separateSpecular = usesSeparateSpecular;
    for (int i = 0; i < count; ++i)
    {
        entry.colorWords[i] = stages[i].rgbCombiner;
        entry.alphaWords[i] = stages[i].alphaCombiner;
    }
    std::string text;
    std::vector<uint32_t> code;
    if (BuildCombinerPixelShaderText(count, stages, hasVertexColorOrLighting, usesSeparateSpecular, text) &&
        AssembleD3D9Shader(text, code))
    {
        if (device.CreatePixelShader(code.data(), &entry.shader) < 0)
        {
            entry.shader = nullptr;
            ErrorString("D3D9 Combiners: failed to create pixel shader representation: " + text);
        }
    }
    // Failures are stored too, with a null shader, so that the same stages are not built again
    // each time a pass asks for them.
    m_Entries.push_back(entry);
    return entry.shader;
}

// Combiners that borrowed a shader still hold the old pointer afterwards, so they must be rebuilt
// before they are used again. The null entries go as well, which gives failed stages another try.
void CombinerShaderCacheD3D9::ReleaseCombinerShaders()
{
    for (Entry& entry : m_Entries)
        if (entry.shader != nullptr)
            entry.shader->Release();
    m_Entries.clear();
}

// The result keeps the `stages` pointer, not a copy, so that array must outlive it. A null device
// skips the shader route and goes straight to stage states.
TextureCombinersD3D* CreateTextureCombinersD3D(int count, const ShaderCombinerStage* stages,
                                               bool hasVertexColorOrLighting, bool usesSeparateSpecular,
                                               const CombinerCapsD3D9& caps, CombinerShaderCacheD3D9& cache,
                                               D3D9::Device* device)
{
    if (count < 0 || (count > 0 && stages == nullptr))
        return nullptr;
    const uint32_t primary = hasVertexColorOrLighting ? kD3DTaDiffuse : kD3DTaTFactor;
    TextureCombinersD3D* combiners = new TextureCombinersD3D();
    combiners->environments = stages;
    combiners->environmentCount = count;
    combiners->uniqueID = s_NextUniqueID++;

    // Without stages the pass shows the primary colour: stage 0 selects it for both channels and
    // stage 1 ends the chain.
    if (count == 0)
    {
        combiners->stages[0].color = {kD3DTopSelectArg1, primary, primary, primary};
        combiners->stages[0].alpha = {kD3DTopSelectArg1, primary, primary, primary};
        combiners->stages[1].color.operation = kD3DTopDisable;
        combiners->stages[1].alpha.operation = kD3DTopDisable;
        combiners->stagesUsed = 1;
        return combiners;
    }

    if (device != nullptr)
        combiners->pixelShader = cache.CreateCombinerPixelShader(count, stages, hasVertexColorOrLighting,
                                                                 usesSeparateSpecular, caps, *device);
    // The shader reads the stage constants from registers, so the stage states keep their disabled
    // defaults and textureFactorStage stays -1.
    if (combiners->pixelShader != nullptr)
    {
        combiners->stagesUsed = count;
        return combiners;
    }
    // One slot is reserved for the disabled stage that ends the chain: with kMaxStages at 9, a
    // count of 8 puts it in stages[8], the last element.
    if (count > caps.maxSimultaneousTextures || count >= TextureCombinersD3D::kMaxStages)
    {
        delete combiners;
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
    {
        const uint32_t colorWord = stages[i].rgbCombiner;
        uint32_t alphaWord = stages[i].alphaCombiner;
        // Clears the alpha operation just as the shader text does, so both routes agree:
        // 0x01040203 becomes 0x01040003, with scale and operands kept.
        if ((colorWord >> 8 & 0xFF) == kCombinerDot3)
            alphaWord &= ~0xFF00u;
        if (!ConvertCombinerToStageStates(colorWord, false, primary, caps, combiners->stages[i].color) ||
            !ConvertCombinerToStageStates(alphaWord, true, primary, caps, combiners->stages[i].alpha))
        {
            delete combiners;
            return nullptr;
        }
        if (ReadsConstant(colorWord) || ReadsConstant(alphaWord))
        {
            combiners->textureFactorStage = i;
            combiners->usesConstantColor = true;
        }
    }
    combiners->stages[count].color.operation = kD3DTopDisable;
    combiners->stages[count].alpha.operation = kD3DTopDisable;
    combiners->stagesUsed = count;
    return combiners;
}
