// The MP4 output of the film tool through FFmpeg's libraries: RGB frames
// converted to 4:2:0 YUV (libswscale), encoded to H.264 (libavcodec) and
// stored in an MP4 (libavformat). The file is ours to open (new, never
// through a link: platform/OutputFile.h); libavformat writes and seeks it
// through callbacks on that descriptor. An MP4 is playable only with its
// index, written at the end: a film whose writes fail (a full disk) cannot
// be completed and is removed.
#include "tools/film/FilmWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/OutputFile.h"

namespace film {

namespace {

// Turns an FFmpeg error code into text. av_strerror fills the buffer with a generic message even
// for a code it doesn't know, so its result needs no check.
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The encoder's frame threads at most (see the memory note where it opens).
constexpr int cMostEncoderThreads = 6;

// Bytes of libavformat's write buffer.
constexpr int cIoBufferBytes = 1 << 16;

// The write callback's buffer is const from libavformat 61 on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using TIoBytes = const std::uint8_t*;
#else
using TIoBytes = std::uint8_t*;
#endif

// The FFmpeg objects of a film, each freed by its own function when its
// holder goes: by the writer's destructor, or part way through its
// constructor when that throws (the members made so far are destroyed).
struct TFreeFormat {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct TFreeCodec {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct TFreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct TFreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct TFreeScale {
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};
// Our own write context and its buffer (the one it holds now: libavformat
// may have replaced the one given); a custom one the format leaves alone.
struct TFreeIo {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct TFreeBytes {
    void operator()(unsigned char* bytes) const { av_free(bytes); }
};

class TMp4Writer : public IFrameSink {
public:
    TMp4Writer(const std::filesystem::path& file, int width, int height, int framesPerSecond, bool replace)
        : path_(file), name_(platform::EscapedFileName(file.string())), width_(width), height_(height)
    {
        // The libraries' own chatter (the encoder's settings and statistics)
        // stays off the terminal, which shows the progress bar; errors are ours.
        av_log_set_level(AV_LOG_QUIET);
        // libx264 by name: the encoder of choice; any other H.264 encoder
        // the build has otherwise.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            throw platform::Exception("this FFmpeg build has no H.264 encoder (libavcodec without libx264)");

        AVFormatContext* format = nullptr;
        Check(avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()), "cannot make an MP4 for");
        format_.reset(format);
        stream_ = avformat_new_stream(format_.get(), nullptr);
        codec_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!stream_ || !codec_ || !frame_ || !packet_)
            throw platform::Exception("out of memory for the film " + name_);

        codec_->width = width;
        codec_->height = height;
        codec_->time_base = AVRational{1, framesPerSecond};
        codec_->framerate = AVRational{framesPerSecond, 1};
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->gop_size = 2 * framesPerSecond; // a key frame every two seconds
        codec_->max_b_frames = 2;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Constant quality, visually clean at a reasonable size.
        av_opt_set(codec_->priv_data, "preset", "medium", 0);
        av_opt_set(codec_->priv_data, "crf", "20", 0);
        // Memory: the encoder holds a frame for every frame of look-ahead
        // and of each frame thread (about 9 MiB each at 1920 x 1080). Its
        // defaults (40 frames ahead, 1.5 threads a core: 22 on 15 cores)
        // took 900 MiB there; 20 ahead and at most 6 threads keep a 1080p
        // film under 600 MiB in all, at nearly the same size of file.
        av_opt_set(codec_->priv_data, "rc-lookahead", "20", 0);
        codec_->thread_count = std::min(cMostEncoderThreads, std::max(1, int(std::thread::hardware_concurrency()) * 3 / 2));
        const int opened = avcodec_open2(codec_.get(), codec, nullptr);
        if (opened < 0)
            throw platform::Exception(std::string("the H.264 encoder ") + codec->name + " does not open: " + AvError(opened));
        Check(avcodec_parameters_from_context(stream_->codecpar, codec_.get()), "cannot set up the film");
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;

        frame_->format = codec_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        Check(av_frame_get_buffer(frame_.get(), 0), "out of memory for the film");
        scale_.reset(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                    nullptr, nullptr, nullptr));
        if (!scale_)
            throw platform::Exception("cannot convert the frames of " + name_);

