// The few POSIX open flags that the tool's portable code names, mapped for
// the Windows C runtime: descriptors are not inherited by child processes,
// and Windows file systems hold no FIFOs that an open could hang on.
#pragma once

#include <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
