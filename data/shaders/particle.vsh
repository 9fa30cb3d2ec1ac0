#version 100
// Particle quads: positions arrive in clip space (PROJTM is the identity), with the
// particle's colour and opacity as normalised bytes.
uniform mat4 PROJTM;
attribute vec4 DT_POSITION;
attribute vec4 DT_DIFFUSE;
attribute vec2 DT_TEX0;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    gl_Position = PROJTM * DT_POSITION;
    v_colour = DT_DIFFUSE;
    v_uv = DT_TEX0;
}
