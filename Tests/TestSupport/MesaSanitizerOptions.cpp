// Linked into the test executables that run Mesa. Its driver leaks a few buffers and is unloaded
// before the leak check runs, so no suppression can name it; and with the driver's threads still
// alive the leak checker itself crashes. Leak checking stays on for every other executable.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
