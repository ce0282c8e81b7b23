// A lit, textured shader with every kind of property.
Shader "Corpus/Fixed Function" {
Properties {
  _Color ("Main Color", Color) = (1, 0.5, 0.25, 1)
  _SpecColor ("Specular", Vector) = (0.5, 0.5, 0.5)
  _Shininess ("Shininess", Range (0.01, 1)) = 0.078125
  _Cutoff ("Cutoff", Float) = -.5
  _MainTex ("Base (RGB)", 2D) = "white" { TexGen ObjectLinear Matrix [_Rotation] }
  _Cube ("Reflection", Cube) = "" { TexGen CubeReflect }
}
Category {
  Tags { Queue = Transparent "RenderType" = "Opaque" }
  ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ColorMask RGB
  SubShader {
    LOD 200 Fog { Mode Exp2 Color (0.5, 0.5, 0.5, 1) Density 0.01 Range 1, 100 }
    Pass {
      Name "Base" Tags { "LightMode" = "Vertex" }
      Material { Diffuse [_Color] Ambient [_Color] Shininess [_Shininess] Specular [_SpecColor]
                 Emission (0, 0, 0, 0) }
      Lighting On SeparateSpecular On Cull Front ZTest LEqual AlphaTest Greater [_Cutoff]
      Offset -1, -1 AlphaToMask Off ColorMaterial AmbientAndDiffuse
      SetTexture [_MainTex] { ConstantColor (1, 1, 1, 0.5) Combine texture * primary Double, texture * constant }
      SetTexture [_Cube] { Matrix [_Reflection] Combine Previous Alpha Lerp(Texture) One - Constant Quad }
      SetTexture [_MainTex] { combine previous * texture + primary, previous * texture - constant }
    }
    Cull Off
    Pass { Blend One One, Zero One ZTest Always ColorMask 0 }
  }
}
Fallback "VertexLit", 2
}
