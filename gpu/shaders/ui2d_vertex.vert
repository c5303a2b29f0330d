#version 450
// The 2D vertex stage: positions in frame-target pixels to clip space
// (g_Target holds 2 / width and 2 / height); texture coordinates, colour and
// flag word pass on unchanged. SDL's SPIR-V layout puts vertex uniforms in set 1.
layout(set = 1, binding = 0) uniform Ui2dTarget { vec4 g_Target; };
layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in uint a_Colour;
layout(location = 3) in uint a_Flags;
layout(location = 0) out vec2 v_TexCoord;
layout(location = 1) flat out uint v_Colour;
layout(location = 2) flat out uint v_Flags;

void main() {
    gl_Position = vec4(a_Position.x * g_Target.x - 1.0, 1.0 - a_Position.y * g_Target.y, 0.0, 1.0);
    v_TexCoord = a_TexCoord;
    v_Colour = a_Colour;
    v_Flags = a_Flags;
}
