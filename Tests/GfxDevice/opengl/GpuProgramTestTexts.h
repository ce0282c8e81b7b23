#pragma once

// Program texts the OpenGL program tests build and patch: each passes the vertex colour through.

const char kFragmentProgram[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
const char kGlslProgram[] = "#ifdef VERTEX\n"
                            "void main() {\n"
                            "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                            "  gl_FrontColor = gl_Color;\n"
                            "}\n"
                            "#endif\n"
                            "#ifdef FRAGMENT\n"
                            "void main() {\n"
                            "  gl_FragColor = gl_Color;\n"
                            "}\n"
                            "#endif\n";
