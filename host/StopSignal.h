// Ctrl-C (SIGINT) and SIGTERM during a command: from the moment the handlers are installed the
// process is never killed by them; the signal is noted, and the command ends at its next safe
// point, cleaning up after itself.
#pragma once

namespace qor::stop {

// Installs the handlers. The programs install them before main, before the libraries they link
// initialise themselves (QOR_INSTALL_STOP_HANDLERS_EARLY); a signal received since then is kept.
void install();
// Puts the default handlers back.
void uninstall();
// The signal received since install(), or 0.
int received();

// Tests reach the moments between two safe points through this: when the environment variable
// QOR_HOST_SIGNAL_AT names `point` ("preinit", "startup", "frames", "flush", "sheet", "rename"), the process
// signals itself here with SIGTERM ("point:INT" for SIGINT), as a signal arriving at that moment
// would. Without the variable it does nothing.
void at(const char* point);
// at("preinit") before the C library has read the environment: from the array the process was
// started with.
void atPreinit(char** environment);

} // namespace qor::stop

// In a program's main file: the handlers in place from the first moment the process runs its own
// code, ahead of every static initialiser (ELF's pre-initialisation array), so that a signal
// early on is answered as any other. Elsewhere main installs them first thing.
#if defined(__linux__)
#define QOR_INSTALL_STOP_HANDLERS_EARLY                                                                              \
    namespace {                                                                                                      \
    void installStopHandlersEarly(int, char**, char** environment) {                                                 \
        qor::stop::install();                                                                                        \
        qor::stop::atPreinit(environment);                                                                           \
    }                                                                                                                \
    __attribute__((section(".preinit_array"), used)) void (*const kInstallStopHandlers)(int, char**, char**) =        \
        &installStopHandlersEarly;                                                                                   \
    }
#else
#define QOR_INSTALL_STOP_HANDLERS_EARLY
#endif
