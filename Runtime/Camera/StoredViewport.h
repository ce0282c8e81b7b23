#pragma once

// The projection record ("Viewport") that version-1 cameras and projectors stored; their loaders
// read it into the current fields. Fields the record lacks keep these values.

struct StoredViewport
{
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float fieldOfView = 47.0f;
    float aspect = 1.0f;
    bool orthographic = false;
    float orthographicSize = 100.0f;

    static const char* GetTypeString() { return "Viewport"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fieldOfView, "fov");
        transfer.Transfer(aspect, "aspect");
        transfer.Transfer(orthographic, "is ortho graphic");
        transfer.AlignStream();
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }
};
