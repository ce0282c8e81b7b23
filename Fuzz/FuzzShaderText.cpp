// Builds arbitrary bytes as shader text on the batch-mode device, as a Shader asset does with the
// text of a file or a script. The text is one heap block of exactly its size, so the sanitizers
// see any read past its end. Another shader, "Other", is known to lookups by name, so "UsePass"
// and "Fallback" reach a real shader. Promises checked: a text that does not parse builds
// nothing; what builds has a subshader and every pass applies; the shader that was looked up
// keeps its passes whatever the built one did with them. Errors of the build itself (a UsePass
// that names no shader and pass) drop only their subshader, so a text may build with them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderBuilder.h"
#include "External/korvex/Library/ShaderLookup.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const char kOtherShaderText[] = "Shader \"Other\" {\n"
                                "  Properties { _Color (\"Color\", Color) = (1, 1, 1, 1) }\n"
                                "  SubShader { Pass { Name \"Base\" Color [_Color] } Pass { Name \"Add\" Blend One One } }\n"
                                "}\n";
IntShader* s_OtherShader = nullptr;
int s_OtherPassReferences = 0;

ShaderLookupResult FindOther(const std::string& name)
{
    ShaderLookupResult result;
    if (name == "Other")
    {
        result.shader = s_OtherShader;
        result.instanceID = 2;
    }
    return result;
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    static NullGfxDevice s_Device;
    SetGfxDevice(&s_Device);
    InitShaderGlobals();
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> tree;
    s_OtherShader = CreateIntShaderFromText(kOtherShaderText, sizeof(kOtherShaderText) - 1, tree, errors).release();
    Check(s_OtherShader != nullptr);
    s_OtherPassReferences = s_OtherShader->GetSubShader(0).GetPass(0).GetReferenceCount();
    SetFindShaderByName(&FindOther);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;

    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(text.get(), data, size);

    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> tree;
        std::unique_ptr<IntShader> shader = CreateIntShaderFromText(text.get(), size, tree, errors);
        if (tree == nullptr)
            Check(shader == nullptr);
        if (shader != nullptr)
        {
            Check(tree != nullptr);
            Check(shader->GetSubShaderCount() > 0);
            shader->ChooseSubShaders();
            std::unique_ptr<PropertySheet> properties = shader->MakeProperties();
            for (int s = 0; s < shader->GetSubShaderCount(); ++s)
            {
                SubShader& subShader = shader->GetSubShader(s);
                for (int p = 0; p < subShader.GetTotalPassCount(); ++p)
                    subShader.GetPass(p).ApplyPass(properties.get());
            }
        }
    }
    // Whatever the text shared of Other's passes, it gave back with the shader.
    Check(s_OtherShader->GetSubShader(0).GetPass(0).GetReferenceCount() == s_OtherPassReferences);
    return 0;
}
