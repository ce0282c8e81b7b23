#pragma once

// Everything a class's .cpp needs to implement its transfer routine: the six transfer functions,
// the traits of the basic, container and math types, the flags, and the macro that binds the
// routine to Object's six Transfer* operations.

#include "Runtime/Serialize/TransferFunctions/BinaryReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWriteTransfer.h"
#include "Runtime/Serialize/TransferFunctions/RemapReferencesTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuildTransfer.h"

// The type-tree builder and the converting reader wrap the routine in a root field "Base" whose
// type is the class name; the binary readers, the writer and the remapping run it directly.
template<class ObjectType>
void TransferObjectTypeTreeRoot(ObjectType& object, const char* className, TypeTreeBuildTransfer& transfer)
{
    transfer.BeginField("Base", className, &object, 0);
    object.Transfer(transfer);
    transfer.EndField();
}

template<class ObjectType>
void TransferObjectSafeBinaryReadRoot(ObjectType& object, const char* className, SafeBinaryRead& transfer)
{
    // The root always matches the stored root; a stored root of another name is reported and read.
    transfer.BeginField("Base", className, nullptr);
    object.Transfer(transfer);
    transfer.EndField();
}

// In the class's .cpp, after its routine: instantiates the routine for the six transfer functions
// (so derived classes reach it through Super::Transfer) and defines the six operations.
#define QUARN_IMPLEMENT_TRANSFER(className)                                                        \
    template void className::Transfer(RemapReferencesTransfer& transfer);                          \
    template void className::Transfer(BinaryReadTransfer& transfer);                               \
    template void className::Transfer(SwappedBinaryReadTransfer& transfer);                        \
    template void className::Transfer(BinaryWriteTransfer& transfer);                              \
    template void className::Transfer(SafeBinaryRead& transfer);                                   \
    template void className::Transfer(TypeTreeBuildTransfer& transfer);                            \
    void className::TransferRemapReferences(RemapReferencesTransfer& transfer) { Transfer(transfer); } \
    void className::TransferBinaryRead(BinaryReadTransfer& transfer) { Transfer(transfer); }      \
    void className::TransferSwappedBinaryRead(SwappedBinaryReadTransfer& transfer) { Transfer(transfer); } \
    void className::TransferBinaryWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }    \
    void className::TransferSafeBinaryRead(SafeBinaryRead& transfer)                              \
    {                                                                                              \
        TransferObjectSafeBinaryReadRoot(*this, GetClassName(), transfer);                        \
    }                                                                                              \
    void className::TransferTypeTreeBuild(TypeTreeBuildTransfer& transfer)                        \
    {                                                                                              \
        TransferObjectTypeTreeRoot(*this, GetClassName(), transfer);                              \
    }
