// The name-to-shader map: exact names, legacy names, hidden run-time copies, what a read keeps,
// and the shader language's look-ups through it (failed shaders, cycles).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/SubShader.h"
#include "Tests/Shaders/MaterialTestFixture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace managertransfertest;

namespace
{
std::string PlainShader(const std::string& name, const std::string& body = "Pass { Color (1, 1, 1, 1) }")
{
    return "Shader \"" + name + "\" { SubShader { " + body + " } }";
}

class ScriptMapperTest : public MaterialTest
{
protected:
    // Registered under `name` before its text is parsed, as a shader loaded from a file is.
    Shader& NewMappedBeforeParse(const std::string& name, const std::string& text)
    {
        Shader& shader = NewShader("", false);
        Mapper().AddShader(&shader, name);
        shader.SetScript(text, false);
        return shader;
    }
};

TEST_F(ScriptMapperTest, LegacyNamesAreTranslatedOnlyWhenSpelledExactly)
{
    Shader& specular = NewShader(PlainShader("Specular"));
    Shader& diffuse = NewShader(PlainShader("Diffuse"));
    const struct
    {
        const char* name;
        Shader* expected;
    } cases[] = {
        {"Specular", &specular},
        {" Glossy", &specular},
        {"Glossy", nullptr},
        {" glossy", nullptr},
        {" Diffuse", &diffuse},
        {"Alpha/Glossy", nullptr}, // its current name is not registered
        {"Unknown", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Mapper().FindShader(c.name)) << "'" << c.name << "'";
}

TEST_F(ScriptMapperTest, HiddenRunTimeCopiesLoseToVisibleShadersOfTheSameName)
{
    const struct
    {
        const char* what;
        int firstFlags;
        int secondFlags;
        int expected; // index of the shader found
    } cases[] = {
        {"second hidden: the first", 0, 13, 0},
        {"both visible: the last", 0, 0, 1},
        {"both hidden: the first", 13, 13, 0},
        {"other flags count as visible", 13, 1, 1},
    };
    for (const auto& c : cases)
    {
        const std::string name = std::string("Twin ") + c.what;
        Shader* shaders[2] = {&NewShader(PlainShader(name)), &NewShader(PlainShader(name))};
        shaders[0]->SetHideFlags(c.firstFlags);
        shaders[1]->SetHideFlags(c.secondFlags);
        EXPECT_EQ(shaders[c.expected], Mapper().FindShader(name)) << c.what;
    }
}

TEST_F(ScriptMapperTest, ReadRebuildsTheNameIndexWithEveryEntry)
{
    Shader& first = NewShader(PlainShader("Shared"));
    Shader& second = NewShader(PlainShader("Shared"));
    NewShader(PlainShader("Other"));
    const std::vector<uint8_t> bytes = Write(Mapper());

    for (StoredReader reader : kAllReaders)
    {
        ScriptMapper& copy = *static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        switch (reader)
        {
        case kNativeRead: Read(copy, bytes); break;
        case kSwappedRead: ReadSwapped(copy, WriteBigEndian(Mapper())); break;
        case kConvertingRead: SafeRead(copy, TypeTreeOf(Mapper()), bytes); break;
        }
        EXPECT_EQ(3u, copy.GetShaders().GetNameIndex().size()) << ReaderName(reader);
        // After a read, entries of one name are visited in ascending instance ID: the last wins.
        Shader* higher = first.GetInstanceID() > second.GetInstanceID() ? &first : &second;
        Shader* lower = higher == &first ? &second : &first;
        EXPECT_EQ(higher, copy.FindShader("Shared")) << ReaderName(reader);
        copy.RemoveShader(higher);
        EXPECT_EQ(lower, copy.FindShader("Shared")) << ReaderName(reader);
        copy.RemoveShader(lower);
        EXPECT_EQ(nullptr, copy.FindShader("Shared")) << ReaderName(reader);
        DeleteObject(&copy);
    }
}

TEST_F(ScriptMapperTest, TypeTreeIsTheStoredLayout)
{
    const std::vector<std::string> expected = {
        "Base ScriptMapper 0",
        "  m_Shaders NameToObjectMap 0",
        "    m_ObjectToName map 0",
        "      Array Array 0",
        "        size SInt32 0",
        "        data pair 0",
        "          first PPtr<Shader> 0",
        "            m_FileID SInt32 1",
        "            m_PathID SInt32 1",
        "          second string 0",
    };
    EXPECT_EQ(expected, Outline(TypeTreeOf(Mapper())));
}

TEST_F(ScriptMapperTest, LookupOfAFailedShaderGivesTheDefaultShaderAndItsID)
{
    Shader& broken = NewMappedBeforeParse("Broken", "Shader \"Broken\" { SubShader { Pass { Colr } } }");
    ASSERT_FALSE(broken.IsSupported());
    int instanceID = 0;
    EXPECT_EQ(&GetDefaultIntShader(), FindIntShaderByName("Broken", &instanceID));
    EXPECT_EQ(broken.GetInstanceID(), instanceID);
    EXPECT_EQ(nullptr, FindIntShaderByName("Missing", &instanceID));
    EXPECT_EQ(0, instanceID);
}

// A shader that reaches itself while it is being parsed gets the default shader's runtime shader:
// no recursion, and nothing of the half-built or replaced runtime shader is touched (the sanitized
// build checks the latter).
TEST_F(ScriptMapperTest, CyclesDuringAParseSeeTheDefaultShader)
{
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"Self/UsePass", "Shader \"Self/UsePass\" { SubShader { Pass { Name \"BASE\" Color (1, 0, 0, 1) } "
                         "UsePass \"Self/UsePass/BASE\" } }"},
        {"Self/Fallback", "Shader \"Self/Fallback\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } "
                          "Pass { Color (1, 0, 0, 1) } } Fallback \"Self/Fallback\" }"},
    };
    for (const auto& c : cases)
    {
        Shader& shader = NewMappedBeforeParse(c.name, c.text);
        // Parse again: now the shader has a runtime shader of its own that the lookup must not see.
        shader.SetScript(c.text, false);
        int instanceID = 0;
        EXPECT_NE(nullptr, FindIntShaderByName(c.name, &instanceID)) << c.name;
        EXPECT_EQ(shader.GetInstanceID(), instanceID) << c.name;
    }

    // Two shaders falling back on each other.
    Shader& a = NewShader("", false);
    Shader& b = NewShader("", false);
    Mapper().AddShader(&a, "Ping");
    Mapper().AddShader(&b, "Pong");
    b.SetScript("Shader \"Pong\" { SubShader { Pass { Color (0, 1, 0, 1) } } Fallback \"Ping\" }", false);
    a.SetScript("Shader \"Ping\" { SubShader { Pass { Color (0, 0, 1, 1) } } Fallback \"Pong\" }", false);
    b.SetScript("Shader \"Pong\" { SubShader { Pass { Color (0, 1, 0, 1) } } Fallback \"Ping\" }", false);
    EXPECT_TRUE(a.IsSupported());
    EXPECT_TRUE(b.IsSupported());
}
} // namespace
