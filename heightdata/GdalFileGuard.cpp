// The guard in front of GDAL's default file layer: opens of anything but a
// regular file or a folder are refused; everything else is handed on.
#include "heightdata/GdalFileGuard.h"

#include <cerrno>
#include <sys/stat.h>

#include <cpl_error.h>
#include <cpl_vsi_virtual.h>

namespace heightdata {

namespace {

// Hands every call to the layer it stands in front of (which it owns: GDAL
// deletes the default layer, now the guard, when it cleans up), except that
// Open first looks at what the name is.
class TRegularFilesOnly final : public VSIFilesystemHandler {
public:
    explicit TRegularFilesOnly(VSIFilesystemHandler* inner) : inner_(inner) {}
    ~TRegularFilesOnly() override { delete inner_; }
    TRegularFilesOnly(const TRegularFilesOnly&) = delete;
    TRegularFilesOnly& operator=(const TRegularFilesOnly&) = delete;

    using VSIFilesystemHandler::Open;
    VSIVirtualHandle* Open(const char* name, const char* access, bool setError, CSLConstList options) override
    {
        // stat never blocks, whatever the name is; a name that does not
        // exist yet (a file being written) goes on to the layer.
        struct stat st {};
        if (name && ::stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            CPLError(CE_Failure, CPLE_OpenFailed, "%s: not a regular file (%s); it is not opened", name,
                     S_ISFIFO(st.st_mode)  ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device");
            errno = EINVAL;
            return nullptr;
        }
        return inner_->Open(name, access, setError, options);
    }

    int Stat(const char* name, VSIStatBufL* buf, int flags) override { return inner_->Stat(name, buf, flags); }
    int Unlink(const char* name) override { return inner_->Unlink(name); }
    int* UnlinkBatch(CSLConstList files) override { return inner_->UnlinkBatch(files); }
    int Mkdir(const char* name, long mode) override { return inner_->Mkdir(name, mode); }
    int Rmdir(const char* name) override { return inner_->Rmdir(name); }
    int RmdirRecursive(const char* name) override { return inner_->RmdirRecursive(name); }
    char** ReadDir(const char* name) override { return inner_->ReadDir(name); }
    char** ReadDirEx(const char* name, int maxFiles) override { return inner_->ReadDirEx(name, maxFiles); }
    char** SiblingFiles(const char* name) override { return inner_->SiblingFiles(name); }
    int Rename(const char* from, const char* to) override { return inner_->Rename(from, to); }
    int IsCaseSensitive(const char* name) override { return inner_->IsCaseSensitive(name); }
    GIntBig GetDiskFreeSpace(const char* name) override { return inner_->GetDiskFreeSpace(name); }
    int SupportsSparseFiles(const char* name) override { return inner_->SupportsSparseFiles(name); }
    int HasOptimizedReadMultiRange(const char* name) override { return inner_->HasOptimizedReadMultiRange(name); }
    const char* GetActualURL(const char* name) override { return inner_->GetActualURL(name); }
    const char* GetOptions() override { return inner_->GetOptions(); }
    char* GetSignedURL(const char* name, CSLConstList options) override { return inner_->GetSignedURL(name, options); }
    bool Sync(const char* source, const char* target, const char* const* options, GDALProgressFunc progress,
              void* progressData, char*** outputs) override
    {
        return inner_->Sync(source, target, options, progress, progressData, outputs);
    }
    VSIDIR* OpenDir(const char* name, int depth, const char* const* options) override
    {
        return inner_->OpenDir(name, depth, options);
    }
    char** GetFileMetadata(const char* name, const char* domain, CSLConstList options) override
    {
        return inner_->GetFileMetadata(name, domain, options);
    }
    bool SetFileMetadata(const char* name, CSLConstList metadata, const char* domain, CSLConstList options) override
    {
        return inner_->SetFileMetadata(name, metadata, domain, options);
    }
    bool AbortPendingUploads(const char* name) override { return inner_->AbortPendingUploads(name); }
    std::string GetStreamingFilename(const std::string& name) const override
    {
        return inner_->GetStreamingFilename(name);
    }
    bool IsLocal(const char* name) override { return inner_->IsLocal(name); }
    bool SupportsSequentialWrite(const char* name, bool tempFile) override
    {
        return inner_->SupportsSequentialWrite(name, tempFile);
    }
    bool SupportsRandomWrite(const char* name, bool tempFile) override
    {
        return inner_->SupportsRandomWrite(name, tempFile);
    }
    bool SupportsRead(const char* name) override { return inner_->SupportsRead(name); }

private:
    VSIFilesystemHandler* inner_;
};

} // namespace

void InstallGdalFileGuard()
{
    static const bool done = [] {
        // An empty name has no prefix of its own: GDAL answers with its
        // default layer, the one for local files; an empty prefix installs
        // the default layer.
        VSIFilesystemHandler* local = VSIFileManager::GetHandler("");
        VSIFileManager::InstallHandler("", new TRegularFilesOnly(local));
        return true;
    }();
    (void)done;
}

} // namespace heightdata
