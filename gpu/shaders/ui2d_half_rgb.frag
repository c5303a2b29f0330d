#version 450
// Half-RGB images: like plain ones; palette images (flag bit 0) have red,
// green and blue halved.
layout(location = 0) in vec2 v_TexCoord;
layout(location = 1) flat in uint v_Colour;
layout(location = 2) flat in uint v_Flags;
layout(location = 0) out vec4 o_Colour;
layout(set = 2, binding = 0) uniform sampler2D g_Page;

// A sample as 8-bit channels, rounded to the nearest with ties to even.
uvec4 sampleBytes(vec2 uv) { return uvec4(roundEven(texture(g_Page, uv) * 255.0)); }

void main() {
    uvec4 s = sampleBytes(v_TexCoord);
    if (s.a == 0u) discard;
    if ((v_Flags & 1u) != 0u) s.rgb = s.rgb >> 1u;
    o_Colour = vec4(s) / 255.0;
}
