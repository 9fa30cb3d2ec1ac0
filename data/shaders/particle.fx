technique Default
{
    pass P0
    {
        VertexShader = particle.vsh;
        PixelShader = particle.fsh;
        #include "2d-states.fxh"
        EnableBlending = TRUE;
        BlendEquation = FUNC_ADD;
        BlendFuncSrc = SRC_ALPHA;
        BlendFuncDst = ONE;
    }
}
