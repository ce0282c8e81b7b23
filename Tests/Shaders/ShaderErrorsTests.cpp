/*
 * Tests the list that collects shader errors and the function that turns a GLSL compile or link
 * log into one record of that list. The list tests add records directly and read them back in
 * order. The report tests pass a log and a kind to ReportGLSLError and look at what it left in the
 * list. A new ShaderErrors is made for each log checked, so a count of one really belongs to that
 * log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Shaders/Errors/GLSLErrorReport.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace
{
TEST(ShaderErrorsTest, KeepsOneRecordPerLineAndMessageOrderedByLineThenText)
{
    ShaderErrors errors;
    errors.AddError("b", 7, false);
    errors.AddError("a", 7, false);
    errors.AddError("z", 2, true);
    errors.AddError("a", 7, true); // same line and message as a kept record
    std::vector<std::string> order;
    for (const ShaderErrors::ShaderError& error : errors.GetErrors())
        order.push_back(std::to_string(error.line) + error.message);
    EXPECT_EQ(order, (std::vector<std::string>{"2z", "7a", "7b"}));
}

TEST(ShaderErrorsTest, OnlyWarningsAreNotErrorsAndClearEmptiesTheList)
{
    ShaderErrors errors;
    errors.AddError("careful", 1, true);
    EXPECT_FALSE(errors.HasErrors());
    errors.AddError("broken", 3, false);
    EXPECT_TRUE(errors.HasErrors());
    errors.Clear();
    EXPECT_TRUE(errors.GetErrors().empty());
    EXPECT_FALSE(errors.HasErrors());
}

TEST(GLSLErrorReportTest, EachKindGetsItsPrefixAndLine)
{
    struct Case
    {
        int kind;
        const char* log;
        const char* message;
        int line;
    };
    // The line normally comes from the number in parentheses. Without a pair, or with the closing
    // one first, it is 0. "a:7(2) x" does not count as the Mesa form, so it gives 2 and not 7. A
    // link error gives 0 even with "(3)" in its log.
    const Case cases[] = {
        {kGLSLVertexShaderError, "0(12) : error C0000: syntax error", "GLSL Error in Vertex Shader: 0(12) : error C0000: syntax error", 12},
        {kGLSLFragmentShaderError, "ERROR: 0:5: 'x' : undeclared", "GLSL Error in Fragment Shader: ERROR: 0:5: 'x' : undeclared", 0},
        {kGLSLFragmentShaderError, "oops) here (7", "GLSL Error in Fragment Shader: oops) here (7", 0},
        // Mesa: source, line, then the column in parentheses.
        {kGLSLVertexShaderError, "0:3(16): error: `x' undeclared", "GLSL Error in Vertex Shader: 0:3(16): error: `x' undeclared", 3},
        {kGLSLFragmentShaderError, "a:7(2) x", "GLSL Error in Fragment Shader: a:7(2) x", 2},
        {kGLSLLinkError, "link (3) failed", "GLSL Error while linking: link (3) failed", 0},
    };
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        ReportGLSLError(c.log, c.kind, errors);
        ASSERT_EQ(errors.GetErrors().size(), 1u) << c.log;
        const ShaderErrors::ShaderError& error = *errors.GetErrors().begin();
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line) << c.log;
        EXPECT_FALSE(error.isWarning);
    }
}

TEST(GLSLErrorReportTest, UnknownKindReportsNothing)
{
    ShaderErrors errors;
    ReportGLSLError("whatever", 3, errors);
    ReportGLSLError("whatever", -1, errors);
    EXPECT_TRUE(errors.GetErrors().empty());
}
} // namespace
