#version 100
// Sprites and glyphs: positions in device coordinates (PROJTM turns them with the screen),
// one texture coordinate set.
uniform mat4 PROJTM;
attribute vec4 DT_POSITION;
attribute vec2 DT_TEX0;
varying mediump vec2 v_uv;

void main()
{
    gl_Position = PROJTM * DT_POSITION;
    v_uv = DT_TEX0;
}
