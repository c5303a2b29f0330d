#version 450
// The depth pass of blended triangles with alpha-tested depth: the colour of
// the scene's fragment stage, and the fragment is discarded when its alpha
// is below one half (alpha x 255 below 127.5), so only the opaque enough
// part writes depth.
layout(set = 2, binding = 0) uniform sampler2D g_Atlas;

layout(location = 0) in vec2 v_TexCoord;
layout(location = 1) in vec4 v_Colour;
layout(location = 2) flat in uvec4 v_Region;

layout(location = 0) out vec4 o_Colour;

void main() {
    vec4 colour = v_Colour;
    if (v_Region.z != 0xFFFFu) {
        ivec2 texel = ivec2(floor(v_TexCoord)) & ivec2(v_Region.zw);
        texel += ivec2(v_Region.xy);
        colour *= textureLod(g_Atlas, (vec2(texel) + 0.5) / 4096.0, 0.0);
    }
    if (colour.a * 255.0 < 127.5) discard;
    o_Colour = colour;
}
