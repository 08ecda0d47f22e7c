// The kept views file: read once at start, appended to by F5.
#include "navigation/KeptViews.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/ReadableFile.h"

namespace navigation {

namespace {

// Keeps a map's saved camera views in a text file, moving between states that decide whether
// writing is allowed. Opening checks the path, reads the text and parses it into a scratch list,
// so the caller's list grows only when the whole file is good. Appending then either creates the
// file with its header or adds one line, depending on the state the opening left. Any problem
// passes through one refusal step that ends further writing until the file is opened again.
constexpr const char* cHeaderStart = "# terrain-fly views of ";
constexpr const char* cViewStart = "--camera ";
constexpr const char* cGeoViewStart = "--camera-geo ";
// Longest line read, characters: far more than a view or the header needs.
constexpr std::size_t cMaxLineLength = 4096;

std::string Name(const std::filesystem::path& file)
{
    return platform::EscapedFileName(file.string());
}

std::string Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    // Both ends are inclusive, hence the + 1: in " a \r" the first and last kept positions are
    // both 1, which gives length 1.
    return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

// Writes all of `text`, in one write unless the system takes only part of
// it: true when all of it went. A short write is followed by one for the
// rest, which gives the reason (a full disk, the size limit) when it fails.
bool WriteWhole(int fd, const std::string& text, int& error)
{
    std::size_t done = 0;
    // Two attempts at most. If the second write is short as well, no errno explains it, so the
    // disk is reported as full.
    for (int attempt = 0; attempt < 2 && done < text.size(); ++attempt) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            error = errno;
            return false;
        }
        done += std::size_t(written);
    }
    if (done == text.size())
        return true;
    error = ENOSPC;
    return false;
}

// Makes the folders of `folder` that are missing, private to the user.
bool MakeFolders(const std::filesystem::path& folder, std::string& failed, int& error)
{
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        // An existing folder counts as made. For "/a/b" the paths tried are "/", "/a" and "/a/b".
        // A plain file in the way also gives EEXIST here, and the failure then comes from the next
        // step that needs it to be a folder.
        if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        error = errno;
        failed = made.string();
        return false;
    }
    return true;
}

} // namespace

std::string KeptViewsHeader(const std::string& mapKey)
{
    return cHeaderStart + platform::EscapedFileName(mapKey);
}

std::string ParseKeptViews(const std::string& text, const std::string& mapKey, std::vector<TCameraPose>& views,
                           const TGeoFrame* geoFrame)
{
    views.clear();
    // Clears the views gathered so far, so a bad line late in the file does not leave the caller
    // with part of a list.
    auto fail = [&views](const std::string& what) {
        views.clear();
        return what;
    };
    if (text.empty())
        return fail("empty file (not a views file)");
    if (text.find('\0') != std::string::npos)
        return fail("not a text file");
    // The loop below relies on this: with a final newline present, every search for a line's end
    // succeeds.
    if (text.back() != '\n')
        return fail("its last line is cut off");
    const std::string header = KeptViewsHeader(mapKey);
    std::size_t start = 0;
    for (std::size_t lineNumber = 1; start < text.size(); ++lineNumber) {
        const std::size_t end = text.find('\n', start);
        const std::string_view raw(text.data() + start, end - start);
        // Steps past the newline. For "A\nB\n" the starts are 0 and 2, then 4 equals the size and
        // the loop ends without an extra empty line.
        start = end + 1;
        const std::string at = "line " + std::to_string(lineNumber) + ": ";
        if (raw.size() > cMaxLineLength)
            return fail(at + "line too long");
        if (lineNumber == 1) {
            if (!raw.starts_with(cHeaderStart))
                return fail(std::string("not a views file (its first line is not '") + cHeaderStart + "...')");
            // The header is compared untrimmed, so even a trailing space or carriage return makes
            // it count as another map's. Later lines are trimmed first and tolerate both.
            if (raw != header)
                return fail("views of another map (" + std::string(raw.substr(std::strlen(cHeaderStart))) + ")");
            continue;
        }
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const bool geographic = line.starts_with(cGeoViewStart);
        // The two prefixes cannot be confused, because the plain one ends in a space where the
        // geographic one has a hyphen.
        if (!geographic && !line.starts_with(cViewStart))
            return fail(at + "expected '--camera X,Y,Z,HEADING,PITCH' or '--camera-geo LAT,LON,ALTITUDE,HEADING,PITCH'");
        if (views.size() == cMaxKeptViews)
            return fail("more than " + std::to_string(cMaxKeptViews) + " views");
        TCameraPose pose;
        std::string error;
        if (geographic) {
            TGeoPose geo;
            if (!ParseGeoPose(Trim(line.substr(std::strlen(cGeoViewStart))), geo, error))
                return fail(at + error);
            if (!geoFrame)
                return fail(at + "a --camera-geo view needs a map with a georeference");
            if (!geoFrame->ToWorld(geo, pose, error))
                return fail(at + error);
        } else if (!ParsePose(Trim(line.substr(std::strlen(cViewStart))), pose, error))
            return fail(at + error);
        views.push_back(pose);
    }
    return {};
}

// Returns the message it was given, so callers can change the state and report in a single return
// statement.
std::string TKeptViews::Refuse(const std::string& message)
{
    state_ = TState::Refused;
    return message;
}

