Shader "Corpus/Error" {
#error broken on purpose
SubShader { Pass { } }
}
