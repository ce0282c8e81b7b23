#include "Tools/DefaultResources/DefaultResourcesWriter.h"

#include <cmath>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DefaultResources/DetailShaders.h"
#include "Tools/DefaultResources/TreeShaders.h"
#include "Tools/DefaultResources/ForwardShaders.h"
#include "Tools/DefaultResources/PrePassShaders.h"
#include "Tools/DefaultResources/TerrainSplatShaders.h"
#include "Tools/DefaultResources/PrimitiveMeshes.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

const char* const kDefaultResourcesFileName = "Resources/quarn default resources";

namespace
{
// The local ID of "Default-Diffuse.mat" in the built-in resource table.
const int32_t kDefaultDiffuseMaterialLocalID = 10302;
// The local ID of "Soft.psd" in the built-in resource table.
const int32_t kSoftSpotCookieLocalID = 10001;

// The spot cookie's texels; clamped, so the cone's edge stays dark instead of wrapping around.
Texture2D* MakeSoftSpotCookie()
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    if (texture == nullptr || !texture->InitTexture(kSoftSpotCookieSize, kSoftSpotCookieSize, kTexFormatAlpha8))
    {
        ErrorString("The spot cookie could not be made");
        DeleteObject(texture);
        return nullptr;
    }
    texture->SetName("Soft");
    uint8_t* texels = texture->GetRawImageData();
    for (int y = 0; y < kSoftSpotCookieSize; ++y)
        for (int x = 0; x < kSoftSpotCookieSize; ++x)
            texels[y * kSoftSpotCookieSize + x] =
                static_cast<uint8_t>(ComputeSoftSpotCookieTexel(x, y, kSoftSpotCookieSize));
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    return texture;
}

// Fixed-function passes that every device of the player runs: a lit pass for the opaque shaders,
// blended variants for the transparent ones, unlit vertex-coloured ones for particles.
const char kVertexLitText[] =
    "Shader \"VertexLit\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _SpecColor (\"Specular Color\", Color) = (1, 1, 1, 1)\n"
    "  _Emission (\"Emissive Color\", Color) = (0, 0, 0, 0)\n"
    "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.7\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Name \"BASE\"\n"
    "    Tags { \"LightMode\" = \"Vertex\" }\n"
    "    Material { Diffuse [_Color] Ambient [_Color] Specular [_SpecColor] Emission [_Emission] "
    "Shininess [_Shininess] }\n"
    "    Lighting On\n"
    "    SeparateSpecular On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kDiffuseText[] =
    "Shader \"Diffuse\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  LOD 200\n"
    "  Pass {\n"
    "    Name \"BASE\"\n"
    "    Material { Diffuse [_Color] Ambient [_Color] }\n"
    "    Lighting On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\"\n"
    "}\n";

const char kSpecularText[] =
    "Shader \"Specular\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _SpecColor (\"Specular Color\", Color) = (0.5, 0.5, 0.5, 1)\n"
    "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n"
    "  _MainTex (\"Base (RGB) Gloss (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  LOD 300\n"
    "  Pass {\n"
    "    Name \"BASE\"\n"
    "    Material { Diffuse [_Color] Ambient [_Color] Specular [_SpecColor] Shininess [_Shininess] }\n"
    "    Lighting On\n"
    "    SeparateSpecular On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\"\n"
    "}\n";

const char kDiffuseFastText[] =
    "Shader \"Legacy Shaders/Diffuse Fast\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  LOD 150\n"
    "  Pass {\n"
    "    Material { Diffuse [_Color] Ambient [_Color] }\n"
    "    Lighting On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\"\n"
    "}\n";

const char kTransparentDiffuseText[] =
    "Shader \"Transparent/Diffuse\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _MainTex (\"Base (RGB) Trans (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  LOD 200\n"
    "  Pass {\n"
    "    ZWrite Off\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Material { Diffuse [_Color] Ambient [_Color] }\n"
    "    Lighting On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"Transparent/VertexLit\"\n"
    "}\n";

