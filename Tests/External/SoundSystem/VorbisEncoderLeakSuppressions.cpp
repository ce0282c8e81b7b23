// Linked into the test executables that encode 5.1 Ogg Vorbis: the reference encoder's set-up of
// that layout loses one block per stream it encodes (a fault of the library, not of ours), which
// the leak check would count against the test. Every other leak is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_encode_setup_init\n";
}
