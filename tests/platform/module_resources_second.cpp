// A second object file with resources of its own, linked after the one of the resource tests: the
// program's resource section then holds two texts, each ended by its NUL, as a module whose key comes
// from another source file than its panels does. The type and a name are written in lower case.
extern "C" __attribute__((section(".vorn_rsrc"), used)) const char kSecondResources[] =
    "key LateKey\n"
    "  DDEE\n"
    "END\n";
