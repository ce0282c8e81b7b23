/*
 * Holds the registered window classes and the layer's last error text. Registration checks the
 * name and procedure, then hands out a nonzero atom; lookup is by exact name. Unregistering asks
 * NativeWindow how many windows still use the class, since each keeps a plain pointer to it.
 * Successful calls here leave the last error text as it was.
 */
#include "PlatformDependent/NativeWindow/NativeWindowClass.h"

#include <memory>
#include <vector>

#include "PlatformDependent/NativeWindow/NativeWindow.h"

namespace
{
std::vector<std::unique_ptr<NativeWindowClass>>& Classes()
{
    // Each class has its own allocation, so its address holds when the vector grows or another
    // class is erased; windows and callers of FindNativeWindowClass rely on that.
    static std::vector<std::unique_ptr<NativeWindowClass>>* s_Classes =
        new std::vector<std::unique_ptr<NativeWindowClass>>();
    return *s_Classes;
}

std::string& LastError()
{
    static std::string* s_Error = new std::string();
    return *s_Error;
}

// Atoms keep counting up, so a class registered again after it went is told apart from the old one.
uint16_t s_NextAtom = 0xC000;
} // namespace

std::string GetNativeWindowError()
{
    return LastError();
}

void SetNativeWindowError(const std::string& reason)
{
    LastError() = reason;
}

const NativeWindowClass* FindNativeWindowClass(const std::string& name)
{
    for (const std::unique_ptr<NativeWindowClass>& windowClass : Classes())
    {
        if (windowClass->name == name)
            return windowClass.get();
    }
    return nullptr;
}

uint16_t RegisterNativeWindowClass(const std::string& name, WindowProcedure procedure, uint32_t style)
{
    if (name.empty() || procedure == nullptr)
    {
        SetNativeWindowError("The class needs a name and a window procedure.");
        return 0;
    }
    if (FindNativeWindowClass(name) != nullptr)
    {
        SetNativeWindowError("Class already exists.");
        return 0;
    }
    std::unique_ptr<NativeWindowClass> windowClass(new NativeWindowClass());
    windowClass->name = name;
    windowClass->procedure = procedure;
    windowClass->style = style;
    windowClass->atom = s_NextAtom++;
    // After 0xFFFF the 16-bit counter wraps to 0, which callers read as failure, so it starts
    // again at 0xC000.
    if (s_NextAtom == 0)
        s_NextAtom = 0xC000;
    // Read before the move, which leaves windowClass null.
    const uint16_t atom = windowClass->atom;
    Classes().push_back(std::move(windowClass));
    return atom;
}

bool UnregisterNativeWindowClass(const std::string& name)
{
    std::vector<std::unique_ptr<NativeWindowClass>>& classes = Classes();
    for (size_t index = 0; index < classes.size(); ++index)
    {
        if (classes[index]->name != name)
            continue;
        // Erasing the class under a live window would leave its m_Class dangling, and its next
        // message would go through that pointer.
        if (NativeWindow::CountWindowsOfClass(classes[index].get()) > 0)
        {
            SetNativeWindowError("Class still has open windows.");
            return false;
        }
        // The erase frees the class, so pointers from FindNativeWindowClass end here; returning at
        // once also keeps the loop off the shifted indexes.
        classes.erase(classes.begin() + static_cast<long>(index));
        return true;
    }
    SetNativeWindowError("Class does not exist.");
    return false;
}
