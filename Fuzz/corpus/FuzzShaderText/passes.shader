Shader "Corpus/Passes" {
  SubShader {
    Tags { "Queue" = "Transparent+100" }
    GrabPass { Name "grab" Tags { "LightMode" = "Always" } }
    UsePass "Other/BASE"
    Pass { SetTexture [_GrabTexture] SetTexture [_MainTex] { combine texture } }
  }
  SubShader { Pass { Color (1, 0, 1, 1) } }
}
