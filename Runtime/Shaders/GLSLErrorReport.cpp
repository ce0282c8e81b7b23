/*
 * Labels an OpenGL compile or link log with its stage, looks for a line number in it and adds the
 * result to the shader's list as an error, not a warning.
 */
#include "Runtime/Shaders/GLSLErrorReport.h"

#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Utilities/TextUtility.h"

static int LineFromCompilerLog(const std::string& message)
{
    const size_t open = message.find('(');
    const size_t close = message.find(')');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return 0;
    // The prefixes hold no parentheses, so the first pair comes from the log: "0(12) : error"
    // yields "12".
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
