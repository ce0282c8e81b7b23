#include "Fuzz/FuzzSerializedFileClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"

namespace fuzzserializedfile
{
template<class TransferFunction>
void FuzzPart::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(small, "small");
    transfer.AlignStream();
    transfer.Transfer(label, "label");
    transfer.Transfer(weights, "weights");
    transfer.Transfer(target, "target");
}

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzAsset)

template<class TransferFunction>
void FuzzAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Transfer(m_Byte, "m_Byte");
    transfer.AlignStream();
    transfer.Transfer(m_Number, "m_Number");
    transfer.Transfer(m_Wide, "m_Wide");
    transfer.Transfer(m_Precise, "m_Precise");
    transfer.Transfer(m_Numbers, "m_Numbers");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Parts, "m_Parts");
    transfer.Transfer(m_Table, "m_Table");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Next, "m_Next", kCollectReferenceMask);
    int32_t blobSize = static_cast<int32_t>(m_Blob.size());
    transfer.TransferTypeless(blobSize, "m_Blob");
    if (TransferFunction::IsReading())
        m_Blob.resize(static_cast<size_t>(blobSize));
    transfer.TransferTypelessData(blobSize, m_Blob.data());
}
QUARN_IMPLEMENT_TRANSFER(FuzzAsset)

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzOldAsset)

template<class TransferFunction>
void FuzzOldAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Removed, "m_Removed");
    transfer.Transfer(m_Number, "m_Number");
    transfer.AlignStream();
    transfer.Transfer(m_Next, "m_Next");
}
QUARN_IMPLEMENT_TRANSFER(FuzzOldAsset)

void RegisterFuzzSerializedFileClasses()
{
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr);
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideGraphicsClasses();
    ProvideRenderTextureClasses();
    // Shaders parse their text when woken; materials and the name-to-shader map reference them.
    ProvideShaderClasses();
    ProvideMaterialClasses();
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(FuzzAsset::kClassID, &FuzzAsset::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FuzzOldAsset::kClassID, &FuzzOldAsset::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    handler.BuildMessageTables();
    RegisterStandardTransferConversions();
}
} // namespace fuzzserializedfile
