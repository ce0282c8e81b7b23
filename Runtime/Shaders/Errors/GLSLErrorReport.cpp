#include "Runtime/Shaders/Errors/GLSLErrorReport.h"

#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/TextUtility.h"

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Most compilers put the line in the first parentheses ("0(12) : error"); Mesa's logs read
// "source:line(column): error", where the parentheses hold the column and the line stands
// between the colon and them.
static int LineFromCompilerLog(const std::string& message)
{
    const size_t open = message.find('(');
    const size_t close = message.find(')');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return 0;
    size_t lineStart = open;
    while (lineStart > 0 && IsDigit(message[lineStart - 1]))
        --lineStart;
    if (lineStart < open && lineStart >= 2 && message[lineStart - 1] == ':' && IsDigit(message[lineStart - 2]))
        return ParseIntFromString(message.substr(lineStart, open - lineStart));
    return ParseIntFromString(message.substr(open + 1, close - open - 1));
}

void ReportGLSLError(const std::string& log, int kind, ShaderErrors& errors)
{
    const char* prefix;
    switch (kind)
    {
        case kGLSLVertexShaderError: prefix = "GLSL Error in Vertex Shader: "; break;
        case kGLSLFragmentShaderError: prefix = "GLSL Error in Fragment Shader: "; break;
        case kGLSLLinkError: prefix = "GLSL Error while linking: "; break;
        default: return;
    }
    const std::string message = prefix + log;
    const int line = kind == kGLSLLinkError ? 0 : LineFromCompilerLog(message);
    errors.AddError(message, line, false);
}
