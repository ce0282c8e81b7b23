#pragma once

// The picture atlas far trees are drawn from: one cell per tree prototype, all in one row of a
// render texture, showing the prototype from the current viewing direction. A hidden orthographic
// camera draws it, and only again when the view turns by a tenth of a degree or more, when the
// texture lost its device copy, or after Invalidate.
//
// Main thread only.

#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Camera;
class GameObject;
class RenderTexture;
class TreeDatabase;
class TreePrototypeData;

class TreeImposter
{
public:
    static constexpr int kAtlasHeight = 256;
    static constexpr int kMaxAtlasWidth = 2048;

    // Enabled only when render textures and vertex programs are available; otherwise there is no
    // texture and no camera and billboards are not drawn.
    explicit TreeImposter(TreeDatabase* database);
    ~TreeImposter();
    TreeImposter(const TreeImposter&) = delete;
    TreeImposter& operator=(const TreeImposter&) = delete;

    // The atlas width and one rectangle (normalised) per prototype width-to-height ratio.
    static int ComputeAtlasLayout(const std::vector<float>& ratios, std::vector<Rectf>& outRectangles);
    // b - a wrapped to -pi..pi.
    static float DeltaAngleRad(float a, float b);
    // (s1, s2) for a pitch in radians.
    static void ComputeSquashParams(float pitch, float& outS1, float& outS2);

    // Redraws the atlas when the camera's direction moved on, or when asked to.
    void Update(Camera& camera);
    void GetSquashParams(float& outS1, float& outS2) const { ComputeSquashParams(m_LastPitch, outS1, outS2); }
    // The next Update redraws.
    void Invalidate();
    // Destroys the camera's game object and the texture now.
    void Destroy();

    bool IsEnabled() const { return m_Enabled; }
    RenderTexture* GetTexture() const { return m_Texture; }
    Camera* GetCamera() const { return m_Camera; }
    const std::vector<Rectf>& GetAreas() const { return m_Areas; }
    const Matrix4x4f& GetCameraMatrix() const { return m_CameraMatrix; }
    int GetAtlasWidth() const { return m_AtlasWidth; }
    int GetRedrawCount() const { return m_RedrawCount; }

private:
    void RenderPrototype(const Rectf& area, const TreePrototypeData& data);

    TreeDatabase* m_Database; // not owned
    std::vector<Rectf> m_Areas;
    Camera* m_Camera = nullptr;
    RenderTexture* m_Texture = nullptr;
    bool m_Enabled = false;
    float m_LastPitch;
    float m_LastYaw;
    int m_AtlasWidth = 0;
    int m_RedrawCount = 0;
    Matrix4x4f m_CameraMatrix;
};
