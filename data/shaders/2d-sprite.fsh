#version 100
// The texel of BASEMAP, its alpha scaled by the 2D state's alpha factor.
precision mediump float;
uniform sampler2D BASEMAP;
uniform float ALPHA_FACTOR;
varying mediump vec2 v_uv;

void main()
{
    vec4 c = texture2D(BASEMAP, v_uv);
    gl_FragColor = vec4(c.rgb, c.a * ALPHA_FACTOR);
}
