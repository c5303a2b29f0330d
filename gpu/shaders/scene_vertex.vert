#version 450
// The 3D scenes' vertex stage: clip-space position, texture coordinates in
// texels and the atlas region pass through; the colour arrives as the
// packet's ARGB word in memory order (blue, green, red, alpha) and leaves as
// red, green, blue, alpha.
layout(location = 0) in vec4 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec4 a_Colour;
layout(location = 3) in uvec4 a_Region;

layout(location = 0) out vec2 v_TexCoord;
layout(location = 1) out vec4 v_Colour;
layout(location = 2) flat out uvec4 v_Region;

void main() {
    gl_Position = a_Position;
    v_TexCoord = a_TexCoord;
    v_Colour = a_Colour.zyxw;
    v_Region = a_Region;
}