const char kTransparentVertexLitText[] =
    "Shader \"Transparent/VertexLit\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _SpecColor (\"Specular Color\", Color) = (1, 1, 1, 0)\n"
    "  _Emission (\"Emissive Color\", Color) = (0, 0, 0, 0)\n"
    "  _Shininess (\"Shininess\", Range (0.1, 1)) = 0.7\n"
    "  _MainTex (\"Base (RGB) Trans (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    ZWrite Off\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Material { Diffuse [_Color] Ambient [_Color] Specular [_SpecColor] Emission [_Emission] "
    "Shininess [_Shininess] }\n"
    "    Lighting On\n"
    "    SeparateSpecular On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kParticleAddText[] =
    "Shader \"Particles/Additive\" {\n"
    "Properties {\n"
    "  _TintColor (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _MainTex (\"Particle Texture\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    Blend SrcAlpha One\n"
    "    Cull Off Lighting Off ZWrite Off\n"
    "    BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }\n"
    "    SetTexture [_MainTex] { combine texture * previous Double }\n"
    "  }\n"
    "}\n"
    "}\n";

// Text of the built-in font and of fonts without a material of their own: the vertex colour
// (white unless the mesh has colours) tinted by _Color, the glyph texture's coverage as alpha.
const char kFontShaderText[] =
    "Shader \"GUI/Text Shader\" {\n"
    "Properties {\n"
    "  _MainTex (\"Font Texture\", 2D) = \"white\" {}\n"
    "  _Color (\"Text Color\", Color) = (1, 1, 1, 1)\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Cull Off Lighting Off ZWrite Off\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_Color] combine constant, texture * constant }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kParticleAlphaBlendText[] =
    "Shader \"Particles/Alpha Blended\" {\n"
    "Properties {\n"
    "  _TintColor (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _MainTex (\"Particle Texture\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Cull Off Lighting Off ZWrite Off\n"
    "    BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }\n"
    "    SetTexture [_MainTex] { combine texture * previous Double }\n"
    "  }\n"
    "}\n"
    "}\n";

// Skyboxes draw behind everything: no depth writes, no culling (the camera sits inside the cube),
// no lighting or fog. The tint's default of mid grey doubled leaves the textures as they are.
#define QUARN_SKYBOX_FACE_PASS(texture)                                                           \
    "  Pass {\n"                                                                                \
    "    Cull Off ZWrite Off Lighting Off Fog { Mode Off }\n"                                    \
    "    SetTexture [" texture "] { ConstantColor [_Tint] Combine texture * constant Double }\n" \
    "  }\n"

// One pass per face, in the order the skybox drawing takes the faces: +z, -z, +x, -x, +y, -y.
const char kSkyboxText[] =
    "Shader \"RenderFX/Skybox\" {\n"
    "Properties {\n"
    "  _Tint (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _FrontTex (\"Front (+Z)\", 2D) = \"white\" {}\n"
    "  _BackTex (\"Back (-Z)\", 2D) = \"white\" {}\n"
    "  _LeftTex (\"Left (+X)\", 2D) = \"white\" {}\n"
    "  _RightTex (\"Right (-X)\", 2D) = \"white\" {}\n"
    "  _UpTex (\"Up (+Y)\", 2D) = \"white\" {}\n"
    "  _DownTex (\"Down (-Y)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Background\" \"RenderType\" = \"Background\" }\n"
    QUARN_SKYBOX_FACE_PASS("_FrontTex")
    QUARN_SKYBOX_FACE_PASS("_BackTex")
    QUARN_SKYBOX_FACE_PASS("_LeftTex")
    QUARN_SKYBOX_FACE_PASS("_RightTex")
    QUARN_SKYBOX_FACE_PASS("_UpTex")
    QUARN_SKYBOX_FACE_PASS("_DownTex")
    "}\n"
    "}\n";

// One pass over the whole cube: the drawing gives every vertex its direction as a cube-map
// coordinate.
const char kSkyboxCubedText[] =
    "Shader \"RenderFX/Skybox Cubed\" {\n"
    "Properties {\n"
    "  _Tint (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _Tex (\"Cubemap\", Cube) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Background\" \"RenderType\" = \"Background\" }\n"
    QUARN_SKYBOX_FACE_PASS("_Tex")
    "}\n"
    "}\n";
#undef QUARN_SKYBOX_FACE_PASS

// Halos and flares: texture times vertex colour, added onto what is there. They are drawn after
// the opaque scene with depth tested but not written, so they never hide each other. The halo's
// falloff is an alpha-only texture (its colour reads black): the glow is its alpha times the
// vertex colour.
const char kInternalHaloText[] =
    "Shader \"Hidden/Internal-Halo\" {\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Overlay\" }\n"
    "  Pass {\n"
    "    ZWrite Off Cull Off Lighting Off\n"
    "    Blend One One\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_HaloFalloff] { combine primary * texture alpha }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kInternalFlareText[] =
    "Shader \"Hidden/Internal-Flare\" {\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Overlay\" }\n"
    "  Pass {\n"
    "    ZWrite Off ZTest Always Cull Off Lighting Off\n"
    "    Blend One One\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_FlareTexture] { combine texture * primary }\n"
    "  }\n"
    "}\n"
    "}\n";

