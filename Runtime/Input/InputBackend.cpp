#include "Runtime/Input/InputBackend.h"

#include "Runtime/Input/InputManager.h"

namespace
{
// A plain pointer: nothing runs at process exit; shut-down deletes the back-end explicitly.
InputBackend* s_ActiveBackend = nullptr;
}

void SetInputBackend(std::unique_ptr<InputBackend> backend)
{
    ShutdownInputBackend();
    s_ActiveBackend = backend.release();
}

InputBackend* GetInputBackend()
{
    return s_ActiveBackend;
}

void PollInputBackend()
{
    InputManager* input = GetInputManager();
    if (s_ActiveBackend != nullptr && input != nullptr)
        s_ActiveBackend->Poll(*input);
}

void ResetAllInput()
{
    if (s_ActiveBackend != nullptr)
        s_ActiveBackend->ResetState();
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}

void ShutdownInputBackend()
{
    InputBackend* backend = s_ActiveBackend;
    // Cleared first, so the back-end's destructor never sees itself installed.
    s_ActiveBackend = nullptr;
    delete backend;
}
