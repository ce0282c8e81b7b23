#pragma once

// What a camera's render loop draws: one RenderObjectData per (visible renderer, material slot),
// and one RenderPassEntry per pass of such a record, with the two orders the loops draw them in.
//
// Render queues are kept in 32 bits all the way through: a 16-bit queue would turn the queues from
// 32768 up into negative numbers and draw them before every opaque object.
//
// The records hold plain pointers that are valid only during the camera's render.

#include <cstdint>

class Material;
class Shader;
struct SceneSlot;

struct RenderObjectData
{
    // Never null: a renderer slot without a material draws with the hidden default material.
    Material* material;
    int32_t queue;
    int16_t subsetIndex;
    int32_t materialIndex;
    // 0 when the renderer is not statically batched, else its combined mesh's instance ID.
    int32_t staticBatchKey;
    // Larger is nearer: view-space z for orthographic cameras, minus the squared distance else.
    float sortDepth;
    // Distance in front of the camera along its view axis.
    float cameraDistance;
    SceneSlot* slot;
    // The material's shader (the default shader when it has none).
    Shader* shader;
};

// One pass of one record. Key bits 0-7: the pass index; the loop that builds the entries says
// where its first-pass flag sits (bit 16 for the vertex-lit loop, bit 24 for the forward loop).
struct RenderPassEntry
{
    int32_t objectIndex;
    uint32_t key;
};

// Queues up to this one are drawn with the opaque list; above it with the transparent one.
const int kLastOpaqueRenderQueue = 2500;

// Within a queue: every object's first pass before any further pass, grouped by static batch,
// material slot, material and pass, nearer first.
class OpaquePassLess
{
public:
    OpaquePassLess(const RenderObjectData* objects, uint32_t firstPassBit)
        : m_Objects(objects), m_FirstPassBit(firstPassBit) {}
    bool operator()(const RenderPassEntry& a, const RenderPassEntry& b) const;

private:
    const RenderObjectData* m_Objects;
    uint32_t m_FirstPassBit;
};

// Within a queue strictly farther first, then grouped as the opaque order.
class TransparentPassLess
{
public:
    TransparentPassLess(const RenderObjectData* objects, uint32_t firstPassBit)
        : m_Objects(objects), m_FirstPassBit(firstPassBit) {}
    bool operator()(const RenderPassEntry& a, const RenderPassEntry& b) const;

private:
    const RenderObjectData* m_Objects;
    uint32_t m_FirstPassBit;
};