// A projector's cookie multiplied onto its receivers. Both textures take object-space positions
// as coordinates: the cookie through the projector's texture matrix, the fall-off through its clip
// matrix, whose x runs from 0 at the near plane to 1 at the far plane.
const char kProjectorMultiplyText[] =
    "Shader \"Projector/Multiply\" {\n"
    "Properties {\n"
    "  _ShadowTex (\"Cookie\", 2D) = \"gray\" { TexGen ObjectLinear }\n"
    "  _FalloffTex (\"FallOff\", 2D) = \"white\" { TexGen ObjectLinear }\n"
    "}\n"
    "SubShader {\n"
    "  Pass {\n"
    "    ZWrite Off ColorMask RGB Lighting Off\n"
    "    Blend DstColor Zero\n"
    "    Offset -1, -1\n"
    "    SetTexture [_ShadowTex] { combine texture Matrix [_Projector] }\n"
    "    SetTexture [_FalloffTex] { constantColor (1, 1, 1, 0) combine previous lerp (texture) constant "
    "Matrix [_ProjectorClip] }\n"
    "  }\n"
    "}\n"
    "}\n";

// Screen-space pictures (Graphics.DrawTexture, the GUI): the texture times the vertex colour,
// doubled so that the default mid grey leaves the texture as it is, blended over what is there.
// Drawn in the order given, on top of everything: no depth test, no culling, no lighting or fog.
const char kInternalGUITextureText[] =
    "Shader \"Hidden/Internal-GUITexture\" {\n"
    "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Overlay\" \"RenderType\" = \"Overlay\" }\n"
    "  Pass {\n"
    "    ZTest Always ZWrite Off Cull Off Lighting Off Fog { Mode Off }\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { combine primary * texture Double, primary * texture Double }\n"
    "  }\n"
    "}\n"
    "}\n";

// The immediate-mode GUI's pictures and text, cut by the GUI clip: the second stage multiplies
// the alpha by the clip texture's, whose coordinates come from the GUI-space position (eye-linear,
// the view being GUI space) through the clip matrix. The clip texture is a global property, so the
// shaders do not declare it. Backgrounds and images take the vertex colour as it is.
const char kInternalGUITextureClipText[] =
    "Shader \"Hidden/Internal-GUITextureClip\" {\n"
    "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Overlay\" \"RenderType\" = \"Overlay\" }\n"
    "  Pass {\n"
    "    ZTest Always ZWrite Off Cull Off Lighting Off Fog { Mode Off }\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { combine primary * texture }\n"
    "    SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha Matrix [_GUIClipTextureMatrix] }\n"
    "  }\n"
    "}\n"
    "}\n";

// Text: the glyph texture's alpha gives the coverage of the text colour "_Color".
const char kInternalGUITextureClipTextText[] =
    "Shader \"Hidden/Internal-GUITextureClipText\" {\n"
    "Properties { _MainTex (\"Font\", 2D) = \"white\" {} _Color (\"Text Color\", Color) = (1, 1, 1, 1) }\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Overlay\" \"RenderType\" = \"Overlay\" }\n"
    "  Pass {\n"
    "    ZTest Always ZWrite Off Cull Off Lighting Off Fog { Mode Off }\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_Color] combine constant, constant * texture alpha }\n"
    "    SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha Matrix [_GUIClipTextureMatrix] }\n"
    "  }\n"
    "}\n"
    "}\n";

// Scripts' blits in the GUI: the texture times "_Color", cut by the clip.
const char kInternalGUITextureBlitText[] =
    "Shader \"Hidden/Internal-GUITextureBlit\" {\n"
    "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} _Color (\"Color\", Color) = (1, 1, 1, 1) }\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Overlay\" \"RenderType\" = \"Overlay\" }\n"
    "  Pass {\n"
    "    ZTest Always ZWrite Off Cull Off Lighting Off Fog { Mode Off }\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    BindChannels { Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_Color] combine constant * texture }\n"
    "    SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha Matrix [_GUIClipTextureMatrix] }\n"
    "  }\n"
    "}\n"
    "}\n";

