#version 450
// The 3D scenes' vertex stage: clip-space position, texture coordinates in
// texels and the atlas region pass through; the colour arrives as the
// packet's ARGB word in memory order (blue, green, red, alpha) and leaves as
// red, green, blue, alpha. Clip-space x and y are multiplied by g_ClipScale.x
// (a power of two below 1) for the pass's viewport, which is as many times the
// target's size: each vertex keeps its pixel, and triangles past the target's
// edges need no clipping. SDL's SPIR-V layout puts vertex uniforms in set 1.
layout(set = 1, binding = 0) uniform SceneClip { vec4 g_ClipScale; };
layout(location = 0) in vec4 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec4 a_Colour;
layout(location = 3) in uvec4 a_Region;

layout(location = 0) out vec2 v_TexCoord;
layout(location = 1) out vec4 v_Colour;
layout(location = 2) flat out uvec4 v_Region;

void main() {
    gl_Position = vec4(a_Position.xy * g_ClipScale.x, a_Position.zw);
    v_TexCoord = a_TexCoord;
    v_Colour = a_Colour.zyxw;
    v_Region = a_Region;
}
