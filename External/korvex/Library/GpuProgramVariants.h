#pragma once

// One GPU program slot of a pass (vertex or fragment): the program's keyword variants, each with
// the mask of keywords it was compiled for. Applying picks the variant that best fits the global
// keyword mask (ShaderKeywords.h), cached until that mask changes. Shared by reference count
// between the passes that hold it ("UsePass", fallbacks).
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "External/korvex/Library/ShaderKeywords.h"

class SubProgram;
struct ChannelBindings;

class GpuProgramVariants
{
public:
    // Reference count 1, no variants.
    GpuProgramVariants();
    GpuProgramVariants(const GpuProgramVariants&) = delete;
    GpuProgramVariants& operator=(const GpuProgramVariants&) = delete;

    void Retain() { ++m_ReferenceCount; }
    // The last reference deletes the set with its sub-programs.
    void Release();
    int GetReferenceCount() const { return m_ReferenceCount; }

    // Takes ownership. Null (a text the device layer does not recognise) does nothing; a
    // sub-program the device cannot run is deleted and spoils the whole set (IsValid).
    void Add(SubProgram* subProgram, ShaderKeywordSet keywords);
    // Something was offered and everything offered can run.
    bool IsValid() const { return m_HasPrograms && !m_SomeFailed; }
    bool HasPrograms() const { return m_HasPrograms; }
    bool SomeFailed() const { return m_SomeFailed; }

    int GetVariantCount() const { return static_cast<int>(m_Variants.size()); }
    SubProgram& GetVariant(int index) const { return *m_Variants[index].subProgram; }
    ShaderKeywordSet GetVariantKeywords(int index) const { return m_Variants[index].keywords; }

    // The variant for the current global keyword mask; null when the set is empty. Each keyword
    // both want scores 1, each keyword the variant needs but the scene has off costs 16; the
    // first of equal scores wins.
    SubProgram* SelectVariant();

    // Whether some variant is compiled for a shadow-receiving keyword (shadows of the forward
    // add pass, read by the render loop).
    void CheckShadowKeywords();
    bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }

    // Takes the bindings each variant's device program found in its own text into that variant,
    // then merges every variant's bindings into the pass's.
    void MergeChannelBindings(ChannelBindings& passBindings);

private:
    ~GpuProgramVariants();

    struct Variant
    {
        SubProgram* subProgram; // owned
        ShaderKeywordSet keywords;
    };

    std::vector<Variant> m_Variants;
    ShaderKeywordSet m_CachedGlobalKeywords = 0;
    int m_CachedIndex = -1; // -1: nothing chosen yet
    int m_ReferenceCount = 1;
    bool m_HasPrograms = false;
    bool m_SomeFailed = false;
    bool m_UsesShadowKeywords = false;
};
