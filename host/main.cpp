// The Elvane desktop program.
#include "host/host_app.h"

int main(int argc, char** argv) { return elvane::host::runHost(argc, argv); }
