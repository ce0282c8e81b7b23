/*
 * Turns particles into textured quads in view space, four vertices each, and sorts them by view
 * depth when asked. GenerateParticleQuads picks the corner layout from the draw mode, caps each
 * size by a limit linear in view depth, and sends the corners with a colour and a texture frame to
 * WriteQuad. The base and slope of that limit come from ParticleSizeLimitConstants and reach the
 * generator through its settings. Sorting reorders the particle array itself, so it has to come
 * before the quads are generated.
 */
#include "Runtime/Filters/Particles/ParticleQuads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Filters/Misc/CameraFacingStrip.h"

namespace
{
const float kHalfDiagonal = 0.70710677f;

struct QuadCorners
{
    Vector3f p[4];
};

float DrawnHalfSize(float size, float limit)
{
    return 0.5f * std::min(size, limit);
}

void WriteQuad(ParticleQuadVertex*& out, const QuadCorners& corners, ColorRGBA32 color, const Rectf& frame)
{
    // Pairs with the corner order used throughout: an unturned billboard lists top left, top
    // right, bottom right, bottom left. The out pointer is advanced by reference, so the caller's
    // buffer needs four vertices for each particle.
    const float uv[4][2] = {{frame.x, frame.y + frame.height},
                            {frame.x + frame.width, frame.y + frame.height},
                            {frame.x + frame.width, frame.y},
                            {frame.x, frame.y}};
    for (int i = 0; i < 4; ++i)
    {
        ParticleQuadVertex& vertex = *out++;
        vertex.position = corners.p[i];
        vertex.normal = Vector3f(0.0f, 0.0f, 1.0f);
        vertex.color = color;
        vertex.u = uv[i][0];
        vertex.v = uv[i][1];
    }
}

// The frame a particle shows: its life so far, in frames, counted from the end of the sequence.
Rectf ParticleFrame(const ParticleQuadSettings& settings, const Particle& particle, int wholeFrames, float scaledFrames)
{
    if (settings.uvTileCount <= 0)
        return Rectf{0.0f, 0.0f, 1.0f, 1.0f};
    // Energy counts down, so k falls as the particle ages and the index rises. With 4 tiles and 1
    // cycle, scaledFrames is about 3.996: full energy gives k 3 and tile 0, half gives k 1 and
    // tile 2, nearly none gives tile 3. The unsigned modulo keeps the index inside uvTiles even if
    // the subtraction wraps.
    float quotient = particle.energy * scaledFrames / particle.startEnergy;
    int k = std::isfinite(quotient) ? TruncateParticleCount(quotient) : 0;
    uint32_t index = static_cast<uint32_t>(wholeFrames) - static_cast<uint32_t>(k) - 1u;
    return settings.uvTiles[index % static_cast<uint32_t>(settings.uvTileCount)];
}

Vector3f StretchVector(const ParticleQuadSettings& settings, const Particle& particle)
{
    Vector3f relative = particle.velocity - settings.cameraVelocity * settings.cameraVelocityScale;
    float sqrLength = SqrMagnitude(relative);
    float factor = 0.0f;
    // The result has length lengthScale * size + velocityScale * speed. With size 1, speed 4,
    // lengthScale 2 and velocityScale 0.5, the factor is 1 and the length 4. A particle nearly at
    // rest has no usable direction and gets a zero vector.
    if (sqrLength > 0.00001f)
        factor = settings.lengthScale * particle.size / std::sqrt(sqrLength) + settings.velocityScale;
    return relative * factor;
}

QuadCorners StretchedCorners(const Vector3f& head, const Vector3f& tail, const Vector2f& side)
{
    QuadCorners c;
    c.p[0] = Vector3f(head.x + side.x, head.y + side.y, head.z);
    c.p[1] = Vector3f(tail.x + side.x, tail.y + side.y, tail.z);
    c.p[2] = Vector3f(tail.x - side.x, tail.y - side.y, tail.z);
    c.p[3] = Vector3f(head.x - side.x, head.y - side.y, head.z);
    return c;
}
} // namespace

