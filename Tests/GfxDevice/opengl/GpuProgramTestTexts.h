/*
 * Supplies one small valid program for each kind the tests build: ARB vertex, ARB fragment and
 * GLSL. Tests derive variants by searching and replacing inside these texts, so a change of
 * wording or spacing here also changes what those tests expect.
 */
#pragma once

// Program texts the OpenGL program and rendering tests build and patch: each passes the vertex
// colour through.

const char kVertexProgram[] = "!!ARBvp1.0\n"
                              "TEMP r0;\n"
                              "DP4 r0.x, state.matrix.mvp.row[0], vertex.position;\n"
                              "DP4 r0.y, state.matrix.mvp.row[1], vertex.position;\n"
                              "DP4 r0.z, state.matrix.mvp.row[2], vertex.position;\n"
                              "DP4 r0.w, state.matrix.mvp.row[3], vertex.position;\n"
                              "MOV result.position, r0;\n"
                              "MOV result.color, vertex.color;\n"
                              "END\n";
const char kFragmentProgram[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
// Holds both stages in one text, separated by the VERTEX and FRAGMENT macros. It must begin with
// "#ifdef VERTEX", whose 13 characters one test replaces by position.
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
