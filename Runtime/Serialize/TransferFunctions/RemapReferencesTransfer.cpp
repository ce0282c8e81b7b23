/*
 * Seeds the flag stack and offers each visited reference to the functor.
 */
#include "Runtime/Serialize/TransferFunctions/RemapReferencesTransfer.h"

RemapReferencesTransfer::RemapReferencesTransfer(GenerateIDFunctor& functor, uint32_t options, bool writeBack)
    : TransferBase(options), m_Functor(functor), m_WriteBack(writeBack)
{
    m_MetaFlagStack.reserve(8);
    // This base entry keeps back() valid before any field is pushed.
    m_MetaFlagStack.push_back(0);
}

void RemapReferencesTransfer::TransferReferenceData(int32_t& instanceID)
{
    // Asked even without write-back; the answer is then dropped.
    const int32_t result = m_Functor.GenerateInstanceID(instanceID, m_MetaFlagStack.back());
    if (m_WriteBack)
        instanceID = result;
}
