// Writes the bundled demo game's data folder:
//   DemoGame <data folder> [<runtime library> [<assembly>...]]
// The runtime library is copied in as "Mono/mono.so", each assembly into "Managed"; every
// assembly after the first (the engine's own) is one of the game's, which its MonoManager lists.
// With a game assembly the courtyard's objects carry the game's scripts, found in the first one.

#include <cstdio>
#include <fstream>

#include "Runtime/Utilities/PathNameUtility.h"
#include "Tools/DemoGame/DemoGameWriter.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: DemoGame <data folder> [<runtime library> [<assembly>...]]\n");
        return 2;
    }
    DemoGameDescription description;
    if (argc >= 3)
        description.runtimeLibraryFile = argv[2];
    for (int i = 3; i < argc; ++i)
    {
        description.managedAssemblyFiles.push_back(argv[i]);
        if (i > 3)
            description.gameAssemblyNames.push_back(GetLastPathComponent(argv[i]));
    }
    if (!description.gameAssemblyNames.empty())
        DescribePlayableDemo(description, description.gameAssemblyNames.front());
    if (!StartEngineForWriting())
    {
        fprintf(stderr, "DemoGame: the engine did not start\n");
        return 1;
    }
    if (!WriteDemoGame(argv[1], description))
    {
        fprintf(stderr, "DemoGame: could not write %s\n", argv[1]);
        return 1;
    }
    // The notice the director reads from the data folder through a file:// download.
    if (!description.gameAssemblyNames.empty())
    {
        std::ofstream notice(JoinPaths(argv[1], "notice.txt"), std::ios::binary);
        notice << "Pigeons are fed at noon";
        if (!notice)
        {
            fprintf(stderr, "DemoGame: could not write the notice\n");
            return 1;
        }
    }
    return 0;
}
