// One Ogg Theora video stream read from a file of the file layer with libogg
// and libtheora: the headers when it opens, then one frame at a time. Other
// streams of the file (sound) are passed over.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CFile;

class CTheoraStream {
public:
    CTheoraStream();
    ~CTheoraStream();
    CTheoraStream(const CTheoraStream&) = delete;
    CTheoraStream& operator=(const CTheoraStream&) = delete;

    // Reads the headers from the file's start. True, with why, when the file
    // holds no Theora stream, its headers are damaged, or its picture size,
    // frame rate or pixel format is none a movie can have.
    bool Open(std::shared_ptr<CFile> file, std::string& why);
    const th_info& Info() const { return m_info; }
    int Width() const { return int(m_info.pic_width); }
    int Height() const { return int(m_info.pic_height); }
    // Milliseconds per frame, as a fraction: frame k starts at k * num / den ms.
    int64_t FrameMsNum() const { return int64_t(m_info.fps_denominator) * 1000; }
    int64_t FrameMsDen() const { return int64_t(m_info.fps_numerator); }

    // Decodes the next frame. 1: a frame (its picture in planes when
    // wantPicture), 0: the end of the stream, -1: the stream is damaged
    // beyond going on, or the file ends before the stream's last page
    // (why says how and where).
    int Next(bool wantPicture, th_ycbcr_buffer planes, std::string& why);
    // Back to the first frame, with the headers as they are; true on failure.
    bool Rewind(std::string& why);

private:
    // The next packet of our stream; false at the end of the file.
    bool NextPacket(ogg_packet& packet);
    // Reads more of the file into the sync layer; false at its end.
    bool ReadMore();
    void Reset();

    std::shared_ptr<CFile> m_file;
    ogg_sync_state m_sync;
    ogg_stream_state m_stream;
    bool m_haveStream = false;
    bool m_sawEnd = false;  // our stream's last page came
    int m_serial = 0;
    th_info m_info;
    th_comment m_comment;
    th_setup_info* m_setup = nullptr;
    th_dec_ctx* m_decoder = nullptr;
    // The first data packet, read while looking for the end of the headers.
    ogg_packet m_pending{};
    bool m_hasPending = false;
    std::string m_pendingData;
    int64_t m_bytesRead = 0;
    int m_badPackets = 0;
};

}  // namespace velmora
