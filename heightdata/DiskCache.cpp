// TDiskCache: GDAL's plugin file system in front of remote rasters, with
// blocks kept on disk.
#include "heightdata/DiskCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "heightdata/RemotePath.h"
#include "platform/FileName.h"

namespace heightdata {

namespace fs = std::filesystem;

namespace {

constexpr char cMagic[8] = {'T', 'F', 'C', 'B', 'L', 'K', '0', '1'};
constexpr std::size_t cEntryHeader = 24; // magic, length, checksum

std::uint64_t Fnv1a(const void* data, std::size_t n, std::uint64_t h = 14695981039346656037ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string Hex(std::uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

struct TState {
    std::mutex Lock;
    std::int64_t Bound = TDiskCache::cDefaultBytes;
    bool Offline = false;
    bool Installed = false;
    std::string Unusable;  // a folder that could not be made (said once)
    std::string Counted;   // the folder whose bytes Total holds
    std::int64_t Total = 0;
    unsigned Serial = 0;   // temporary names
    TDiskCache::TCounts Counts;
};

TState& State()
{
    static TState state;
    return state;
}

std::string FolderName()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg)
        return std::string(xdg) + "/terrain-fly";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/terrain-fly";
}

// Makes the folder once; false (and one line) when it cannot be.
bool FolderReady(TState& s)
{
    const std::string folder = FolderName();
    if (s.Unusable == folder)
        return false;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        s.Unusable = folder;
        std::fprintf(stderr, "%s: %s: the cache folder cannot be made (%s); ground from servers is not cached\n",
                     program_invocation_short_name, platform::EscapedFileName(folder).c_str(),
                     error ? error.message().c_str() : "not a folder");
        return false;
    }
    return true;
}

// The entries' bytes, oldest first when `order` is given.
struct TEntry {
    std::string Path;
    std::int64_t Bytes;
    fs::file_time_type Used;
};

// The WMS driver's tile files, counted with our entries.
void ScanTiles(std::int64_t& total, std::vector<TEntry>* entries)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(FolderName() + "/" + TDiskCache::cTiles, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code e;
        if (!it->is_regular_file(e) || e)
            continue;
        const auto bytes = it->file_size(e);
        if (e)
            continue;
        const auto used = fs::last_write_time(it->path(), e);
        if (e)
            continue;
        total += std::int64_t(bytes);
        if (entries)
            entries->push_back({it->path().string(), std::int64_t(bytes), used});
    }
}

std::int64_t Scan(std::vector<TEntry>* entries)
{
    std::int64_t total = 0;
    ScanTiles(total, entries);
    std::error_code error;
    for (fs::directory_iterator it(FolderName(), error), end; !error && it != end; it.increment(error)) {
        const std::string leaf = it->path().filename().string();
        const bool entry = leaf.size() > 5 && (leaf.ends_with(".blk") || leaf.ends_with(".head"));
        std::error_code e;
        if (!entry) {
            // A temporary file left by a program that stopped mid-write.
            if (leaf.ends_with(".tmp") && fs::last_write_time(it->path(), e) <
                                                fs::file_time_type::clock::now() - std::chrono::hours(1))
                fs::remove(it->path(), e);
            continue;
        }
        const auto bytes = fs::file_size(it->path(), e);
        if (e)
            continue; // gone meanwhile
        const auto used = fs::last_write_time(it->path(), e);
        if (e)
            continue;
        total += std::int64_t(bytes);
        if (entries)
            entries->push_back({it->path().string(), std::int64_t(bytes), used});
    }
    return total;
}

// Removes the least recently used entries down to 90 % of the bound (lock held).
void Evict(TState& s)
{
    std::vector<TEntry> entries;
    s.Total = Scan(&entries);
    if (s.Total <= s.Bound)
        return;
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
    const std::int64_t goal = s.Bound / 10 * 9;
    for (const TEntry& e : entries) {
        if (s.Total <= goal)
            break;
        std::error_code error;
        if (fs::remove(e.Path, error))
            ++s.Counts.EvictedEntries;
        s.Total -= e.Bytes; // removed here, or by another program
    }
}

// Writes `path` whole or not at all: a temporary file beside it, fsync'd,
// renamed over it. False when it could not be written.
bool WriteEntry(TState& s, const std::string& path, const std::string& bytes)
{
    std::string temporary;
    {
        std::lock_guard lock(s.Lock);
        if (!FolderReady(s))
            return false;
        temporary = path + "." + std::to_string(getpid()) + "." + std::to_string(++s.Serial) + ".tmp";
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    std::lock_guard lock(s.Lock);
    if (s.Counted != FolderName()) {
        s.Total = Scan(nullptr);
        s.Counted = FolderName();
    } else {
        s.Total += std::int64_t(bytes.size());
    }
    if (s.Total > s.Bound)
        Evict(s);
    return true;
}

// The whole file at `path`, or false.
bool ReadWhole(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(chunk, std::size_t(n));
    }
    ::close(fd);
    return true;
}

