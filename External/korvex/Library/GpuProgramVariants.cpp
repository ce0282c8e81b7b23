/*
 * Owns the keyword variants of a program and chooses among them. Add fills the set,
 * MergeChannelBindings collects vertex bindings and refreshes the shadow flag, and SelectVariant
 * scores the variants against the global keywords. The choice is kept with the mask it was made
 * for and is reused while both stay unchanged.
 */
#include "External/korvex/Library/GpuProgramVariants.h"

#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/SubProgram.h"
#include "Runtime/GfxDevice/GpuProgram.h"

namespace
{
// Each step clears the lowest set bit: 1011, 1010, 1000, 0 counts 3.
int CountBits(uint32_t value)
{
    int count = 0;
    for (; value != 0; value &= value - 1)
        ++count;
    return count;
}
} // namespace

GpuProgramVariants::GpuProgramVariants() = default;

GpuProgramVariants::~GpuProgramVariants()
{
    for (Variant& variant : m_Variants)
        delete variant.subProgram;
}

void GpuProgramVariants::Release()
{
    if (--m_ReferenceCount == 0)
        delete this;
}

void GpuProgramVariants::Add(SubProgram* subProgram, ShaderKeywordSet keywords)
{
    if (subProgram == nullptr)
        return;
    // Set before the support test, so a set whose only program was rejected still reports that it
    // had one.
    m_HasPrograms = true;
    if (!subProgram->IsSupported())
    {
        m_SomeFailed = true;
        delete subProgram;
        return;
    }
    m_Variants.push_back(Variant{subProgram, keywords});
    // The new variant may fit better than the cached one.
    m_CachedIndex = -1;
}

SubProgram* GpuProgramVariants::SelectVariant()
{
    if (m_Variants.empty())
        return nullptr;
    const ShaderKeywordSet global = GetGlobalShaderKeywords();
    if (m_CachedIndex == -1 || global != m_CachedGlobalKeywords)
    {
        int bestIndex = 0;
        int bestScore = 0;
        for (size_t i = 0; i < m_Variants.size(); ++i)
        {
            const ShaderKeywordSet wanted = m_Variants[i].keywords;
            // With A and B on, a variant for A and B scores 2, one without keywords 0, and one for
            // A and C 1 - 16 = -15.
            const int score = CountBits(global & wanted) - 16 * CountBits(wanted & ~global);
            // The first variant is taken whatever its score, so a set with only negative scores
            // still yields its best.
            if (i == 0 || score > bestScore)
            {
                bestScore = score;
                bestIndex = static_cast<int>(i);
            }
        }
        m_CachedGlobalKeywords = global;
        m_CachedIndex = bestIndex;
    }
    return m_Variants[m_CachedIndex].subProgram;
}

void GpuProgramVariants::CheckShadowKeywords()
{
    const ShaderKeywordSet shadowKeywords = ShaderKeywordBit(kKeywordShadowsDepth) |
                                            ShaderKeywordBit(kKeywordShadowsCube) |
                                            ShaderKeywordBit(kKeywordShadowsScreen);
    m_UsesShadowKeywords = false;
    for (const Variant& variant : m_Variants)
        if ((variant.keywords & shadowKeywords) != 0)
            m_UsesShadowKeywords = true;
}

void GpuProgramVariants::MergeChannelBindings(ChannelBindings& passBindings)
{
    // The shadow flag is computed here, not in Add, so it describes the variants present at the
    // last merge.
    CheckShadowKeywords();
    for (Variant& variant : m_Variants)
    {
        const GpuProgram* program = variant.subProgram->GetGpuProgram();
        if (program != nullptr && program->GetChannelBindings() != nullptr)
        {
            passBindings.Merge(*program->GetChannelBindings());
            variant.subProgram->GetChannels().Merge(*program->GetChannelBindings());
        }
        passBindings.Merge(variant.subProgram->GetChannels());
    }
}
