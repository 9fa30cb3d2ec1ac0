technique Default
{
    pass P0
    {
        VertexShader = 2d-vertexcolor.vsh;
        PixelShader = 2d-vertexcolor.fsh;
        #include "2d-states.fxh"
        EnableBlending = FALSE;
    }
}
