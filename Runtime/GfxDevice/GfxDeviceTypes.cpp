/*
 * Gives the device state structs an ordering and an equality, so they can serve as map keys. Both
 * operators of a struct compare the same field tuple, which keeps them in agreement. A field left
 * out of its tuple would make states differing only in that field count as equal.
 */
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstring>
#include <tuple>

namespace
{
// The tuple holds references into the state, so it must not outlive it.
auto Fields(const GfxBlendState& s)
{
    return std::tie(s.srcBlend, s.dstBlend, s.srcBlendAlpha, s.dstBlendAlpha, s.blendOp, s.alphaTest,
                    s.renderTargetWriteMask, s.alphaToMask);
}
auto Fields(const GfxDepthState& s)
{
    return std::tie(s.depthWrite, s.depthFunc);
}
auto Fields(const GfxStencilState& s)
{
    return std::tie(s.stencilEnable, s.readMask, s.writeMask, s.stencilFuncFront, s.stencilFailOpFront,
                    s.depthFailOpFront, s.stencilPassOpFront, s.stencilFuncBack, s.stencilFailOpBack,
                    s.depthFailOpBack, s.stencilPassOpBack);
}
// The bias compares by its bits, so every distinct float (even -0 against 0) keys its own state
// and a NaN never breaks the map's order.
auto Fields(const GfxRasterState& s)
{
    uint32_t slopeBits;
    std::memcpy(&slopeBits, &s.slopeScaledDepthBias, sizeof(slopeBits));
    // Copies the values, since references to the local bits would dangle after the return.
    return std::make_tuple(s.cullMode, s.depthBias, slopeBits);
}
} // namespace

bool operator<(const GfxBlendState& a, const GfxBlendState& b) { return Fields(a) < Fields(b); }
// Earlier fields decide first: depthFunc matters only when depthWrite is equal.
bool operator<(const GfxDepthState& a, const GfxDepthState& b) { return Fields(a) < Fields(b); }
bool operator<(const GfxStencilState& a, const GfxStencilState& b) { return Fields(a) < Fields(b); }
bool operator<(const GfxRasterState& a, const GfxRasterState& b) { return Fields(a) < Fields(b); }
bool operator==(const GfxBlendState& a, const GfxBlendState& b) { return Fields(a) == Fields(b); }
bool operator==(const GfxDepthState& a, const GfxDepthState& b) { return Fields(a) == Fields(b); }
bool operator==(const GfxStencilState& a, const GfxStencilState& b) { return Fields(a) == Fields(b); }
bool operator==(const GfxRasterState& a, const GfxRasterState& b) { return Fields(a) == Fields(b); }