Object* MakeObject(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    if (object == nullptr)
        ErrorString("The default resources need the shader and material classes");
    return object;
}

// The programs of the camera's own shaders, for the OpenGL compatibility profile. A second
// subshader without programs keeps each shader usable on devices that run no GLSL.
#define QUARN_GLSL_PROGRAM(body) "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n" body "\" } }\n"

// Depth only: what the camera's depth texture needs is the depth buffer; colour is not read.
const char kCameraDepthTextureText[] =
    "Shader \"Hidden/Camera-DepthTexture\" {\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Fog { Mode Off }\n"
    QUARN_GLSL_PROGRAM("#ifdef VERTEX\n"
                       "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "void main() { gl_FragColor = vec4(0.0); }\n"
                       "#endif\n")
    "  }\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass { Fog { Mode Off } Lighting Off Color (0, 0, 0, 0) }\n"
    "}\n"
    "}\n";

// View-space normal (stereographic, in red and green) and linear 0..1 depth (two bytes, in blue
// and alpha) of every opaque object.
const char kCameraDepthNormalTextureText[] =
    "Shader \"Hidden/Camera-DepthNormalTexture\" {\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Fog { Mode Off }\n"
    QUARN_GLSL_PROGRAM("#ifdef VERTEX\n"
                       "uniform vec4 _ProjectionParams;\n"
                       "varying vec4 normalDepth;\n"
                       "void main() {\n"
                       "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                       "  normalDepth.xyz = normalize(gl_NormalMatrix * gl_Normal);\n"
                       "  normalDepth.w = -(gl_ModelViewMatrix * gl_Vertex).z * _ProjectionParams.w;\n"
                       "}\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "varying vec4 normalDepth;\n"
                       "void main() {\n"
                       "  vec3 n = normalize(normalDepth.xyz);\n"
                       "  vec2 normal = n.xy / (n.z + 1.0) / 1.7777 * 0.5 + 0.5;\n"
                       "  vec2 depth = fract(vec2(1.0, 255.0) * clamp(normalDepth.w, 0.0, 0.9999));\n"
                       "  depth.x -= depth.y / 255.0;\n"
                       "  gl_FragColor = vec4(normal, depth);\n"
                       "}\n"
                       "#endif\n")
    "  }\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass { Fog { Mode Off } Lighting Off Color (0.5, 0.5, 0, 0) }\n"
    "}\n"
    "}\n";

// Folds the light pre-pass's depth texture and its world-space normals buffer into the
// depth-normals encoding above, over a full-screen quad.
const char kCombineDepthNormalsText[] =
    "Shader \"Hidden/Internal-CombineDepthNormals\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    ZWrite Off ZTest Always Cull Off Fog { Mode Off }\n"
    QUARN_GLSL_PROGRAM("#ifdef VERTEX\n"
                       "varying vec2 uv;\n"
                       "void main() {\n"
                       "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                       "  uv = gl_MultiTexCoord0.xy;\n"
                       "}\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "uniform sampler2D _CameraDepthTexture;\n"
                       "uniform sampler2D _CameraNormalsTexture;\n"
                       "uniform vec4 _ZBufferParams;\n"
                       "uniform mat4 _WorldToCamera;\n"
                       "varying vec2 uv;\n"
                       "void main() {\n"
                       "  float z = texture2D(_CameraDepthTexture, uv).r;\n"
                       "  float linear = 1.0 / (_ZBufferParams.x * z + _ZBufferParams.y);\n"
                       "  vec3 world = texture2D(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0;\n"
                       "  vec3 n = normalize(mat3(_WorldToCamera) * world);\n"
                       "  n.z = -n.z;\n"
                       "  vec2 normal = n.xy / (n.z + 1.0) / 1.7777 * 0.5 + 0.5;\n"
                       "  vec2 depth = fract(vec2(1.0, 255.0) * clamp(linear, 0.0, 0.9999));\n"
                       "  depth.x -= depth.y / 255.0;\n"
                       "  gl_FragColor = (linear >= 0.9999) ? vec4(0.5, 0.5, 1.0, 1.0) : vec4(normal, depth);\n"
                       "}\n"
                       "#endif\n")
    "  }\n"
    "}\n"
    "SubShader {\n"
    "  Pass { ZWrite Off ZTest Always Cull Off Fog { Mode Off } Lighting Off Color (0.5, 0.5, 1, 1) }\n"
    "}\n"
    "}\n";