// What a remote file was at its opening.
struct TFileInfo {
    std::string Validator;
    std::int64_t Size = -1;
};

std::string HeadPath(const std::string& remote)
{
    const std::string key = RedactedName(remote);
    return FolderName() + "/" + Hex(Fnv1a(key.data(), key.size())) + ".head";
}

bool ReadHead(const std::string& remote, TFileInfo& info)
{
    std::string text;
    if (!ReadWhole(HeadPath(remote), text))
        return false;
    const std::size_t line = text.find('\n');
    if (line == std::string::npos)
        return false;
    char* end = nullptr;
    const long long size = std::strtoll(text.c_str() + line + 1, &end, 10);
    if (end == text.c_str() + line + 1 || size < 0)
        return false;
    info.Validator = text.substr(0, line);
    info.Size = size;
    return true;
}

// The validator from the server's answer to the opening HEAD: the ETag,
// else Last-Modified, else the modification time; and the size. The
// headers are asked for first: GDAL keeps what that answer said of the
// file, so the stat after it asks the server nothing (the other way round
// costs a second HEAD, a round trip before the first picture).
bool AskServer(const std::string& remote, TFileInfo& info)
{
    char** headers = VSIGetFileMetadata(remote.c_str(), "HEADERS", nullptr);
    VSIStatBufL st{};
    if (VSIStatL(remote.c_str(), &st) != 0 || !VSI_ISREG(st.st_mode)) {
        CSLDestroy(headers);
        return false;
    }
    info.Size = std::int64_t(st.st_size);
    info.Validator = "mtime " + std::to_string(static_cast<long long>(st.st_mtime));
    for (const char* key : {"ETag", "Last-Modified"}) {
        if (const char* v = CSLFetchNameValue(headers, key)) {
            info.Validator = std::string(key) + " " + v;
            break;
        }
    }
    CSLDestroy(headers);
    info.Validator.erase(std::remove(info.Validator.begin(), info.Validator.end(), '\n'), info.Validator.end());
    return true;
}

struct THandle {
    std::string Remote;   // the name GDAL reads from the server
    std::string Key;      // entry names' start: file key and validator digest
    TFileInfo Info;
    std::int64_t Position = 0;
    bool Eof = false;
    bool Offline = false;
    std::string Entry; // one entry's bytes, kept for its storage
};

std::string BlockPath(const THandle& h, std::int64_t block)
{
    return h.Key + "-" + std::to_string(block) + ".blk";
}

// Block `block`'s bytes from its entry into out; false on a miss (a damaged
// entry is removed).
bool ReadBlock(TState& s, THandle& h, std::int64_t block, std::size_t length, char* out)
{
    const std::string path = BlockPath(h, block);
    if (!ReadWhole(path, h.Entry))
        return false;
    std::uint64_t stored = 0, checksum = 0;
    bool good = h.Entry.size() == cEntryHeader + length && std::memcmp(h.Entry.data(), cMagic, 8) == 0;
    if (good) {
        std::memcpy(&stored, h.Entry.data() + 8, 8);
        std::memcpy(&checksum, h.Entry.data() + 16, 8);
        good = stored == length && checksum == Fnv1a(h.Entry.data() + cEntryHeader, length);
    }
    if (!good) {
        ::unlink(path.c_str());
        std::lock_guard lock(s.Lock);
        ++s.Counts.DamagedBlocks;
        return false;
    }
    std::memcpy(out, h.Entry.data() + cEntryHeader, length);
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); // used now
    return true;
}

void WriteBlock(TState& s, const THandle& h, std::int64_t block, const char* data, std::size_t length)
{
    std::string entry(cMagic, 8);
    const std::uint64_t stored = length, checksum = Fnv1a(data, length);
    entry.append(reinterpret_cast<const char*>(&stored), 8);
    entry.append(reinterpret_cast<const char*>(&checksum), 8);
    entry.append(data, length);
    WriteEntry(s, BlockPath(h, block), entry);
}

std::size_t BlockLength(const THandle& h, std::int64_t block)
{
    return std::size_t(std::min(TDiskCache::cBlockBytes, h.Info.Size - block * TDiskCache::cBlockBytes));
}

