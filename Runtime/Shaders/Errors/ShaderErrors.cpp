/*
 * Collects shader problems in an ordered set, where the first of two equal records keeps its
 * warning flag.
 */
#include "Runtime/Shaders/Errors/ShaderErrors.h"

void ShaderErrors::AddError(const std::string& message, int line, bool isWarning)
{
    m_Errors.insert(ShaderError{message, line, isWarning});
}

bool ShaderErrors::HasErrors() const
{
    for (const ShaderError& error : m_Errors)
    {
        if (!error.isWarning)
            return true;
    }
    return false;
}
