#pragma once

// The parse and build problems of one shader. The scanner, the grammar, the builder and the
// device's program compiler add to it; the builder reads HasErrors to decide whether to build.

#include <set>
#include <string>

class ShaderErrors
{
public:
    struct ShaderError
    {
        std::string message;
        int line;
        bool isWarning;

        // Records are kept by line, then message; one of the same line and message is not kept twice.
        bool operator<(const ShaderError& other) const
        {
            if (line != other.line)
                return line < other.line;
            return message < other.message;
        }
    };
    typedef std::set<ShaderError> ErrorContainer;

    void AddError(const std::string& message, int line, bool isWarning);
    bool HasErrors() const;
    void Clear() { m_Errors.clear(); }
    const ErrorContainer& GetErrors() const { return m_Errors; }

private:
    ErrorContainer m_Errors;
};
