#version 450
// Images tinted by a colour (glyphs): each byte times the colour's byte,
// shifted right by 8; texels whose alpha comes out 0 are skipped.
layout(location = 0) in vec2 v_TexCoord;
layout(location = 1) flat in uint v_Colour;
layout(location = 2) flat in uint v_Flags;
layout(location = 0) out vec4 o_Colour;
layout(set = 2, binding = 0) uniform sampler2D g_Page;

// A sample as 8-bit channels, rounded to the nearest with ties to even.
uvec4 sampleBytes(vec2 uv) { return uvec4(roundEven(texture(g_Page, uv) * 255.0)); }

void main() {
    uvec4 s = sampleBytes(v_TexCoord);
    uvec4 c = uvec4((v_Colour >> 16) & 0xFFu, (v_Colour >> 8) & 0xFFu, v_Colour & 0xFFu, v_Colour >> 24);
    uvec4 m = (s * c) >> 8u;
    if (m.a == 0u) discard;
    o_Colour = vec4(m) / 255.0;
}
