#pragma once

// Turns the parse tree of one shader text (ShaderParseTree.h) into its runtime shader: an
// IntShader with its default property sheet, its subshaders and their passes, each pass with its
// render state, channel bindings, tags, name, GPU program variants and texture stages. Other
// shaders are found by name through the lookup seam (ShaderLookup.h) for "UsePass", the fallback
// and the dependencies; such a lookup may parse that shader, so the current shader name is kept
// across it and messages keep naming the shader being built.
//
// Parse and build problems go to the caller's ShaderErrors; only the fallback and dependency
// messages reach the console. A text with any error entry builds nothing.
//
// Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/ShaderParseTree.h"
#include "External/korvex/Library/ShaderVectorValue.h"

class GpuProgramVariants;
class IntShader;
class Pass;
class PropertySheet;
class ShaderErrors;
class SubProgram;
class SubShader;

// Empties `errors`, parses the text for the current device's renderer kind (every kind's
// sub-programs without a device), hands the tree back in `outParseTree` (null when the grammar
// refused the text) and builds it with BuildSupportedIntShader when it has no error entry. Null
// when nothing was built.
std::unique_ptr<IntShader> CreateIntShaderFromText(const char* text, size_t length,
                                                   std::unique_ptr<ParsedShader>& outParseTree, ShaderErrors& errors);

// BuildIntShader, or null when no subshader can run here; that is reported as the warning "No
// subshaders can run on this graphics card" (line -1) unless the text says "Fallback Off".
std::unique_ptr<IntShader> BuildSupportedIntShader(const ParsedShader& tree, ShaderErrors& errors);

// The runtime shader of the tree, its fallback and dependencies resolved and the subshaders the
// device cannot run removed. Never null.
std::unique_ptr<IntShader> BuildIntShader(const ParsedShader& tree, ShaderErrors& errors);

// The values of the tree's Properties block, each under its name's property ID.
std::unique_ptr<PropertySheet> BuildDefaultProperties(const ParsedShader& tree);

// The subshader of the parsed one, or null when one of its "UsePass" commands found no pass (the
// subshader is then left out of the shader). The shaders that "UsePass" took passes from are
// appended to `usedShaders` as instance IDs.
std::unique_ptr<SubShader> BuildSubShader(const ParsedSubShader& parsed, std::vector<int>& usedShaders,
                                          ShaderErrors& errors);

// A normal pass with one reference, which the caller releases (Pass::Release).
Pass* BuildPass(const ParsedPass& parsed, ShaderErrors& errors);
// The pass's render state from the parsed block; the state objects come from the current device
// (left null without one).
void BuildShaderState(Pass& pass, const ParsedState& parsed);

// "<shader name>/<pass name>": appends to `subShader`, shared, every pass named exactly
// <pass name> (pass names are upper-case) of the first runnable subshader of that shader. The
// split is at the last "/"; a text without one, or starting with it, is an error.
void ResolveUsePass(const std::string& text, SubShader& subShader, std::vector<int>& usedShaders,
                    ShaderErrors& errors);

// A variant set with one reference (the caller releases it), holding the sub-programs that this
// device builds. Empty, and so not valid, when the block has nothing for this device.
GpuProgramVariants* BuildGpuProgramVariants(const ParsedProgram& parsed, ShaderErrors& errors);
// Null when the program text is not of a kind this device runs.
std::unique_ptr<SubProgram> BuildSubProgram(const ParsedSubProgram& parsed, ShaderErrors& errors);

// A property named as a whole vector wins and leaves the components literal 0; otherwise each
// component is a literal or a float property as parsed.
ShaderVectorValue MakeShaderVectorValue(const ParsedVector& parsed);
