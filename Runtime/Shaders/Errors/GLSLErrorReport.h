#pragma once

#include <string>

class ShaderErrors;

enum GLSLErrorKind
{
    kGLSLVertexShaderError = 0,
    kGLSLFragmentShaderError = 1,
    kGLSLLinkError = 2,
};

// Turns an OpenGL compiler or linker log into one entry of the shader's error list. Compile logs
// carry the line number the driver printed in the first parentheses; link logs have no line.
// Unknown kinds report nothing.
void ReportGLSLError(const std::string& log, int kind, ShaderErrors& errors);
