#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace zfuzz {

// Prints the broken property to standard error, then aborts the whole run.
void Violation(const char* what)
{
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::abort();
}

}  // namespace zfuzz
