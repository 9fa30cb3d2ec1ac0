#version 100
// Masked images: the picture's coordinates (DT_TEX0, repeating across the world) and the
// mask sprite's coordinates (DT_TEX1).
uniform mat4 PROJTM;
attribute vec4 DT_POSITION;
attribute vec2 DT_TEX0;
attribute vec2 DT_TEX1;
varying mediump vec2 v_uv;
varying mediump vec2 v_maskUV;

void main()
{
    gl_Position = PROJTM * DT_POSITION;
    v_uv = DT_TEX0;
    v_maskUV = DT_TEX1;
}