// Reads `n` bytes at `at` (within the file) into out; the bytes read.
std::size_t ReadRange(THandle& h, std::int64_t at, std::size_t n, char* out)
{
    TState& s = State();
    const std::int64_t B = TDiskCache::cBlockBytes;
    const std::int64_t first = at / B, last = (at + std::int64_t(n) - 1) / B;
    std::vector<char> block;
    std::size_t done = 0;
    std::int64_t b = first;
    while (b <= last) {
        const std::size_t length = BlockLength(h, b);
        block.resize(std::size_t(B) * std::size_t(last - b + 1));
        std::int64_t run = 0; // blocks answered by the server in one read
        if (ReadBlock(s, h, b, length, block.data())) {
            std::lock_guard lock(s.Lock);
            ++s.Counts.HitBlocks;
            run = 1;
        } else {
            // The missing blocks from b on, up to the first one cached, in one read.
            std::int64_t end = b + 1;
            while (end <= last && !std::filesystem::exists(BlockPath(h, end)))
                ++end;
            const std::size_t bytes = std::size_t(std::min(end * B, h.Info.Size) - b * B);
            if (h.Offline) {
                CPLError(CE_Failure, CPLE_FileIO, "%s: not in the cache (--offline)",
                         RedactedName(h.Remote).c_str());
                return done;
            }
            // A handle of GDAL's for each read: its read-ahead, which
            // grows over reads that follow each other, would fetch more
            // than is asked for.
            VSILFILE* server = VSIFOpenL(h.Remote.c_str(), "rb");
            std::size_t got = 0;
            if (server && VSIFSeekL(server, vsi_l_offset(b * B), SEEK_SET) == 0)
                got = VSIFReadL(block.data(), 1, bytes, server);
            if (server)
                VSIFCloseL(server);
            // Whole blocks are kept; a short answer (a cut response) still
            // gives what it holds.
            std::int64_t whole = 0;
            while (b + whole < end && std::size_t((whole) * B) + BlockLength(h, b + whole) <= got) {
                WriteBlock(s, h, b + whole, block.data() + std::size_t(whole * B), BlockLength(h, b + whole));
                ++whole;
            }
            {
                std::lock_guard lock(s.Lock);
                s.Counts.MissedBlocks += end - b;
                s.Counts.FetchedBytes += std::int64_t(got);
                ++s.Counts.ServerReads;
            }
            if (got < bytes) {
                const std::int64_t from = std::max(b * B, at), to = std::min(b * B + std::int64_t(got), at + std::int64_t(n));
                if (to > from) {
                    std::memcpy(out + (from - at), block.data() + (from - b * B), std::size_t(to - from));
                    done += std::size_t(to - from);
                }
                return done; // GDAL's error says what the server did
            }
            run = end - b;
        }
        // The part of the run's blocks that lies in [at, at + n).
        const std::int64_t runStart = b * B, runEnd = std::min((b + run) * B, h.Info.Size);
        const std::int64_t from = std::max(runStart, at), to = std::min(runEnd, at + std::int64_t(n));
        std::memcpy(out + (from - at), block.data() + (from - runStart), std::size_t(to - from));
        done += std::size_t(to - from);
        b += run;
    }
    return done;
}

// GDAL's callbacks.

// GDAL gives the name after the prefix; the prefix is taken off if there.
std::string RemoteOf(const char* name)
{
    const std::string_view text = name;
    const std::string_view prefix = TDiskCache::cPrefix;
    return std::string(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
}

bool Describe(const std::string& remote, TFileInfo& info, bool offline)
{
    if (offline)
        return ReadHead(remote, info);
    return AskServer(remote, info);
}

int Stat(void*, const char* name, VSIStatBufL* st, int)
{
    TFileInfo info;
    const bool offline = TDiskCache::Offline();
    if (!Describe(RemoteOf(name), info, offline)) {
        // A name that does not open is told why (a WMTS service's
        // capabilities are looked for by a stat alone).
        if (!offline)
            if (const std::string problem = ServerProblem(RemoteOf(name)); !problem.empty())
                CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", RedactedName(RemoteOf(name)).c_str(),
                         problem.c_str());
        return -1;
    }
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0444;
    st->st_size = vsi_l_offset(info.Size);
    return 0;
}

