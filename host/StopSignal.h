// Ctrl-C (SIGINT) and SIGTERM during a command: from the moment the handlers are installed the
// process is never killed by them; the signal is noted, and the command ends at its next safe
// point, cleaning up after itself.
#pragma once

namespace qor::stop {

// Installs the handlers (call first thing in main, before anything is loaded or written).
void install();
// Puts the default handlers back.
void uninstall();
// The signal received since install(), or 0.
int received();

// Tests reach the moments between two safe points through this: when the environment variable
// QOR_HOST_SIGNAL_AT names `point` ("startup", "frames", "flush", "sheet", "rename"), the process
// signals itself here with SIGTERM ("point:INT" for SIGINT), as a signal arriving at that moment
// would. Without the variable it does nothing.
void at(const char* point);

} // namespace qor::stop
