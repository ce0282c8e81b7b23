/*
 * Hands the process arguments to PlayerMain and returns its result as exit code.
 */
#include "PlatformDependent/LinuxPlayer/PlayerMain.h"

int main(int argc, char** argv)
{
    return PlayerMain(argc, argv);
}