void* Open(void*, const char* name, const char* access)
{
    if (!access || std::strchr(access, 'w') || std::strchr(access, 'a') || std::strchr(access, '+'))
        return nullptr;
    auto h = std::make_unique<THandle>();
    h->Remote = RemoteOf(name);
    h->Offline = TDiskCache::Offline();
    if (!Describe(h->Remote, h->Info, h->Offline)) {
        // GDAL's network layer says only that the file does not exist; the
        // line says why (a certificate, a refused connection, a status).
        // (The reader's line names the file before it.)
        if (h->Offline)
            CPLError(CE_Failure, CPLE_OpenFailed, "%s: not in the cache (--offline)",
                     RedactedName(h->Remote).c_str());
        else if (const std::string problem = ServerProblem(h->Remote); !problem.empty())
            CPLError(CE_Failure, CPLE_OpenFailed, "%s", problem.c_str());
        return nullptr;
    }
    const std::string key = RedactedName(h->Remote);
    const std::string validator = h->Info.Validator + "\n" + std::to_string(h->Info.Size);
    h->Key = FolderName() + "/" + Hex(Fnv1a(key.data(), key.size())) + "-" +
             Hex(Fnv1a(validator.data(), validator.size()));
    if (!h->Offline)
        WriteEntry(State(), HeadPath(h->Remote), validator + "\n");
    return h.release();
}

vsi_l_offset Tell(void* file)
{
    return vsi_l_offset(static_cast<THandle*>(file)->Position);
}

int Seek(void* file, vsi_l_offset offset, int whence)
{
    auto* h = static_cast<THandle*>(file);
    if (whence == SEEK_SET)
        h->Position = std::int64_t(offset);
    else if (whence == SEEK_CUR)
        h->Position += std::int64_t(offset);
    else if (whence == SEEK_END)
        h->Position = h->Info.Size + std::int64_t(offset);
    else
        return -1;
    h->Eof = false;
    return 0;
}

size_t Read(void* file, void* buffer, size_t size, size_t count)
{
    auto* h = static_cast<THandle*>(file);
    if (size == 0 || count == 0)
        return 0;
    const std::int64_t wanted = std::int64_t(size * count);
    const std::int64_t n = std::max<std::int64_t>(0, std::min(wanted, h->Info.Size - h->Position));
    const std::size_t got = n > 0 ? ReadRange(*h, h->Position, std::size_t(n), static_cast<char*>(buffer)) : 0;
    h->Position += std::int64_t(got);
    if (std::int64_t(got) < wanted)
        h->Eof = true;
    return got / size;
}

int Eof(void* file)
{
    return static_cast<THandle*>(file)->Eof ? 1 : 0;
}

int Close(void* file)
{
    delete static_cast<THandle*>(file);
    return 0;
}

void Install(TState& s)
{
    if (s.Installed)
        return;
    s.Installed = true;
    VSIFilesystemPluginCallbacksStruct* cb = VSIAllocFilesystemPluginCallbacksStruct();
    cb->stat = Stat;
    cb->open = Open;
    cb->tell = Tell;
    cb->seek = Seek;
    cb->read = Read;
    cb->eof = Eof;
    cb->close = Close;
    cb->nBufferSize = 0;
    cb->nCacheSize = 0;
    VSIInstallPluginHandler(TDiskCache::cPrefix, cb);
    VSIFreeFilesystemPluginCallbacksStruct(cb);
}

} // namespace

void TDiskCache::Configure(std::int64_t bytes, bool offline)
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    s.Bound = std::max<std::int64_t>(bytes, cBlockBytes);
    s.Offline = offline;
}

bool TDiskCache::Offline()
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Offline;
}

std::int64_t TDiskCache::Bound()
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Bound;
}

std::string TDiskCache::TileFolder()
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    if (!FolderReady(s))
        return "";
    const std::string folder = FolderName() + "/" + cTiles;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        if (s.Unusable != folder)
            std::fprintf(stderr, "%s: %s: the tile cache folder cannot be made (%s); tiles are not cached\n",
                         program_invocation_short_name, platform::EscapedFileName(folder).c_str(),
                         error ? error.message().c_str() : "not a folder");
        s.Unusable = folder;
        return "";
    }
    Evict(s);
    s.Counted = FolderName();
    return folder;
}

std::string TDiskCache::Folder()
{
    return FolderName();
}

std::string TDiskCache::CachedName(const std::string& gdalName)
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    Install(s);
    return cPrefix + gdalName;
}

std::string TDiskCache::Uncached(const std::string& name)
{
    const std::string prefix = cPrefix;
    std::string out = name;
    for (std::size_t at; (at = out.find(prefix)) != std::string::npos;)
        out.erase(at, prefix.size());
    return out;
}

TDiskCache::TCounts TDiskCache::Counts()
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Counts;
}

} // namespace heightdata
