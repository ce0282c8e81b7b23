#pragma once

// Once a test, benchmark or fuzz target has provided the classes it needs, the rest of the class
// list is built as the player builds it: the classes registered, the registry built, the message
// identifiers numbered, the class initialisers run (they register their message handlers) and the
// message tables built from those handlers.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"

namespace engineclasses
{
inline void BuildClassAndMessageTables()
{
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    handler.BuildMessageTables();
}
} // namespace engineclasses
