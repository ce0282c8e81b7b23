Shader "Corpus/Programs" {
SubShader {
  Pass {
    Tags { "LightMode" = "ForwardBase" }
    BindChannels { Bind "vertex", vertex Bind "normal", normal Bind "texcoord", texcoord0 Bind "color", Attr3 }
    Program "vp" {
      SubProgram "opengl " {
        Keywords { "SHADOWS_OFF" }
        Bind "vertex" Vertex
        Bind "normal" Normal
        Vector 4 [_Color]
        Matrix 0 [glstate_matrix_mvp]
        Float 5 [_Scale]
        "!!ARBvp1.0
PARAM c[5] = { program.local[0..4] };
DP4 result.position.x, c[0], vertex.position;
END
"
      }
      SubProgram "opengl " {
        Keywords { "SHADOWS_SCREEN" }
        "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
"
      }
      SubProgram "d3d9 " { Keywords { "SHADOWS_OFF" } Matrix 0 [glstate_matrix_mvp] 3 "vs_2_0" }
      SubProgram "d3d11 " {
        ConstBuffer "PerMaterial" 32 Vector 16 [_Color]
        ConstBuffer "PerDraw" 336 Matrix 0 [glstate_matrix_mvp]
        BindCB "PerMaterial" 0 BindCB "PerDraw" 1
        "vs_4_0 bytes"
      }
    }
    Program "fp" {
      SubProgram { "!!ARBfp1.0
MOV result.color, fragment.color;
END
" }
      SubProgram "opengl " { SetTexture 0 [_MainTex] 2D SetTexture [_ShadowMap] Rect "!!ARBfp1.0
END
" }
    }
  }
  Pass { Tags { "LightMode" = "Vertex" } Color [_Color] }
}
Dependency "BaseMapShader" = "Diffuse"
Fallback Off
}
