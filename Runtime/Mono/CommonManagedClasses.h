#pragma once

// The managed classes and support methods the engine needs, looked up once by name after the
// script assemblies load, and the map from engine class IDs to managed classes. Everything else
// in the scripting runtime reads these cached handles instead of searching by name.
//
// Filled on the main thread while the loading thread is stopped; read afterwards from the main
// thread and, for the class-ID map, from the loading thread's wrapper lookups.

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

struct CommonManagedClasses
{
    MonoClass* monoBehaviour;
    MonoClass* component;
    MonoClass* scriptableObject;
    MonoClass* vector2;
    MonoClass* vector3;
    MonoClass* vector4;
    MonoClass* rect;
    MonoClass* quaternion;
    MonoClass* matrix4x4;
    MonoClass* resolution;
    MonoClass* particle;
    MonoClass* color;
    MonoClass* raycastHit;
    MonoClass* animationState;
    MonoClass* collider;
    MonoClass* camera;
    MonoClass* renderTexture;
    MonoClass* layerMask;
    MonoClass* serializeField;
    MonoClass* systemEnum;
    MonoClass* iEnumerator;
    MonoClass* uInt16;
    MonoClass* uInt32;
    MonoClass* int16;
    MonoClass* int32;
    MonoClass* byte;
    MonoClass* string;
    MonoClass* single;
    MonoClass* doubleClass;
    MonoClass* waitForSeconds;
    MonoClass* waitForFixedUpdate;
    MonoClass* waitForEndOfFrame;
    MonoClass* www;
    MonoClass* mesh;
    MonoClass* coroutine;
    MonoClass* collision;
    MonoClass* contactPoint;
    MonoClass* controllerColliderHit;
    MonoClass* event;
    MonoClass* object;
    MonoClass* hideInInspector;
    MonoClass* serializePrivateVariables;
    MonoClass* rpc;
    MonoClass* hostData;
    MonoClass* bitStream;
    MonoClass* networkPlayer;
    MonoClass* networkViewID;
    MonoClass* networkMessageInfo;
    MonoClass* guiStyle;
    MonoClass* animationCurve;
    MonoClass* keyframe;
    MonoClass* boneWeight;
    MonoMethod* setupCoroutineInvokeMember;
    MonoMethod* setupCoroutineInvokeStatic;
    MonoMethod* getRequiredComponents;
    MonoMethod* checkIsEditorScript;
    MonoMethod* extractStackTrace;
    MonoMethod* extractStringFromException;
    MonoMethod* postprocessStacktrace;
    MonoMethod* beginGUI;
    MonoMethod* endGUI;
    MonoMethod* beginTabControlSearch;
    MonoMethod* endTabControlSearch;
    MonoMethod* getKeyboardControl;
    MonoMethod* setKeyboardControl;
    MonoMethod* beginWindows;
    MonoMethod* endWindows;
    MonoMethod* cullAllTerrains;
    MonoMethod* cullAllTerrainsShadowCaster;
    MonoMethod* callLogCallback;
    MonoMethod* doSendMouseEvents;
    MonoClass* detailPrototype;
    MonoClass* treePrototype;
    MonoClass* treeInstance;
    MonoClass* splatPrototype;
    MonoClass* animationEvent;
    MonoClass* assetBundleRequest;
    MonoClass* asyncOperation;
    MonoClass* cacheIndex;
    MonoClass* cachedFile;
    MonoClass* idList;
    MonoClass* guiEvent;
};

// Every field null.
void ClearCommonManagedClasses(CommonManagedClasses& classes);

// The managed API's namespace, and the two the static-method lookup also searches.
extern const char* const kEngineNamespace;         // "QuarnEngine"
extern const char* const kEditorNamespace;         // "QuarnEditor"
extern const char* const kEditorInternalNamespace; // "QuarnEditorInternal"

class MonoManager;

// Rebuilds the manager's class-ID map from the engine image (null: every entry null) and publishes
// its data for the wrapper code. Sized to the highest registered class ID plus one. Each engine
// class maps to the managed class of its own name in namespace "QuarnEngine", else to that of its
// nearest ancestor that has one. When the engine assembly's Object class does not have the wrapper
// layout the engine relies on, every entry stays null (with an error). Without `publish` the
// published map stays as it is (a manager made while another one serves the wrappers).
void BuildClassIDMap(MonoManager& manager, MonoImage* engineImage, bool publish = true);
// The same for the MonoManager of the manager table; nothing without one.
void BuildClassIDMap(MonoImage* engineImage);
// Fills the manager's CommonManagedClasses from its loaded images (a missing class or method that
// the table reports is logged) and hands the data folder to the managed stack-trace code.
void FillCommonManagedClasses(MonoManager& manager);
// The same for the MonoManager of the manager table; nothing without one.
void FillCommonManagedClasses();

// The class-ID map of the manager that published it last (null before any MonoManager exists and
// after that one is destroyed). The wrapper code reads it without a manager lookup.
MonoClass* const* GetPublishedManagedClassByClassID();
MonoVTable* const* GetPublishedManagedVTableByClassID();
int32_t GetPublishedClassIDMapSize();
// Publishes the manager's two lists.
void PublishClassIDMap(MonoManager& manager);
// Whether some manager's map is published.
bool IsClassIDMapPublished();
// Withdraws the publication; with a manager, only when that manager's lists are the published ones.
void ClearPublishedClassIDMap();
void ClearPublishedClassIDMap(const MonoManager& manager);

// The first class of that name and namespace in the MonoManager's loaded images, in image order;
// null when none (or no manager).
MonoClass* FindClassInAllImages(const char* className, const char* nameSpace);
// The class of namespace "QuarnEngine" in the engine image. Unless silent, a missing class logs
// "Mono Class %s couldn't be found! This might lead to random crashes later on!".
MonoClass* FindEngineClass(const char* className, bool silent);
// The first method of that name (any parameter count) of the class of namespace "QuarnEngine"
// first found in the loaded images. A missing one logs "Mono Class %s and method %s couldn't be
// found! This might lead to random crashes later on!".
MonoMethod* FindEngineMethod(const char* className, const char* methodName);
// The same without a message.
MonoMethod* FindEngineMethodSilent(const char* className, const char* methodName);
// The class searched in every image in "QuarnEngine", then "QuarnEditor", then
// "QuarnEditorInternal"; then its first method of that name. Null, silently, when either is missing.
MonoMethod* FindStaticMethodInEngineNamespaces(const char* className, const char* methodName);
// The engine class ID a managed class stands for: the registered class of its own name, or of
// the nearest ancestor's, among the classes of namespace "QuarnEngine" ("ScriptableObject" counts
// as "MonoBehaviour"); -1 when none.
int32_t ManagedClassToClassID(MonoClass* managedClass);
