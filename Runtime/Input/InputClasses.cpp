/*
 * Supplies the engine's class list with the implementations of the time and input managers.
 */
#include "Runtime/Input/InputClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"

bool ProvideInputClasses()
{
    bool provided =
        ProvideEngineClassImplementation(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr);
    // The &= still offers the second class when the first was refused.
    provided &= ProvideEngineClassImplementation(InputManager::kClassID, &InputManager::RegisterClass, nullptr, nullptr);
    return provided;
}
