// Gizmos are drawn only in the editor; the player answers the defaults a script would see before
// setting anything: white and the identity matrix.

#include "Runtime/ExportGenerated/StandalonePlayer/GizmosBindings.h"

void Gizmos_INTERNAL_get_color(ColorRGBAf* value)
{
    *value = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

void Gizmos_INTERNAL_get_matrix(Matrix4x4f* value)
{
    Matrix4x4f identity;
    for (int index = 0; index < 4; ++index)
        identity.Get(index, index) = 1.0f;
    *value = identity;
}
