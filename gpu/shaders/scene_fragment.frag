#version 450
// The 3D scenes' fragment stage: a textured fragment samples the atlas at the
// centre of its texel, the texel wrapped inside the texture's region; the
// result is the interpolated colour times the sample. A region width of
// 0xFFFF marks an untextured triangle: the colour alone.
layout(set = 2, binding = 0) uniform sampler2D g_Atlas;

layout(location = 0) in vec2 v_TexCoord;
layout(location = 1) in vec4 v_Colour;
layout(location = 2) flat in uvec4 v_Region;

layout(location = 0) out vec4 o_Colour;

void main() {
    if (v_Region.z == 0xFFFFu) {
        o_Colour = v_Colour;
        return;
    }
    ivec2 texel = ivec2(floor(v_TexCoord)) & ivec2(v_Region.zw);
    texel += ivec2(v_Region.xy);
    o_Colour = v_Colour * textureLod(g_Atlas, (vec2(texel) + 0.5) / 4096.0, 0.0);
}