std::string TKeptViews::Open(const std::filesystem::path& file, const std::string& mapKey,
                             std::vector<TCameraPose>& views, const TGeoFrame* geoFrame)
{
    file_ = file;
    mapKey_ = mapKey;
    count_ = 0;
    const std::string kept = "; its views are not offered and it is left as it is";
    struct stat st {};
    // lstat looks at the name itself, so a link is seen as a link, even a dangling one, which stat
    // would report as missing.
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            state_ = TState::Missing;
            return {};
        }
        return Refuse("cannot read " + Name(file) + ": " + std::strerror(errno) + kept);
    }
    if (S_ISLNK(st.st_mode))
        return Refuse(Name(file) + ": is a symbolic link (views are never kept through one)" + kept);
    std::string text;
    try {
        const platform::TReadableFile in(file.string());
        const std::vector<std::uint8_t> bytes = in.ReadAll(cMaxKeptViewsBytes);
        text.assign(bytes.begin(), bytes.end());
    } catch (const platform::Exception& e) {
        return Refuse(e.what() + kept);
    }
    // Parsing clears its output list, so it gets a local one; the caller's list may already hold
    // other views.
    std::vector<TCameraPose> read;
    if (const std::string problem = ParseKeptViews(text, mapKey, read, geoFrame); !problem.empty())
        return Refuse(Name(file) + ": " + problem + kept);
    count_ = read.size();
    views.insert(views.end(), read.begin(), read.end());
    state_ = TState::Read;
    return {};
}

std::string TKeptViews::Append(const TCameraPose& pose)
{
    // Also covers an object that was never opened: its state is Closed, so nothing is written and
    // no message is given.
    if (!Writable())
        return {};
    if (count_ == cMaxKeptViews)
        return Refuse(Name(file_) + ": holds " + std::to_string(cMaxKeptViews) +
                      " views, the most kept; this view and the next are not kept");
    const std::string line = cViewStart + FormatPose(pose) + "\n";
    std::string problem = state_ == TState::Missing ? Create(line) : AppendLine(line);
    if (!problem.empty())
        return Refuse(problem);
    // Counted only after a successful write, which keeps the limit check above in step with the
    // file.
    ++count_;
    return {};
}

std::string TKeptViews::Create(const std::string& line)
{
    std::string folder;
    int error = 0;
    if (file_.has_parent_path() && !MakeFolders(file_.parent_path(), folder, error))
        return "cannot create " + platform::EscapedFileName(folder) + ": " + std::strerror(error) +
               "; the view is not kept";
    // O_EXCL: a file made meanwhile (another instance) is appended to
    // instead, once read; a link at the name fails too and is never followed.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int openError = errno;
        if (openError == EEXIST) {
            std::vector<TCameraPose> ignored;
            // Opening again sets the state and the count from the file that appeared. If it has
            // vanished once more, the state is Missing and the EEXIST error below is reported.
            if (std::string problem = Open(file_, mapKey_, ignored); !problem.empty())
                return problem;
            if (state_ == TState::Read)
                return AppendLine(line);
        }
        return "cannot create " + Name(file_) + ": " + std::strerror(openError) + "; the view is not kept";
    }
    const bool written = WriteWhole(fd, KeptViewsHeader(mapKey_) + "\n" + line, error);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // errno is taken before unlink can change it. When the write itself failed, its own error
        // is kept instead.
        if (written)
            error = errno;
        ::unlink(file_.c_str());
        return "cannot write " + Name(file_) + ": " + std::strerror(error) + "; the view is not kept";
    }
    // From here on, appending goes through AppendLine, since the file now exists.
    state_ = TState::Read;
    return {};
}

std::string TKeptViews::AppendLine(const std::string& line)
{
    const std::string notKept = "; the view is not kept and the file is left as it was";
    // Opened for reading too, because the last byte is read back before anything is written.
    const int fd = ::open(file_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::lstat(file_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return Name(file_) + ": is a symbolic link now (views are never kept through one)" + notKept;
        return "cannot open " + Name(file_) + ": " + std::strerror(error) + notKept;
    }
    struct stat st {};
    char last = 0;
    std::string problem;
    // Checks the opened descriptor rather than the path, so the file examined is the one written
    // to.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = Name(file_) + ": is not a regular file now" + notKept;
    else if (st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) != 1 || last != '\n')
        problem = Name(file_) + ": does not end in a whole line now" + notKept;
    int error = 0;
    if (problem.empty() && !WriteWhole(fd, line, error)) {
        // Back to the whole lines it had: a part of the view's line may
        // have reached the disk.
        const bool cut = ::ftruncate(fd, st.st_size) == 0;
        problem = "cannot write " + Name(file_) + ": " + std::strerror(error) +
                  (cut ? "; the view is not kept and the file is cut back to its last whole line"
                       : "; the view is not kept and its last line may be cut off");
    }
    // close stands first in the condition so that it runs on every path; its failure is reported
    // only when no earlier problem exists.
    if (::close(fd) != 0 && problem.empty())
        problem = "cannot write " + Name(file_) + ": " + std::strerror(errno) + "; the view may not be kept";
    return problem;
}

} // namespace navigation
