#version 100
// BASEMAP shows through where the mask sprite (BASEMAP1) is opaque.
precision mediump float;
uniform sampler2D BASEMAP;
uniform sampler2D BASEMAP1;
uniform float ALPHA_FACTOR;
varying mediump vec2 v_uv;
varying mediump vec2 v_maskUV;

void main()
{
    vec4 c = texture2D(BASEMAP, v_uv);
    float mask = texture2D(BASEMAP1, v_maskUV).a;
    gl_FragColor = vec4(c.rgb, c.a * mask * ALPHA_FACTOR);
}
