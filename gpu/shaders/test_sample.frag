#version 450
// The test shader of the shader build: samples one texture at the given
// coordinates. SDL's SPIR-V layout puts fragment samplers in set 2.
layout(set = 2, binding = 0) uniform sampler2D g_Texture;
layout(location = 0) in vec2 v_TexCoord;
layout(location = 0) out vec4 o_Colour;

void main() { o_Colour = texture(g_Texture, v_TexCoord); }
