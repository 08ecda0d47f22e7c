// The temporary folder and the safe writing of a whole file into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// The temporary folder with a trailing '/': $TMPDIR when it names an
// existing folder, else the system default (/tmp). The empty string when
// there is none.
std::string TempFolder();

// Replaces the file at `path` with exactly `bytes`. The temporary folder may
// be shared with other users, so the file is never opened at `path`: a new
// file is created beside it with a unique name (O_EXCL, mode 0644), written,
// and renamed over `path`. A symbolic link planted at `path` is replaced
// itself, its target is left alone; a file of another user in a sticky
// folder is not replaced. Any failure removes the new file and raises
// platform::Exception("Cannot create file <path>").
void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes);

} // namespace platform
