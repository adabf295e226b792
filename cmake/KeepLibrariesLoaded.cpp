// Preloaded into the sanitized test runs only: libraries that are opened at run time (the GL
// driver) stay mapped, so the leak checker at exit can still name their frames and the leak
// suppressions for system libraries can match them.
#include <dlfcn.h>

extern "C" int dlclose(void*) { return 0; }
