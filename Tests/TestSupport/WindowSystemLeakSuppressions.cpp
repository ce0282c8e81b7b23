// Linked into the test executables that open X windows: the window system's session-bus library
// keeps a buffer for the life of the process, which the leak check would count against the test.
// Every other leak is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
