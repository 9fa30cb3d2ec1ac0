#version 100
// Lines and rectangles: positions arrive in device coordinates, PROJTM only turns them with
// the screen orientation. Colours arrive as normalised bytes.
uniform mat4 PROJTM;
attribute vec4 DT_POSITION;
attribute vec4 DT_DIFFUSE;
varying lowp vec4 v_colour;

void main()
{
    gl_Position = PROJTM * DT_POSITION;
    v_colour = DT_DIFFUSE;
}
