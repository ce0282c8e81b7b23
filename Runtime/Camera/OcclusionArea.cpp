/*
 * Implements a component that holds a box, two volume flags and a target resolution, with their
 * defaults and serialization. The class initializer is handed over at registration and maps an
 * older field name to the current one, so Transfer needs to name only the current field.
 */
#include "Runtime/Camera/OcclusionArea.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(OcclusionArea)

OcclusionArea::OcclusionArea(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode)
{
    ResetToDefaults();
}

OcclusionArea::~OcclusionArea() = default;

void OcclusionArea::InitializeClass()
{
    // Without this mapping, a value stored as "m_Resolution" would not match the name that
    // Transfer asks for.
    SafeBinaryRead::RegisterFieldRename("OcclusionArea", "m_Resolution", "m_TargetResolution");
}

void OcclusionArea::ResetToDefaults()
{
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f(0, 0, 0);
    m_IsViewVolume = true;
    m_IsTargetVolume = true;
    m_TargetResolution = 0;
}

template<class TransferFunction>
void OcclusionArea::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_IsViewVolume, "m_IsViewVolume");
    transfer.Transfer(m_IsTargetVolume, "m_IsTargetVolume");
    // Two bools leave the stream off a four-byte boundary, so it is padded before the int.
    transfer.AlignStream();
    transfer.Transfer(m_TargetResolution, "m_TargetResolution");
}

QUARN_IMPLEMENT_TRANSFER(OcclusionArea)

bool ProvideOcclusionAreaClass()
{
    return ProvideEngineClassImplementation(ClassID::OcclusionArea, &OcclusionArea::RegisterClass,
                                            &OcclusionArea::InitializeClass, nullptr);
}
