#pragma once

// CGProgram (class 109): the text of a GPU program source kept as an asset of its own. It is
// stored exactly as a TextAsset (its type-tree root is "CGProgram"); the two names below are
// run-time state only, empty after construction. The player does nothing else with it: it
// exists so that data files holding such objects load.

#include <string>

#include "Runtime/Serialize/TextAsset.h"

class CGProgram : public TextAsset
{
    QUARN_DECLARE_OBJECT_CLASS(CGProgram, TextAsset)
public:
    CGProgram(ObjectAllocator& allocator, ObjectCreationMode mode);

    // The class name scripts see is the second of the two names.
    std::string GetScriptClassName() const override { return m_ScriptClassName; }

    const std::string& GetProgramName() const { return m_ProgramName; }
    void SetProgramName(const std::string& name) { m_ProgramName = name; }
    void SetScriptClassName(const std::string& name) { m_ScriptClassName = name; }

private:
    std::string m_ProgramName;
    std::string m_ScriptClassName;
};
