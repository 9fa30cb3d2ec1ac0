#version 100
// The vertex colour, its alpha scaled by the 2D state's alpha factor (blending, if any, is
// the effect's render state).
precision mediump float;
uniform float ALPHA_FACTOR;
varying lowp vec4 v_colour;

void main()
{
    gl_FragColor = vec4(v_colour.rgb, v_colour.a * ALPHA_FACTOR);
}
