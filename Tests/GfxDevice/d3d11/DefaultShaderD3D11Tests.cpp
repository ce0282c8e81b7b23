// The default shader on the Direct3D 11 device: the shader system builds its first subshader's
// programs from their letters on the recording device, the pass binds both shaders, and a draw
// makes the input layout against the vertex program's bytecode and hands it the
// model-view-projection matrix where the text binds it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/D3D11ProgramText.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/GfxDevice/d3d11/D3D11TestSupport.h"

namespace
{
// Takes the default shader from program text to a finished draw on a device whose API calls are
// recorded as text lines. The fixture sets up the shader services and globals that building a
// shader needs and undoes them around the base class's teardown. The test works in stages: build,
// apply the pass, draw. The recorded calls are cleared before the last two, while object names
// such as vs#1 carry over and tie the stages together.
class DefaultShaderD3D11Test : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        D3D11DeviceTest::SetUp();
        CleanupPropertyNames();
        InstallShaderLayerServices();
        ASSERT_TRUE(CreateDevice());
        InitShaderGlobals();
        // The test has to trigger the build itself: it captures the console during it and looks
        // for programs named vs#1 and ps#1. A shader kept from earlier would skip both.
        CleanupDefaultShader();
    }
    void TearDown() override
    {
        // The shader and the globals were made on top of the device, so they go before the base
        // class tears down. The services were installed before the device and go after it.
        gfxdevicetest::CaptureConsole([] { CleanupDefaultShader(); });
        CleanupShaderGlobals();
        D3D11DeviceTest::TearDown();
        RemoveShaderLayerServices();
        CleanupPropertyNames();
    }
};

TEST_F(DefaultShaderD3D11Test, ItsProgramsDecodeBindAndReceiveTheMatrix)
{
    std::string console;
    IntShader* shader = nullptr;
    console = gfxdevicetest::CaptureConsole([&] { shader = &GetDefaultIntShader(); });
    EXPECT_EQ(std::string::npos, console.find("D3D shader create error")) << console;

    // The programs' bytes are what the shader tools wrote.
    std::vector<uint8_t> vertexBytes, pixelBytes;
    ASSERT_TRUE(m_Recorder.GetContents("vs#1", vertexBytes));
    ASSERT_TRUE(m_Recorder.GetContents("ps#1", pixelBytes));
    EXPECT_EQ(MakeDefaultD3D11VertexProgram(), vertexBytes);
    EXPECT_EQ(MakeDefaultD3D11PixelProgram(), pixelBytes);

    // The program subshader is the one this device keeps.
    ASSERT_GE(shader->GetSubShaderCount(), 1);
    Pass& pass = shader->GetSubShader(0).GetPass(0);
    m_Recorder.ClearCalls();
    const ChannelBindings* bindings = pass.ApplyPass(&shader->GetDefaultProperties());
    ASSERT_NE(nullptr, bindings);
    EXPECT_EQ(std::vector<std::string>({"VSSetShader(vs#1)", "PSSetShader(ps#1)"}),
              Calls({"VSSetShader", "PSSetShader"}));

    // A triangle drawn with it.
    float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    uint16_t indices[3] = {0, 1, 2};
    VertexStreamData streams;
    // Position is the one channel supplied, which is why the layout checked below has a single
    // POSITION0 element.
    streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(positions);
    streams.vertexCount = 3;
    IndexBufferData indexData;
    indexData.indices = indices;
    indexData.count = 3;
    indexData.stride = 2;
    VBO* vbo = m_Device->CreateVBO();
    vbo->UpdateVertexData(streams);
    vbo->UpdateIndexData(indexData);
    Matrix4x4f view, projection;
    view.SetIdentity();
    // With an identity projection in the depth row, the device maps z to 0.5 * z + 0.5, so a view
    // translation of -5 ends up as 0.5 * -5 + 0.5 = -2. That is the value checked at the end.
    view.Get(2, 3) = -5;
    projection.SetIdentity();
    projection.Get(0, 0) = 0.75f;
    m_Device->SetViewMatrix(view);
    m_Device->SetProjectionMatrix(projection);
    m_Recorder.ClearCalls();
    vbo->DrawVBO(*bindings, 0, 3, false, 1, 0, 3, 0, 0);

    const std::vector<std::string> layouts = Calls({"CreateInputLayout"});
    ASSERT_EQ(1u, layouts.size());
    EXPECT_EQ("CreateInputLayout(il#1,POSITION0:RGB32F@0/slot0/class0)", layouts[0]);
    std::vector<uint8_t> layoutBytes;
    ASSERT_TRUE(m_Recorder.GetContents("il#1", layoutBytes));
    EXPECT_EQ(vertexBytes, layoutBytes) << "the layout is made against the vertex program";
    EXPECT_EQ(1, m_Recorder.CountCalls("DrawIndexed(3,0,0)"));

    const std::vector<std::string> constants = Calls({"VSSetConstantBuffers"});
    ASSERT_EQ(1u, constants.size());
    // Cuts the buffer's name out of the recorded line: "VSSetConstantBuffers(0,buf#5)" becomes
    // "buf#5)" here, and the closing parenthesis is dropped when the contents are looked up.
    const std::string buffer = constants[0].substr(std::strlen("VSSetConstantBuffers(0,"));
    std::vector<uint8_t> values;
    ASSERT_TRUE(m_Recorder.GetContents(buffer.substr(0, buffer.size() - 1), values));
    Matrix4x4f worldView, mvp;
    m_Device->GetWorldViewMatrix(worldView);
    MatrixProduct4x4(m_Device->GetDeviceProjectionMatrix(), worldView, mvp);
    // "Matrix 0 [glstate_matrix_mvp]": registers 0 to 3, as the program reads them.
    ASSERT_GE(values.size(), 64u);
    // Four registers of 16 bytes make the 64 bytes compared. The match is bit for bit, which holds
    // because both sides come from the same product, with no transposition in between.
    EXPECT_EQ(0, std::memcmp(values.data(), mvp.GetPtr(), 64));
    EXPECT_EQ(-2.0f, mvp.Get(2, 3)) << "the device's projection maps depth to 0..1";
    m_Device->DeleteVBO(vbo);
}
} // namespace
