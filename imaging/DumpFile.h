// Diagnostic dump files land in folders other users can write to, and card
// images can carry personal data: never follow a link, never truncate a
// file we do not own, create with mode 0600.
#pragma once

#include <string>

namespace zelvo {

// Opens path for writing as described above and empties it. Returns the
// descriptor, or -1 with errno set.
int OpenDumpFile(const std::string& path);

// The dump folder: /Users/Shared/ on macOS, else $ZELVO_DUMP_DIR, else
// $TMPDIR (which CUPS sets for filters), else /tmp/. Ends with '/'.
std::string DefaultDumpDir();

}  // namespace zelvo
