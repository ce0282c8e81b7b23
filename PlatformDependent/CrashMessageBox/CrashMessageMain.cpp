// QuarnCrashMessage <title> <text>: the crash reporter's message box, in a process of its own.
// Exits 0 once the box was dismissed, 1 when it could not be shown, 2 on a wrong command line.

#include <cstdio>

#include "PlatformDependent/CrashMessageBox/CrashMessageBox.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s <title> <text>\n", argc > 0 ? argv[0] : "QuarnCrashMessage");
        return 2;
    }
    return RunCrashMessageBox(argv[1], argv[2]) ? 0 : 1;
}
