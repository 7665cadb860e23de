/*
 * Plays a movie file through FFmpeg on a worker thread that demuxes, decodes and buffers ahead
 * while the engine thread pulls the results. Open builds the I/O context over the CFile, picks the
 * video stream and an optional audio stream, and starts Run. Work then decides each step under
 * m_mutex, releasing the lock around every FFmpeg call so that FrameAt, ReadAudio and the status
 * queries are not held up by decoding. Pictures become SFrame entries with millisecond times, and
 * sound becomes stereo 16-bit PCM in m_pcm. m_changed wakes whichever side waits. Close stops and
 * joins the thread before FreeAll releases the FFmpeg objects, so Open may run again.
 */
#include "video/movie_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "files/file.h"
#include "video/ffmpeg_library.h"
#include "video/frame_copy.h"
#include "video/yuv_converter.h"

namespace velmora {

namespace {

// The 64 KiB read buffer handed to avio_alloc_context. FreeAll frees it through m_io->buffer.
constexpr int kIoBufferBytes = 64 << 10;
// Pictures decoded ahead of the one on show.
constexpr size_t kQueuedFrames = 6;
// Sound decoded ahead: the voice takes a quarter of a second at a time.
constexpr size_t kAudioAheadBytes = size_t(CMovieDecoder::kSampleRate) * CMovieDecoder::kBlockAlign * 2;
// Compressed pictures read ahead to reach the sound; a file whose sound lies
// further away than this from its pictures plays with gaps in the sound.
constexpr size_t kMaxVideoPacketBytes = 64 << 20;
// Silence placed before a sound that starts after the pictures, at most.
constexpr int64_t kMaxLeadInMs = 10000;

// The containers a movie may come in. Formats that open further files by
// name (playlists, concatenation lists, image sequences) are not among them,
// and the I/O context refuses to open any other file anyway.
constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,avi,mpeg,mpegts";

// Returns AVERROR_EOF for a zero-byte read, which is how FFmpeg expects the end of input to be
// reported.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    const size_t got = static_cast<CFile*>(opaque)->Read(buffer, size_t(size));
    return got == 0 ? AVERROR_EOF : int(got);
}

// AVSEEK_SIZE asks for the size without moving. The other whence values map to CFile origins 0, 1
// and 2. Returns the new position, or -1 on failure.
int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<CFile*>(opaque);
    if (whence & AVSEEK_SIZE) return file->GetSize();
    whence &= ~AVSEEK_FORCE;
    const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    if (file->Seek(offset, origin) != 0) return -1;
    return file->Tell();
}

// A movie names no other file that may be opened.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ffmpeg().av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

CMovieDecoder::CMovieDecoder() = default;

CMovieDecoder::~CMovieDecoder() {
    Close();
}

