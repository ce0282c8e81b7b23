// A native plug-in that the scripting runtime's test scripts call; it lies in the test data folder's
// "Plugins" folder, where only the player's plug-in lookup finds it.

__attribute__((visibility("default"))) int QuarnTestPluginAnswer(void)
{
    return 42;
}
