#pragma once

// Declaring serialization in a class body. Lean on purpose: headers of serializable classes
// include this alone; the visitors are needed only in the .cpp that implements the routine.
//
// An engine class (derived from Object):
//     class TextAsset : public NamedObject
//     {
//         QUARN_DECLARE_OBJECT_CLASS(TextAsset, NamedObject)
//         QUARN_DECLARE_TRANSFER()
//         ...
//     };
// and in its .cpp, after the routine's definition:
//     template<class TransferFunction>
//     void TextAsset::Transfer(TransferFunction& transfer)
//     {
//         Super::Transfer(transfer);
//         transfer.Transfer(m_Script, "m_Script", kHideInEditorMask);
//         ...
//     }
//     QUARN_IMPLEMENT_TRANSFER(TextAsset)      (TransferFunctions.h)
//
// A struct serialized as a field of another class:
//     struct InputAxis { QUARN_DECLARE_SERIALIZE(InputAxis) ... };
// with its routine defined where the classes that hold it can see it.

// The six Transfer* operations of Object, each running the class's one routine.
#define QUARN_DECLARE_TRANSFER()                                                  \
public:                                                                           \
    template<class TransferFunction>                                              \
    void Transfer(TransferFunction& transfer);                                    \
    void TransferRemapReferences(RemapReferencesTransfer& transfer) override;     \
    void TransferBinaryRead(BinaryReadTransfer& transfer) override;               \
    void TransferSwappedBinaryRead(SwappedBinaryReadTransfer& transfer) override; \
    void TransferBinaryWrite(BinaryWriteTransfer& transfer) override;             \
    void TransferSafeBinaryRead(SafeBinaryRead& transfer) override;               \
    void TransferTypeTreeBuild(TypeTreeBuildTransfer& transfer) override;

// The type name of a struct in type trees, and its routine.
#define QUARN_DECLARE_SERIALIZE(typeName)                \
public:                                                  \
    static const char* GetTypeString() { return #typeName; } \
    template<class TransferFunction>                     \
    void Transfer(TransferFunction& transfer);