// Returns true with why set on failure, and false once the thread runs. Each failure after the
// first allocations ends in FreeAll, which leaves the decoder closed.
bool CMovieDecoder::Open(std::shared_ptr<CFile> file, std::string& why) {
    Close();
    // Rewinds so that demuxing starts at byte 0; a file that cannot be rewound fails here.
    if (!file || file->Seek(0, 0) != 0) {
        why = "the file cannot be read";
        return true;
    }
    if (LoadFfmpeg(FFMPEG_DECODER, why)) {
        why = "FFmpeg cannot be loaded: " + why;
        return true;
    }
    // Why a movie cannot play is logged by the engine, with its file name.
    Ffmpeg().av_log_set_level(AV_LOG_QUIET);
    m_file = std::move(file);
    auto* buffer = static_cast<uint8_t*>(Ffmpeg().av_malloc(kIoBufferBytes));
    m_io = buffer ? Ffmpeg().avio_alloc_context(buffer, kIoBufferBytes, 0, m_file.get(), ReadPacket, nullptr,
                                                SeekFile)
                  : nullptr;
    m_format = Ffmpeg().avformat_alloc_context();
    if (!m_io || !m_format) {
        // When the I/O context could not be made, nothing owns the buffer yet, so it is freed
        // here; otherwise FreeAll frees it along with m_io.
        if (!m_io) Ffmpeg().av_free(buffer);
        why = "out of memory";
        FreeAll();
        return true;
    }
    // avformat_close_input does not close a caller-supplied pb, which is why FreeAll frees m_io
    // itself. io_open rejects any further file the container tries to open.
    m_format->pb = m_io;
    m_format->format_whitelist = Ffmpeg().av_strdup(kContainers);
    m_format->io_open = RefuseNestedOpen;
    // avformat_open_input frees the context when it fails.
    int r = Ffmpeg().avformat_open_input(&m_format, nullptr, nullptr, nullptr);
    if (r < 0) {
        why = "no movie container that can be read (" + ErrorText(r) + ")";
        FreeAll();
        return true;
    }
    r = Ffmpeg().avformat_find_stream_info(m_format, nullptr);
    if (r < 0) {
        why = "its streams cannot be read (" + ErrorText(r) + ")";
        FreeAll();
        return true;
    }
    const AVCodec* decoder = nullptr;
    // Given a decoder pointer, av_find_best_stream reports AVERROR_DECODER_NOT_FOUND when a video
    // stream exists but no decoder does. The second call, made without one, finds that stream's
    // index so its codec can be named.
    m_videoStream = Ffmpeg().av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_videoStream < 0) {
        if (m_videoStream == AVERROR_DECODER_NOT_FOUND) {
            int index = Ffmpeg().av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            const AVCodecID id = index >= 0 ? m_format->streams[index]->codecpar->codec_id : AV_CODEC_ID_NONE;
            why = std::string("no decoder for its video codec (") + Ffmpeg().avcodec_get_name(id) + ")";
        } else {
            why = "no video stream";
        }
        FreeAll();
        return true;
    }
    AVStream* stream = m_format->streams[m_videoStream];
    // The size is checked here on the container's values and again below on the opened decoder's
    // values, which may differ.
    const std::string size = MovieFrameSizeProblem(stream->codecpar->width, stream->codecpar->height);
    if (!size.empty()) {
        why = size;
        FreeAll();
        return true;
    }
    m_video = Ffmpeg().avcodec_alloc_context3(decoder);
    if (!m_video || Ffmpeg().avcodec_parameters_to_context(m_video, stream->codecpar) < 0) {
        why = "out of memory";
        FreeAll();
        return true;
    }
    // max_pixels makes the decoder refuse pictures larger than the movie size limit.
    m_video->max_pixels = int64_t(kMaxMovieWidth) * kMaxMovieHeight;
    m_video->pkt_timebase = stream->time_base;
    // As many threads as the machine has cores: large movies need them.
    m_video->thread_count = 0;
    r = Ffmpeg().avcodec_open2(m_video, decoder, nullptr);
    if (r < 0) {
        why = std::string("its ") + decoder->name + " video cannot be decoded (" + ErrorText(r) + ")";
        FreeAll();
        return true;
    }
    m_width = m_video->width;
    m_height = m_video->height;
    if (const std::string problem = MovieFrameSizeProblem(m_width, m_height); !problem.empty()) {
        why = problem;
        FreeAll();
        return true;
    }
    const AVRational rate = Ffmpeg().av_guess_frame_rate(m_format, stream, nullptr);
    // One picture's time comes from the guessed rate and is kept within 1 to 1000 ms. For example,
    // 30000/1001 fps gives 1000 * 1001 / 30000 = 33 ms.
    if (rate.num > 0 && rate.den > 0) m_frameMs = std::clamp<int64_t>(1000LL * rate.den / rate.num, 1, 1000);
    // Picture and sound times are measured from this first timestamp, which is 0 when the stream
    // has none.
    m_videoStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    m_description =
        std::string(decoder->name) + " " + std::to_string(m_width) + " x " + std::to_string(m_height);

    // The sound is optional: a movie whose sound cannot be decoded plays silently.
    const AVCodec* audioDecoder = nullptr;
    // Passing the video stream as the related stream prefers a sound track that belongs with it.
    m_audioStream =
        Ffmpeg().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_videoStream, &audioDecoder, 0);
    if (m_audioStream >= 0) {
        AVStream* audio = m_format->streams[m_audioStream];
        m_audio = Ffmpeg().avcodec_alloc_context3(audioDecoder);
        // The resampler always outputs stereo 16-bit at kSampleRate, whatever the source's layout,
        // format and rate.
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        bool failed = !m_audio || Ffmpeg().avcodec_parameters_to_context(m_audio, audio->codecpar) < 0;
        if (!failed) {
            m_audio->pkt_timebase = audio->time_base;
            failed = Ffmpeg().avcodec_open2(m_audio, audioDecoder, nullptr) < 0 ||
                     m_audio->sample_rate <= 0 || m_audio->ch_layout.nb_channels <= 0;
        }
        // An unspecified channel order gets the default layout for its channel count, so the
        // resampler has a layout to map from.
        if (!failed && m_audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            Ffmpeg().av_channel_layout_default(&m_audio->ch_layout, m_audio->ch_layout.nb_channels);
        if (!failed)
            failed = Ffmpeg().swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, kSampleRate,
                                                  &m_audio->ch_layout, m_audio->sample_fmt,
                                                  m_audio->sample_rate, 0, nullptr) < 0 ||
                     Ffmpeg().swr_init(m_resampler) < 0;
        // A failed audio setup frees what was made and marks the stream as absent. The movie then
        // plays silently, and only the description says so.
        if (failed) {
            Ffmpeg().avcodec_free_context(&m_audio);
            Ffmpeg().swr_free(&m_resampler);
            m_audioStream = -1;
            m_description += ", its sound cannot be decoded";
        } else {
            m_description += std::string(", ") + audioDecoder->name;
        }
    }
    m_frame = Ffmpeg().av_frame_alloc();
    m_converter = std::make_unique<CYuvConverter>();
    if (!m_frame) {
        why = "out of memory";
        FreeAll();
        return true;
    }
    // Every flag is set before the thread starts. With no audio, m_audioEnded starts true, so
    // Ready and ReadAudio never wait for sound.
    m_stop = m_demuxEnded = m_videoEnded = m_blocked = m_discardAudio = false;
    m_audioEnded = m_audio == nullptr;
    // The thread is started last, after every member it reads has been set.
    m_thread = std::thread([this] { Run(); });
    return false;
}