// Graphics.Blit's copy: "_MainTex" over the full-screen quad, depth neither tested nor written.
const char kBlitCopyText[] =
    "Shader \"Hidden/BlitCopy\" {\n"
    "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
    "SubShader {\n"
    "  Pass {\n"
    "    ZTest Always Cull Off ZWrite Off Fog { Mode Off }\n"
    QUARN_GLSL_PROGRAM("#ifdef VERTEX\n"
                       "varying vec2 uv;\n"
                       "void main() {\n"
                       "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                       "  uv = gl_MultiTexCoord0.xy;\n"
                       "}\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "uniform sampler2D _MainTex;\n"
                       "varying vec2 uv;\n"
                       "void main() { gl_FragColor = texture2D(_MainTex, uv); }\n"
                       "#endif\n")
    "  }\n"
    "}\n"
    "SubShader {\n"
    "  Pass {\n"
    "    ZTest Always Cull Off ZWrite Off Fog { Mode Off } Lighting Off\n"
    "    SetTexture [_MainTex] { combine texture }\n"
    "  }\n"
    "}\n"
    "}\n";
#undef QUARN_GLSL_PROGRAM

} // namespace

const std::vector<DefaultShaderText>& GetDefaultShaderTexts()
{
    static const std::vector<DefaultShaderText> texts = WithTreeShaders(WithDetailShaders(WithPrePassShaders(WithForwardShaders({
        {"Normal-VertexLit.shader", 6, "VertexLit", kVertexLitText},
        {"Normal-Diffuse.shader", 7, "Diffuse", kDiffuseText},
        {"Normal-Glossy.shader", 3, "Specular", kSpecularText},
        {"Normal-DiffuseFast.shader", 1, "Legacy Shaders/Diffuse Fast", kDiffuseFastText},
        {"Alpha-Diffuse.shader", 30, "Transparent/Diffuse", kTransparentDiffuseText},
        {"TerrainShaders/Splats/FirstPass.shader", 10505, "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
         GetTerrainSplatFirstPassText()},
        {"TerrainShaders/Splats/AddPass.shader", 10503, "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass",
         GetTerrainSplatAddPassText()},
        {"Alpha-VertexLit.shader", 34, "Transparent/VertexLit", kTransparentVertexLitText},
        {"Particle Add.shader", 200, "Particles/Additive", kParticleAddText},
        {"Particle Alpha Blend.shader", 203, "Particles/Alpha Blended", kParticleAlphaBlendText},
        {"Font.shader", 10101, "GUI/Text Shader", kFontShaderText},
        {"skybox.shader", 104, "RenderFX/Skybox", kSkyboxText},
        {"skybox cubed.shader", 103, "RenderFX/Skybox Cubed", kSkyboxCubedText},
        {"Internal-Halo.shader", 105, "Hidden/Internal-Halo", kInternalHaloText},
        {"Internal-Flare.shader", 102, "Hidden/Internal-Flare", kInternalFlareText},
        {"Projector-Multiply.shader", 106, "Projector/Multiply", kProjectorMultiplyText},
        {"Camera-DepthTexture.shader", 61, "Hidden/Camera-DepthTexture", kCameraDepthTextureText},
        {"Camera-DepthNormalTexture.shader", 62, "Hidden/Camera-DepthNormalTexture", kCameraDepthNormalTextureText},
        {"Internal-CombineDepthNormals.shader", 65, "Hidden/Internal-CombineDepthNormals", kCombineDepthNormalsText},
        {"Internal-BlitCopy.shader", 66, "Hidden/BlitCopy", kBlitCopyText},
        {"Internal-GUITexture.shader", 9002, "Hidden/Internal-GUITexture", kInternalGUITextureText},
        {"Internal-GUITextureClip.shader", 9000, "Hidden/Internal-GUITextureClip", kInternalGUITextureClipText},
        {"Internal-GUITextureClipText.shader", 9001, "Hidden/Internal-GUITextureClipText",
         kInternalGUITextureClipTextText},
        {"Internal-GUITextureBlit.shader", 9003, "Hidden/Internal-GUITextureBlit", kInternalGUITextureBlitText},
    }))));
    return texts;
}

DefaultResourcesWriter::~DefaultResourcesWriter()
{
    for (Mesh* mesh : m_PrimitiveMeshes)
        DeleteObject(mesh);
    DeleteObject(m_SoftSpotCookie);
    DeleteObject(m_DefaultMaterial);
    for (Shader* shader : m_Shaders)
        DeleteObject(shader);
}

