// Output files the user names (a film, a folder's pictures): made new, or
// replaced only when the user said so, and never through a symbolic link.
// A link at the name is refused even with `replace`: writing through it
// would overwrite whatever file it points at. The open never blocks (a
// FIFO at the name is refused, not waited on), and only a regular file is
// ever replaced.
//
// Errors are platform::Exception "NAME: what is wrong" (NAME escaped as in
// FileName.h), one line.
#pragma once

#include <string>

namespace platform {

// Opens `path` for writing and returns the descriptor (close-on-exec). Without
// `replace` the file must not exist (O_EXCL); with it, an existing regular
// file is emptied and written again. `replaceHint` goes after "exists
// already" ("--overwrite replaces it").
int CreateOutputFile(const std::string& path, bool replace, const std::string& replaceHint);

} // namespace platform