// Frees whatever Open allocated and resets members to their initial values so Open can run again.
// The thread must already be stopped, as Close and Open ensure.
void CMovieDecoder::FreeAll() {
    // Nothing of FFmpeg's is held before its libraries were opened.
    if (const SFfmpeg& ff = Ffmpeg(); ff.avformat_close_input) {
        // The deque holds raw AVPacket pointers, so each packet is freed before the deque is
        // cleared below.
        for (AVPacket* packet : m_videoPackets) ff.av_packet_free(&packet);
        ff.avcodec_free_context(&m_video);
        ff.avcodec_free_context(&m_audio);
        ff.swr_free(&m_resampler);
        ff.av_frame_free(&m_frame);
        ff.avformat_close_input(&m_format);
        if (m_io) {
            ff.av_freep(&m_io->buffer);
            ff.avio_context_free(&m_io);
        }
    }
    m_videoPackets.clear();
    m_videoPacketBytes = 0;
    m_converter.reset();
    m_file.reset();
    m_videoStream = m_audioStream = -1;
    m_width = m_height = 0;
    m_frameMs = 40;
    m_videoStartKnown = false;
    m_videoPacketsRead = 0;
    m_lastFrameMs = -1;
    m_audioPlaced = false;
    m_frames.clear();
    m_pool.Clear();
    m_pcm.clear();
    m_problem.clear();
    m_current = SFrame();
    m_shownMs = -1;
    m_anyShown = false;
}

// m_stop is set under the mutex and every waiter is woken, so Run, FrameAt and ReadAudio return.
// The join must come before FreeAll because the thread uses the FFmpeg contexts.
void CMovieDecoder::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    FreeAll();
}

// Clears the sound already buffered. From then on Work no longer wants sound, and packets it reads
// are not decoded as audio.
void CMovieDecoder::DiscardAudio() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discardAudio = true;
    m_pcm.clear();
    m_changed.notify_all();
}

// Keeps only the first problem; later ones are dropped.
void CMovieDecoder::Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_problem.empty()) m_problem = why;
}

std::string CMovieDecoder::Problem() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problem;
}

