#pragma once

// Script RPCs: the methods marked RPC on the scripts of a network view's game object. An outgoing
// call's managed arguments are checked against the declaration and packed into the parameter
// stream; an arriving call is unpacked into managed values and run on every script that declares
// it, in component order. Main thread only.

#include <string>

#include "Runtime/Mono/MonoTypes.h"

class Component;
class GameObject;
class MonoBehaviour;
class NetworkBitStream;
class StateDeltaPacker;
struct NetworkMessageInfo;

// 1 the script declares the RPC (method in *method), 0 it does not, -1 error (logged).
int FindRPCMethod(Component& component, const std::string& name, MonoMethod** method);

// Writes the arguments once, for the first declaring script, after checking them against every
// declaration. False (logged) on any mismatch or when no script declares the method.
bool PackRPCArguments(GameObject& gameObject, const std::string& name, NetworkBitStream& stream,
                      MonoArray* arguments);

// Runs the RPC on every declaring script, each reading the stream from where it stood; false
// (logged) when none declares it, one fails, or one throws (the later scripts then do not run).
bool InvokeRPC(GameObject& gameObject, const std::string& name, NetworkBitStream& stream,
               const NetworkMessageInfo& info);

// Reads the declared parameters from the stream and invokes the method; a NetworkMessageInfo
// parameter gets the info. An enumerator result runs as a coroutine of the script.
bool UnpackAndInvoke(MonoBehaviour& script, MonoMethod* method, NetworkBitStream& stream,
                     const NetworkMessageInfo& info);

// Calls OnNetworkInstantiate(info) on every script of the hierarchy that has it, in hierarchy order;
// a script component without its script is logged.
void NotifyNetworkInstantiate(GameObject& root, const NetworkMessageInfo& info);

// Runs the script's OnSerializeNetworkView(stream[, info]) with a managed BitStream lent the packer
// for the call only: the stream's pointer is cleared afterwards, so a script that keeps the stream
// gets NullReferenceException on later use. An exception is logged. Nothing is serialized when the
// game object is inactive, the script has no instance or no such method. Answers the packer's
// changed flag.
bool SerializeScriptState(MonoBehaviour& script, StateDeltaPacker& packer, const NetworkMessageInfo& info);

// Makes scripts' RPC methods known to the network manager as they load, and arriving RPCs reach
// the scripts.
void InstallNetworkScriptRPC();
