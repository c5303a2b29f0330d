#version 450
// Fills and column runs: the colour word; alpha 0 draws nothing.
layout(location = 0) in vec2 v_TexCoord;
layout(location = 1) flat in uint v_Colour;
layout(location = 2) flat in uint v_Flags;
layout(location = 0) out vec4 o_Colour;

void main() {
    uvec4 c = uvec4((v_Colour >> 16) & 0xFFu, (v_Colour >> 8) & 0xFFu, v_Colour & 0xFFu, v_Colour >> 24);
    if (c.a == 0u) discard;
    o_Colour = vec4(c) / 255.0;
}