// Sleeps only when Work found nothing to do. m_blocked tells readers the thread is idle, and any
// notify on m_changed makes it look again.
void CMovieDecoder::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (Work(lock)) continue;
        m_blocked = true;
        m_changed.notify_all();
        m_changed.wait(lock);
    }
}

// Steps by priority. First, decode a queued video packet when pictures are wanted. Otherwise, read
// a packet when pictures are wanted, or when sound is wanted and the queued video is under the
// byte cap. Otherwise, after the end of the file, drain the video decoder.
bool CMovieDecoder::Work(std::unique_lock<std::mutex>& lock) {
    const bool wantFrames = !m_videoEnded && m_frames.size() < kQueuedFrames;
    const bool wantAudio = !m_audioEnded && !m_discardAudio && m_pcm.size() < kAudioAheadBytes;
    // Cleared at each step; Run sets it again only when this returns false.
    m_blocked = false;
    if (wantFrames && !m_videoPackets.empty()) {
        AVPacket* packet = m_videoPackets.front();
        m_videoPackets.pop_front();
        m_videoPacketBytes -= size_t(packet->size);
        lock.unlock();
        DecodeVideo(packet);
        Ffmpeg().av_packet_free(&packet);
        lock.lock();
        return true;
    }
    if (!m_demuxEnded && (wantFrames || (wantAudio && m_videoPacketBytes < kMaxVideoPacketBytes))) {
        // Read while the lock is still held, because m_discardAudio may change once it is
        // released.
        const bool discardAudio = m_discardAudio;
        lock.unlock();
        AVPacket* packet = Ffmpeg().av_packet_alloc();
        const int r = packet ? Ffmpeg().av_read_frame(m_format, packet) : AVERROR(ENOMEM);
        // At EOF the file is checked for being cut short; other errors record the problem. In both
        // cases the audio decoder is flushed and no more packets are read.
        if (r < 0) {
            Ffmpeg().av_packet_free(&packet);
            if (r != AVERROR_EOF)
                Fail("the file is damaged or cut short (" + ErrorText(r) + ")");
            else
                CheckWholeStream();
            if (m_audio && !discardAudio) DecodeAudio(nullptr);
            lock.lock();
            m_demuxEnded = true;
            // Sound ends together with the demuxer, because each sound packet was decoded as it
            // was read and the decoder was flushed just above.
            m_audioEnded = true;
            m_changed.notify_all();
            return true;
        }
        // Video packets are queued rather than decoded, so reading can run ahead to reach the
        // sound while the picture queue is full.
        if (packet->stream_index == m_videoStream) {
            ++m_videoPacketsRead;
            lock.lock();
            m_videoPacketBytes += size_t(packet->size);
            m_videoPackets.push_back(packet);
            return true;
        }
        // Packets of other streams, and sound packets while sound is discarded, are freed without
        // being decoded.
        if (packet->stream_index == m_audioStream && m_audio && !discardAudio) DecodeAudio(packet);
        Ffmpeg().av_packet_free(&packet);
        lock.lock();
        return true;
    }
    // A null packet drains the decoder. After that no more pictures come, so m_videoEnded is set.
    if (wantFrames && m_demuxEnded && m_videoPackets.empty()) {
        // The pictures the decoder still holds.
        lock.unlock();
        DecodeVideo(nullptr);
        lock.lock();
        m_videoEnded = true;
        m_changed.notify_all();
        return true;
    }
    return false;
}

// For example, nb_frames 300 with only 120 video packets read fails with frame 120 of 300. A
// container that reports 0 frames is never checked.
void CMovieDecoder::CheckWholeStream() {
    // A container with an index (MP4) says how many pictures the stream has:
    // fewer before the end of the file means the file was cut.
    const int64_t frames = m_format->streams[m_videoStream]->nb_frames;
    if (frames <= 0 || m_videoPacketsRead >= frames) return;
    const int64_t size = m_file->GetSize();
    Fail("the file ends after frame " + std::to_string(m_videoPacketsRead) + " of " + std::to_string(frames) +
         " (cut short at " + std::to_string(size) + " bytes)");
}

