// The host's own sources, compiled into this test binary, so that tests can
// call them in the test's process, where the platform's fault sites can be
// armed. (The command itself is the quillomat-host target.)
#define QUILLOMAT_LIBDIR "lib"
#define QUILLOMAT_BUILD_PLUGIN QL_PLUGIN_DIR
#include "host/Messages.cpp"
#include "host/PlugInSession.cpp"
#include "host/TextOutput.cpp"
