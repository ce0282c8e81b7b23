/* a header /* with a nested */ comment **/
#line 10
Shader "Corpus/Directives" { // trailing
#warning check this
	SubShader { Pass { ColorMaterial

 Emission ZWrite On } }
}