void ParticleSizeLimitConstants(bool orthographic, float farPlaneWorldWidth, float farClip, float maxParticleSize,
                                float& outBase, float& outSlope)
{
    if (orthographic)
    {
        outBase = farPlaneWorldWidth * maxParticleSize;
        outSlope = 0.0f;
    }
    else
    {
        outBase = 0.0f;
        // View depth is negative in front of the camera, so the minus sign makes the limit grow
        // with distance. For a far plane 100 wide at 1000 and a maximum of 0.25, the slope is
        // -0.025 and the limit at z = -10 is 0.25, a quarter of the view's width there.
        outSlope = -farPlaneWorldWidth * maxParticleSize / farClip;
    }
}

namespace
{
// The key's bits as an unsigned number that orders as the key does: negative keys flipped whole,
// the others with the sign bit set; -0 counts as 0, and every NaN after +infinity.
uint32_t OrderedKeyBits(float key)
{
    if (std::isnan(key))
        return 0xFFFFFFFFu;
    // Adding positive zero turns -0 into +0, so the two get the same bits.
    key += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof(bits));
    // For example, -2 maps to 0x3FFFFFFF, -1 to 0x407FFFFF and 1 to 0xBF800000, which is their
    // numeric order.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}
} // namespace

void SortParticlesByDepth(ParticleArray& particles, const Matrix4x4f& toView, std::vector<uint64_t>& scratch)
{
    // Each entry: the key's ordered bits above the particle's index, so plain integer order is the
    // keys' order with equal keys kept in array order (a stable sort), in O(n log n) however
    // reversed the array is.
    const size_t count = particles.size();
    if (count < 2)
        return;
    // The scratch buffer grows but is not shrunk, so entries past count may be left from an
    // earlier call; the sort below stops at count.
    if (scratch.size() < count)
        scratch.resize(count);
    // The translation is left out because it adds the same amount to every key. Ascending view z
    // puts the farthest particles in front of the camera first.
    const float m20 = toView.Get(2, 0), m21 = toView.Get(2, 1), m22 = toView.Get(2, 2);
    bool sorted = true;
    for (size_t i = 0; i < count; ++i)
    {
        const Vector3f& p = particles[i].position;
        scratch[i] = (static_cast<uint64_t>(OrderedKeyBits(m20 * p.x + m21 * p.y + m22 * p.z)) << 32) | i;
        sorted = sorted && (i == 0 || scratch[i - 1] < scratch[i]);
    }
    // Sorted arrays stay in the emitter between draws, so a camera that holds still finds them so.
    if (sorted)
        return;
    std::sort(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count));
    // Entry i now names the particle that belongs at i. Each cycle of that permutation is followed
    // once, with one particle held aside; a place filled is marked by naming itself.
    for (size_t i = 0; i < count; ++i)
    {
        if (static_cast<uint32_t>(scratch[i]) == i)
            continue;
        // If the sorted entries name 2, 0, 1, particle 0 is held, 2 moves to place 0, 1 moves to
        // place 2, and the held one lands in place 1. Each particle is thus copied out before its
        // place is overwritten.
        const Particle held = particles[i];
        size_t place = i;
        for (;;)
        {
            const size_t from = static_cast<uint32_t>(scratch[place]);
            scratch[place] = place;
            if (from == i)
            {
                particles[place] = held;
                break;
            }
            particles[place] = particles[from];
            place = from;
        }
    }
}

