#version 450
// The rotated minimap image: a sharpened bilinear lookup. Each texel is flat
// over its middle half and blends linearly only in its outer quarters, as the
// software walk's weights do.
layout(location = 0) in vec2 v_TexCoord;
layout(location = 1) flat in uint v_Colour;
layout(location = 2) flat in uint v_Flags;
layout(location = 0) out vec4 o_Colour;
layout(set = 2, binding = 0) uniform sampler2D g_Page;

// A sample as 8-bit channels, rounded to the nearest with ties to even.
uvec4 sampleBytes(vec2 uv) { return uvec4(roundEven(texture(g_Page, uv) * 255.0)); }

void main() {
    vec2 size = vec2(textureSize(g_Page, 0));
    vec2 p = v_TexCoord * size - 0.5;
    vec2 b = floor(p);
    vec2 f = p - b;
    vec2 sharpened = clamp((floor(f * 256.0) / 256.0 - 0.25) * 2.0, 0.0, 1.0);
    uvec4 s = sampleBytes((b + sharpened + 0.5) / size);
    o_Colour = vec4(vec3(s.rgb) / 255.0, 1.0);
}
