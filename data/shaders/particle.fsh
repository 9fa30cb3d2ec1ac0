#version 100
// The texel of BASEMAP tinted by the particle's colour and opacity.
precision mediump float;
uniform sampler2D BASEMAP;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    gl_FragColor = texture2D(BASEMAP, v_uv) * v_colour;
}
