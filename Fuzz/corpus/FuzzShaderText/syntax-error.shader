Shader "Corpus/Broken" {
  SubShader {
    Pass { ZTest Sometimes }
  }
}
