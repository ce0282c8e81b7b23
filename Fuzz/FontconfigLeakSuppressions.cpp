// Linked into the font fuzz targets: fontconfig's parse of the system's configuration keeps a few
// blocks for the life of the process, which the leak check would count against every input.
// Every other leak is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