void GenerateParticleQuads(const ParticleQuadSettings& settings, const ParticleArray& particles,
                           ParticleQuadVertex* out)
{
    const Matrix4x4f& m = settings.toView;
    float scaled = settings.cycles * static_cast<float>(settings.uvTileCount);
    int wholeFrames = TruncateParticleCount(scaled);
    // A new particle's energy lies slightly above its startEnergy, so the quotient is scaled down
    // a little to offset that.
    float scaledFrames = scaled / 1.001f;
    auto limit = [&settings](float z) { return settings.sizeLimitBase + settings.sizeLimitSlope * z; };

    // Sorted draws as billboards, vertical as horizontal (with its own axes); other values too.
    int mode = settings.mode;
    if (mode == kParticleSortedBillboard || mode < 0 || mode > kParticleVerticalBillboard)
        mode = kParticleBillboard;
    else if (mode == kParticleVerticalBillboard)
        mode = kParticleHorizontalBillboard;

    bool rotated = false;
    for (const Particle& particle : particles)
    {
        const Vector3f& p = particle.position;
        QuadCorners c;
        // Once one turned particle is met, the flag stays set for the rest of the array.
        // Billboards with zero rotation still come out the same, as the cosine is 1 and the sine
        // 0.
        if (!rotated && particle.rotation != 0.0f && (mode == kParticleBillboard || mode == kParticleHorizontalBillboard))
            rotated = true;
        if (mode == kParticleBillboard)
        {
            Vector3f v = m.MultiplyPoint3(p);
            float h = DrawnHalfSize(particle.size, limit(v.z));
            if (!rotated)
            {
                c.p[0] = Vector3f(v.x - h, v.y + h, v.z);
                c.p[1] = Vector3f(v.x + h, v.y + h, v.z);
                c.p[2] = Vector3f(v.x + h, v.y - h, v.z);
                c.p[3] = Vector3f(v.x - h, v.y - h, v.z);
            }
            else
            {
                float cs = std::cos(particle.rotation), sn = std::sin(particle.rotation);
                // A positive rotation turns clockwise on screen: at a quarter turn r is (0, -h)
                // and u is (h, 0), so the top left corner moves to the top right.
                Vector3f r(cs * h, -sn * h, 0.0f), u(sn * h, cs * h, 0.0f);
                c.p[0] = v - r + u;
                c.p[1] = v + r + u;
                c.p[2] = v + r - u;
                c.p[3] = v - r - u;
            }
        }
        else if (mode == kParticleHorizontalBillboard)
        {
            Vector3f v = m.MultiplyPoint3(p);
            Vector3f a = settings.axisA, b = settings.axisB;
            float h;
            if (!rotated)
            {
                // The limit is taken half a diagonal deeper than the centre, since a flat quad's
                // corners can reach that far from it. This allows a slightly larger size.
                h = DrawnHalfSize(particle.size, limit(v.z - kHalfDiagonal * particle.size));
            }
            else
            {
                h = DrawnHalfSize(particle.size, limit(v.z));
                float cs = std::cos(particle.rotation), sn = std::sin(particle.rotation);
                Vector3f turnedA = a * cs + b * sn;
                Vector3f turnedB = b * cs - a * sn;
                a = turnedA;
                b = turnedB;
            }
            a = a * h;
            b = b * h;
            // The corners are laid out along the axes in the particles' own space and then
            // transformed, so the quad keeps its orientation when the camera turns.
            c.p[0] = m.MultiplyPoint3(p - a + b);
            c.p[1] = m.MultiplyPoint3(p + a + b);
            c.p[2] = m.MultiplyPoint3(p + a - b);
            c.p[3] = m.MultiplyPoint3(p - a - b);
        }
        else
        {
            Vector3f e = StretchVector(settings, particle);
            Vector3f head = m.MultiplyPoint3(p);
            if (mode == kParticleStretched)
            {
                // The tail trails behind the motion here, while the remaining mode puts it ahead
                // at p + e. Both take the size limit at the tail's depth.
                Vector3f tail = m.MultiplyPoint3(p - e);
                float h = DrawnHalfSize(particle.size, limit(tail.z));
                c = StretchedCorners(head, tail, CalculateScreenSideVector(head, head - tail, h));
            }
            else
            {
                Vector3f tail = m.MultiplyPoint3(p + e);
                float h = DrawnHalfSize(particle.size, limit(tail.z));
                Vector2f d(tail.x - head.x, tail.y - head.y);
                // With head and tail nearly on the same screen point, the x axis stands in as
                // direction, which avoids a division by zero below.
                if (d.x * d.x + d.y * d.y < 0.00001f)
                    d = Vector2f(1.0f, 0.0f);
                float length = std::sqrt(d.x * d.x + d.y * d.y);
                // The direction turned a quarter and scaled to h: d = (3, 4) with h = 0.5 gives
                // (-0.4, 0.3), whose length is 0.5.
                c = StretchedCorners(head, tail, Vector2f(-d.y * h / length, d.x * h / length));
            }
        }
        ColorRGBA32 color = particle.color;
        if (settings.bgraColors)
            color = ColorRGBA32(color.b, color.g, color.r, color.a);
        WriteQuad(out, c, color, ParticleFrame(settings, particle, wholeFrames, scaledFrames));
    }
}
