/*
 * Keeps at most one baked mesh, together with the matrix it was built from, and answers it again
 * while the source is unmodified and the matrix stays near. Creation happens once; later rebuilds
 * write into the same object until Release destroys it.
 */
#include "Runtime/Filters/Mesh/ScaledMeshCopy.h"

#include <cmath>

#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
// Hidden, not saved, and dropped with its renderer.
const int kScaledMeshHideFlags = 13;

bool NearlyEqual(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(a[i] - b[i]) > 0.00001f)
            return false;
    }
    return true;
}
} // namespace

Mesh* ScaledMeshCopy::GetMeshForRendering(Mesh& source, const Matrix4x4f& worldScaleMatrix, uint32_t transformType,
                                          bool sourceModified)
{
    if ((transformType & 4) == 0)
    {
        Release();
        return &source;
    }
    if (m_Copy != nullptr && !sourceModified && NearlyEqual(m_Matrix, worldScaleMatrix))
        return m_Copy;
    if (m_Copy == nullptr)
    {
        m_Copy = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        if (m_Copy == nullptr)
            return &source;
        m_Copy->ResetToDefaults();
        m_Copy->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        m_Copy->SetHideFlags(kScaledMeshHideFlags);
    }
    // The matrix of the last build is kept, not of the last request: a scale creeping by 0.000004
    // a call still forces a rebuild on the third.
    m_Matrix = worldScaleMatrix;
    Mesh::CopyTransformed(source, worldScaleMatrix, *m_Copy);
    return m_Copy;
}

void ScaledMeshCopy::Release()
{
    if (m_Copy != nullptr)
        DeleteObject(m_Copy);
    m_Copy = nullptr;
}
