#pragma once

// Two small vocabularies that the shader object model and the shader grammar share: render queue
// names with their numbers, and the names of the mesh channels a pass can bind. Both ignore
// letter case (a-z only).

// Named render queues; queues up to 2500 are drawn as opaque, above as transparent.
enum RenderQueue
{
    kQueueBackground = 1000,
    kQueueGeometry = 2000,
    kQueueAlphaTest = 2450,
    kQueueTransparent = 3000,
    kQueueOverlay = 4000,
};

// "BACKGROUND", "GEOMETRY", "ALPHATEST", "TRANSPARENT" or "OVERLAY", optionally followed by a
// signed decimal offset ("GEOMETRY+1" is 2001). False when no name matches or a name is followed
// by text without a digit; the caller reports it.
bool ParseRenderQueue(const char* text, int& outQueue);

// "VERTEX" 0, "NORMAL" 1, "COLOR" 2, "TEXCOORD" 3, "TEXCOORD1" 4, "TANGENT" 5; the whole text must
// match. -1 for anything else.
int ParseVertexChannelName(const char* text);
