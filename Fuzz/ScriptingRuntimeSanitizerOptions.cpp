// Linked into the fuzz targets that start the scripting runtime: the runtime keeps its memory
// until the process ends, by design, and its collector's heap is invisible to the leak check, so
// every block the runtime holds from there would count as a leak of the input that made it.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
