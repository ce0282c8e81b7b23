// Writes the bundled demo game's data folder: DemoGame <data folder>.

#include <cstdio>

#include "Tools/DemoGame/DemoGameWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: DemoGame <data folder>\n");
        return 2;
    }
    if (!StartEngineForWriting())
    {
        fprintf(stderr, "DemoGame: the engine did not start\n");
        return 1;
    }
    if (!WriteDemoGame(argv[1], DemoGameDescription()))
    {
        fprintf(stderr, "DemoGame: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