// A null packet drains the decoder. When a send is refused with EAGAIN, the ready pictures are
// taken and the send is retried, up to six sends in all. Any other result ends the loop after
// draining.
void CMovieDecoder::DecodeVideo(AVPacket* packet) {
    // A damaged packet is passed over; the decoder conceals what it can.
    for (int sent = Ffmpeg().avcodec_send_packet(m_video, packet), tries = 0;;
         sent = Ffmpeg().avcodec_send_packet(m_video, packet), ++tries) {
        while (Ffmpeg().avcodec_receive_frame(m_video, m_frame) == 0) {
            ConvertFrame(m_frame);
            Ffmpeg().av_frame_unref(m_frame);
        }
        if (sent != AVERROR(EAGAIN) || tries > 4) break;
    }
}

// A picture whose size differs from the opened size records a problem and is not queued.
void CMovieDecoder::ConvertFrame(AVFrame* frame) {
    if (frame->width != m_width || frame->height != m_height) {
        Fail("a picture of " + std::to_string(frame->width) + " x " + std::to_string(frame->height) +
             " in a movie of " + std::to_string(m_width) + " x " + std::to_string(m_height));
        return;
    }
    const AVRational base = m_format->streams[m_videoStream]->time_base;
    // Without a timestamp a picture follows the last one by m_frameMs: after 1000 ms, at 40 ms per
    // frame, it gets 1040. The first picture gets 0.
    int64_t ms = m_lastFrameMs < 0 ? 0 : m_lastFrameMs + m_frameMs;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        ms = Ffmpeg().av_rescale_q(frame->best_effort_timestamp - m_videoStart, base, AVRational{1, 1000});
    // Time never runs backwards, and the first picture shows from the start.
    ms = m_lastFrameMs < 0 ? std::max<int64_t>(ms, 0) : std::max(ms, m_lastFrameMs);
    m_lastFrameMs = ms;
    // Four bytes per pixel with packed rows, so a width of 1280 gives a pitch of 5120 bytes. The
    // buffer comes from m_pool, to which FrameAt returns shown pictures.
    const size_t pitch = size_t(m_width) * 4;
    std::vector<uint8_t> pixels = m_pool.Take(pitch * size_t(m_height));
    // Convert returns true when it cannot handle the pixel format. The buffer is then dropped
    // along with the picture.
    if (m_converter->Convert(frame->format, m_width, m_height, frame->data, frame->linesize, pixels.data(),
                             int(pitch))) {
        Fail(std::string("pictures in ") + Ffmpeg().av_get_pix_fmt_name(AVPixelFormat(frame->format)) +
             " cannot be converted");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(SFrame{ms, std::move(pixels)});
    m_changed.notify_all();
}

// The same send-and-drain loop as DecodeVideo. A null packet also flushes the samples the
// resampler still holds.
void CMovieDecoder::DecodeAudio(AVPacket* packet) {
    for (int sent = Ffmpeg().avcodec_send_packet(m_audio, packet), tries = 0;;
         sent = Ffmpeg().avcodec_send_packet(m_audio, packet), ++tries) {
        while (Ffmpeg().avcodec_receive_frame(m_audio, m_frame) == 0) {
            AppendAudio(m_frame);
            Ffmpeg().av_frame_unref(m_frame);
        }
        if (sent != AVERROR(EAGAIN) || tries > 4) break;
    }
    if (!packet) AppendAudio(nullptr);  // what the resampler holds
}

// Resamples one frame, or with null whatever the resampler still holds, and appends the result to
// m_pcm under the lock.
void CMovieDecoder::AppendAudio(AVFrame* frame) {
    std::vector<uint8_t> lead;
    int64_t dropBytes = 0;
    if (frame && !m_audioPlaced) {
        // Line the sound up with the pictures: silence before a sound that
        // starts later, and a sound that starts earlier loses its head.
        m_audioPlaced = true;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const AVRational ms{1, 1000};
            // The sound's start relative to the pictures' start, in ms. Sound at 250 ms against
            // pictures at 0 gives 250 * 44100 / 1000 * 4 = 44100 bytes of silence.
            const int64_t offset =
                Ffmpeg().av_rescale_q(frame->best_effort_timestamp,
                                      m_format->streams[m_audioStream]->time_base, ms) -
                Ffmpeg().av_rescale_q(m_videoStart, m_format->streams[m_videoStream]->time_base, ms);
            const int64_t bytes = std::min(std::abs(offset), kMaxLeadInMs) * kSampleRate / 1000 * kBlockAlign;
            if (offset > 0)
                lead.assign(size_t(bytes), 0);
            else
                dropBytes = bytes;
        }
    }
    const int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound on the output samples for this input plus what the resampler still holds.
    const int outSamples = Ffmpeg().swr_get_out_samples(m_resampler, inSamples);
    if (outSamples <= 0) return;
    std::vector<uint8_t> out(size_t(outSamples) * kBlockAlign);
    uint8_t* outPlanes[1] = {out.data()};
    const int got =
        Ffmpeg().swr_convert(m_resampler, outPlanes, outSamples,
                             frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (got <= 0) return;
    const size_t bytes = size_t(got) * kBlockAlign;
    // The head is cut only from this first converted block, and by at most that block's size.
    const size_t skip = std::min<size_t>(size_t(dropBytes), bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked under the lock so that sound converted while DiscardAudio ran is not appended.
    if (m_discardAudio) return;
    m_pcm.insert(m_pcm.end(), lead.begin(), lead.end());
    m_pcm.insert(m_pcm.end(), out.begin() + ptrdiff_t(skip), out.begin() + ptrdiff_t(bytes));
    m_changed.notify_all();
}

// Moves every due picture into m_current, returning each replaced buffer to m_pool, so only the
// newest due picture comes back. Returns null when none became due since the last call. With wait,
// it waits until a later picture is queued, the video ends or Close runs.
const CMovieDecoder::SFrame* CMovieDecoder::FrameAt(int64_t ms, bool wait) {
    if (!m_thread.joinable()) return nullptr;
    bool have = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (!m_frames.empty() && m_frames.front().ms <= ms) {
            // m_current holds a picture only once one has been shown; before that its empty buffer
            // is not given to the pool.
            if (have || m_anyShown) m_pool.Give(std::move(m_current.pixels));
            m_current = std::move(m_frames.front());
            m_frames.pop_front();
            have = true;
            m_anyShown = true;
            // Taking pictures frees room in the queue, so the thread is no longer idle for lack of
            // it.
            m_blocked = false;
        }
        if (have) m_changed.notify_all();
        if (!wait || !m_frames.empty() || m_videoEnded || m_stop) break;
        m_changed.wait(lock);
    }
    if (!have) return nullptr;
    m_shownMs = m_current.ms;
    return &m_current;
}

// For example, a last picture at 4000 ms with 40 ms frames is over from 4040 ms, and only after
// the decoder has drained every picture.
bool CMovieDecoder::VideoDone(int64_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoEnded && m_frames.empty() && ms >= m_shownMs + m_frameMs;
}

// m_blocked counts as enough sound, because while the thread has nothing to do, waiting for more
// sound would never end.
bool CMovieDecoder::Ready(size_t audioBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return (!m_frames.empty() || m_videoEnded) &&
           (m_pcm.size() >= audioBytes || m_audioEnded || m_discardAudio || m_blocked);
}

bool CMovieDecoder::AudioDone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioEnded && m_pcm.empty();
}

// Returns a whole number of blocks: 10 bytes buffered give 8. Without wait it may return fewer
// than bytes after timeoutMs, possibly 0.
int CMovieDecoder::ReadAudio(uint8_t* destination, int bytes, bool wait, int timeoutMs) {
    if (bytes <= 0) return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [&] {
        // A thread that waits for pictures to be taken cannot bring more.
        return m_pcm.size() >= size_t(bytes) || m_audioEnded || m_stop || m_blocked;
    };
    if (wait)
        m_changed.wait(lock, ready);
    else
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    const size_t n = std::min(m_pcm.size(), size_t(bytes)) & ~size_t(kBlockAlign - 1);
    std::copy_n(m_pcm.begin(), n, destination);
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + ptrdiff_t(n));
    // Freed room in m_pcm may let the thread read again, so m_blocked is cleared and the thread is
    // woken.
    if (n > 0) {
        m_blocked = false;
        m_changed.notify_all();
    }
    return int(n);
}

}  // namespace velmora