        fd_ = platform::CreateOutputFile(file.string(), replace, cReplaceHint);
        std::unique_ptr<unsigned char, TFreeBytes> buffer(static_cast<unsigned char*>(av_malloc(cIoBufferBytes)));
        if (buffer)
            io_.reset(avio_alloc_context(buffer.get(), cIoBufferBytes, 1, this, nullptr, &Write, &Seek));
        if (!io_) {
            Discard();
            throw platform::Exception("out of memory for the film " + name_);
        }
        buffer.release(); // the write context's now
        format_->pb = io_.get();
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        try {
            Check(avformat_write_header(format_.get(), nullptr), "cannot write");
        } catch (const platform::Exception&) {
            Discard();
            throw;
        }
        headerWritten_ = true;
    }

    // The FFmpeg objects go with their holders.
    ~TMp4Writer() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void AddFrame(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>&) override
    {
        Check(av_frame_make_writable(frame_.get()), "cannot write");
        const std::uint8_t* source[1] = {rgb.data()};
        const int stride[1] = {3 * width_};
        sws_scale(scale_.get(), source, stride, 0, height_, frame_->data, frame_->linesize);
        frame_->pts = frames_++;
        Send(frame_.get());
    }

    void Finish() override
    {
        if (finished_)
            return;
        Check(failed_ ? -1 : 0, "cannot finish");
        Send(nullptr); // drain the encoder's delayed frames
        Check(av_write_trailer(format_.get()), "cannot finish");
        avio_flush(format_->pb);
        Check(format_->pb->error, "cannot write");
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            Fail("cannot write", errno);
        finished_ = true;
    }

    std::string Salvage() noexcept override
    {
        if (!finished_ && frames_ > 0 && !failed_) {
            try {
                Finish();
            } catch (const std::exception&) {
            }
        }
        if (finished_)
            return name_ + " kept with " + std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames");
        Discard();
        return name_ + (frames_ == 0 ? " removed (no frame was made)" : " removed (it could not be completed)");
    }

private:
    // libavformat's writes and seeks, on our descriptor.
    static int Write(void* opaque, TIoBytes bytes, int size)
    {
        auto* self = static_cast<TMp4Writer*>(opaque);
        for (int done = 0; done < size;) {
            const ssize_t n = ::write(self->fd_, bytes + done, std::size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                self->ioError_ = n < 0 ? errno : ENOSPC;
                return AVERROR(self->ioError_);
            }
            done += int(n);
        }
        return size;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<TMp4Writer*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd_, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    }

    // The file closed and removed: it cannot be played.
    void Discard() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    [[noreturn]] void Fail(const char* what, int error)
    {
        failed_ = true;
        throw platform::Exception(std::string(what) + " " + name_ + ": " + std::strerror(error));
    }

    void Check(int code, const char* what)
    {
        if (code >= 0)
            return;
        failed_ = true;
        // The system's own reason where a write failed (a full disk).
        throw platform::Exception(std::string(what) + " " + name_ + ": " +
                                  (ioError_ != 0 ? std::string(std::strerror(ioError_)) : AvError(code)));
    }

    void Send(AVFrame* frame)
    {
        Check(avcodec_send_frame(codec_.get(), frame), "cannot encode");
        while (true) {
            const int got = avcodec_receive_packet(codec_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            Check(got, "cannot encode");
            packet_->duration = 1; // one frame, in the codec's time base
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            Check(av_interleaved_write_frame(format_.get(), packet_.get()), "cannot write");
        }
    }

    std::filesystem::path path_;
    std::string name_;
    int width_, height_;
    int fd_ = -1;
    int ioError_ = 0;     // errno of the write that failed; 0: none
    bool failed_ = false; // a write failed: the file cannot be completed
    // Declared before the format, which refers to it: freed after it.
    std::unique_ptr<AVIOContext, TFreeIo> io_;
    std::unique_ptr<AVFormatContext, TFreeFormat> format_;
    AVStream* stream_ = nullptr; // owned by format_
    std::unique_ptr<AVCodecContext, TFreeCodec> codec_;
    std::unique_ptr<AVFrame, TFreeFrame> frame_;
    std::unique_ptr<AVPacket, TFreePacket> packet_;
    std::unique_ptr<SwsContext, TFreeScale> scale_;
    std::int64_t frames_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<IFrameSink> OpenMp4(const std::filesystem::path& file, int width, int height, int framesPerSecond,
                                    bool replace)
{
    return std::make_unique<TMp4Writer>(file, width, height, framesPerSecond, replace);
}

} // namespace film
