// JPEG decoding through libjpeg with a setjmp error manager.
//
// libjpeg reports errors by calling error_exit, which must not return. Ours
// longjmps back into RunDecoder, the only function that calls libjpeg. That
// function holds no object with a destructor, and no C++ frame with one lies
// between it and libjpeg, so the jump skips no destructor; the bitmap being
// filled lives in the caller. Warnings (corrupt data that libjpeg would
// patch over) are treated as errors as well, and running out of input is an
// error rather than the library's fake end-of-image, so a damaged file never
// decodes to a half-grey picture.
#include "formats/JpegDecoder.h"

#include "platform/Exception.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace formats {

using platform::Exception;

namespace {

// Decoded images larger than this many pixels are refused (JERR_IMAGE_TOO_BIG)
// before anything is allocated: a few header bytes could otherwise ask for
// gigabytes.
constexpr uint64_t kMaxPixels = 32ull * 1024 * 1024;
// Working memory libjpeg may take (progressive images keep all coefficients).
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code;
    char text[JMSG_LENGTH_MAX]; // libjpeg's own wording of the error
    bool cmyk;                  // the file's colours are CMYK or YCCK
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) // a warning: the data is corrupt
        ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

// Source manager over a memory block: the whole block is offered at once;
// asking for more is a premature end.
void InitSource(j_decompress_ptr) {}
boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}
void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(count) > src->bytes_in_buffer)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}
void TermSource(j_decompress_ptr) {}

// What RunDecoder fills in; plain data only.
struct DecodeJob {
    const uint8_t* data;
    std::size_t size;
    bool headerOnly;
    TJpegInfo info;
    TBitmap* bitmap;  // not owned; null when headerOnly
    char text[JMSG_LENGTH_MAX]; // the error's wording when RunDecoder fails
    bool cmyk;
};

// Sizes `bitmap` for the image; false when memory runs out. Keeps the
// allocation, which may throw, away from the libjpeg frames.
bool Allocate(TBitmap* bitmap, int width, int height, bool grey) noexcept
{
    try {
        bitmap->SetPixelFormat(grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
        bitmap->SetSize(width, height);
        if (grey)
            bitmap->SetPalette(GreyPalette());
        return true;
    } catch (...) {
        return false;
    }
}

// Returns -1 on success, else libjpeg's message code. No object with a
// destructor may be declared in this function (see the top of the file).
int RunDecoder(DecodeJob& job)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_source_mgr source;

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.code = 0;
    err.text[0] = '\0';
    err.cmyk = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::memcpy(job.text, err.text, sizeof job.text);
        job.cmyk = err.cmyk;
        return err.code;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;

    if (job.size == 0)
        ERREXIT(&cinfo, JERR_INPUT_EMPTY);
    source.next_input_byte = job.data;
    source.bytes_in_buffer = job.size;
    source.init_source = InitSource;
    source.fill_input_buffer = FillInputBuffer;
    source.skip_input_data = SkipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    cinfo.src = &source;

    jpeg_read_header(&cinfo, TRUE);
    job.info.Width = static_cast<int>(cinfo.image_width);
    job.info.Height = static_cast<int>(cinfo.image_height);
    job.info.Components = cinfo.num_components;
    job.info.Progressive = jpeg_has_multiple_scans(&cinfo) != 0;
    if (job.headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }

    err.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.num_components == 1;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (uint64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels)
        ERREXIT1(&cinfo, JERR_IMAGE_TOO_BIG, JPEG_MAX_DIMENSION);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        cinfo.output_components != (grey ? 1 : 3))
        ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    if (!Allocate(job.bitmap, int(cinfo.output_width), int(cinfo.output_height), grey))
        ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);

    uint8_t* const pixels = job.bitmap->Bits();
    const std::size_t stride = job.bitmap->RowStride();
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return -1;
}

// "JPEG error #27: Unsupported color conversion request": the message code
// and libjpeg's wording of it, and for CMYK files what that means here.
[[noreturn]] void Fail(int code, const DecodeJob& job)
{
    std::string message = "JPEG error #" + std::to_string(code);
    if (code == JERR_IMAGE_TOO_BIG && uint64_t(job.info.Width) * uint64_t(job.info.Height) > kMaxPixels)
        message += ": picture of " + std::to_string(job.info.Width) + " x " + std::to_string(job.info.Height) +
                   " pixels is larger than the limit of " + std::to_string(kMaxPixels) + " pixels";
    else if (job.text[0] != '\0')
        message += std::string(": ") + job.text;
    if (job.cmyk)
        message += " (CMYK pictures are not supported)";
    throw Exception(message);
}

} // namespace

TJpegInfo ReadJpegInfo(const uint8_t* data, std::size_t size)
{
    DecodeJob job{data, data ? size : 0, true, {}, nullptr, {}, false};
    const int code = RunDecoder(job);
    if (code >= 0)
        Fail(code, job);
    return job.info;
}

TBitmap DecodeJpeg(const uint8_t* data, std::size_t size)
{
    TBitmap bitmap;
    DecodeJob job{data, data ? size : 0, false, {}, &bitmap, {}, false};
    const int code = RunDecoder(job);
    if (code >= 0)
        Fail(code, job);
    return bitmap;
}

} // namespace formats