bool DefaultResourcesWriter::Make()
{
    if (!m_Shaders.empty())
        return true;
    Shader* diffuse = nullptr;
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        Shader* shader = static_cast<Shader*>(MakeObject(ClassID::Shader));
        if (shader == nullptr)
            return false;
        // Stored as text: the player parses it when it loads the shader.
        shader->SetScriptText(entry.text);
        shader->SetName(entry.shaderName);
        m_Shaders.push_back(shader);
        if (std::string(entry.shaderName) == "Diffuse")
            diffuse = shader;
    }
    m_DefaultMaterial = static_cast<Material*>(MakeObject(ClassID::Material));
    if (m_DefaultMaterial == nullptr)
        return false;
    m_DefaultMaterial->SetName("Default-Diffuse");
    m_DefaultMaterial->SetShaderPPtr(PPtr<Shader>(diffuse));
    // Diffuse's declarations with their defaults: white, and no texture (the white default shows).
    QuarnPropertySheet& saved = m_DefaultMaterial->GetSavedProperties();
    saved.GetColors()[FastPropertyName("_Color")] = ColorRGBAf(1, 1, 1, 1);
    saved.GetTexEnvs()[FastPropertyName("_MainTex")] = QuarnTexEnv();
    m_SoftSpotCookie = MakeSoftSpotCookie();
    return m_SoftSpotCookie != nullptr && MakePrimitiveMeshes();
}

bool DefaultResourcesWriter::MakePrimitiveMeshes()
{
    // Writers of shader-only data run without the mesh classes: their files hold no meshes.
    const ClassRTTI* meshClass = LookupClassRTTI(ClassID::Mesh);
    if (meshClass == nullptr || meshClass->factory == nullptr)
        return true;
    for (const DefaultPrimitiveMesh& entry : GetDefaultPrimitiveMeshes())
    {
        Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        if (mesh == nullptr || !FillPrimitiveMesh(*mesh, entry.shape))
        {
            ErrorString(std::string("The primitive mesh \"") + entry.resourceName + "\" could not be made");
            DeleteObject(mesh);
            return false;
        }
        mesh->SetName(entry.meshName);
        m_PrimitiveMeshes.push_back(mesh);
    }
    return true;
}

bool DefaultResourcesWriter::AddTo(SerializedFileWriter& resourcesFile)
{
    if (!Make())
        return false;
    const std::vector<DefaultShaderText>& texts = GetDefaultShaderTexts();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (!resourcesFile.AddObject(*m_Shaders[i], texts[i].localID))
            return false;
    }
    for (size_t i = 0; i < m_PrimitiveMeshes.size(); ++i)
    {
        if (!resourcesFile.AddObject(*m_PrimitiveMeshes[i], GetDefaultPrimitiveMeshes()[i].localID))
            return false;
    }
    return resourcesFile.AddObject(*m_DefaultMaterial, kDefaultDiffuseMaterialLocalID) &&
           resourcesFile.AddObject(*m_SoftSpotCookie, kSoftSpotCookieLocalID) && m_Pictures.AddTo(resourcesFile);
}

void DefaultResourcesWriter::NameShaders(ScriptMapper& mapper, SerializedFileWriter& referencingFile)
{
    if (!Make())
        return;
    FileIdentifier resources;
    resources.pathName = kBuiltinResourcesPath;
    const int32_t fileID = referencingFile.AddExternalRef(resources);
    const std::vector<DefaultShaderText>& texts = GetDefaultShaderTexts();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        mapper.AddShader(m_Shaders[i], texts[i].shaderName);
        referencingFile.MapExternalObject(m_Shaders[i]->GetInstanceID(), fileID, texts[i].localID);
    }
}

int ComputeSoftSpotCookieTexel(int x, int y, int size)
{
    // Distance of the texel centre from the middle, 1 at the inscribed circle; smoothstep of
    // what is left, so the falloff has no hard edge at either end.
    const float half = static_cast<float>(size) * 0.5f;
    const float dx = (static_cast<float>(x) + 0.5f - half) / half;
    const float dy = (static_cast<float>(y) + 0.5f - half) / half;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float t = distance < 1.0f ? 1.0f - distance : 0.0f;
    return static_cast<int>(t * t * (3.0f - 2.0f * t) * 255.0f + 0.5f);
}
