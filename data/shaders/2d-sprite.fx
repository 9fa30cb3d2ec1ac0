technique Default
{
    pass P0
    {
        VertexShader = 2d-sprite.vsh;
        PixelShader = 2d-sprite.fsh;
        #include "2d-states.fxh"
        EnableBlending = FALSE;
    }
}
