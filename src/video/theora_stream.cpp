#include "video/theora_stream.h"

#include <cstring>

#include "files/file.h"
#include "video/frame_copy.h"

namespace velmora {

namespace {

// Headers come first and are small: a file that has not given them by then
// is not a Theora movie.
constexpr int64_t kMaxHeaderBytes = 4 << 20;
constexpr int kReadChunk = 64 << 10;
// A few damaged packets are decoded around; a stream of them ends the movie.
constexpr int kMaxBadPackets = 64;

}  // namespace

CTheoraStream::CTheoraStream() {
    ogg_sync_init(&m_sync);
    th_info_init(&m_info);
    th_comment_init(&m_comment);
}

CTheoraStream::~CTheoraStream() {
    Reset();
    if (m_setup) th_setup_free(m_setup);
    th_comment_clear(&m_comment);
    th_info_clear(&m_info);
    ogg_sync_clear(&m_sync);
}

void CTheoraStream::Reset() {
    if (m_decoder) th_decode_free(m_decoder);
    m_decoder = nullptr;
    if (m_haveStream) ogg_stream_clear(&m_stream);
    m_haveStream = false;
    m_hasPending = false;
    ogg_sync_reset(&m_sync);
}

bool CTheoraStream::ReadMore() {
    char* buffer = ogg_sync_buffer(&m_sync, kReadChunk);
    if (!buffer) return false;
    const size_t got = m_file->Read(buffer, kReadChunk);
    if (got == 0) return false;
    ogg_sync_wrote(&m_sync, long(got));
    m_bytesRead += int64_t(got);
    return true;
}

bool CTheoraStream::NextPacket(ogg_packet& packet) {
    for (;;) {
        if (m_haveStream) {
            const int r = ogg_stream_packetout(&m_stream, &packet);
            if (r == 1) return true;
            // r < 0: a gap in the stream; go on with what follows.
        }
        ogg_page page;
        const int r = ogg_sync_pageout(&m_sync, &page);
        if (r == 1) {
            if (m_haveStream && ogg_page_serialno(&page) == m_serial) {
                ogg_stream_pagein(&m_stream, &page);
                if (ogg_page_eos(&page)) m_sawEnd = true;
            }
            continue;
        }
        if (r == 0 && !ReadMore()) return false;
    }
}

bool CTheoraStream::Open(std::shared_ptr<CFile> file, std::string& why) {
    Reset();
    m_file = std::move(file);
    if (!m_file || m_file->Seek(0, 0) != 0) {
        why = "the file cannot be read";
        return true;
    }
    m_bytesRead = 0;
    m_sawEnd = false;
    // The beginning-of-stream pages come first: find the one whose first
    // packet is a Theora header.
    th_info_clear(&m_info);
    th_info_init(&m_info);
    th_comment_clear(&m_comment);
    th_comment_init(&m_comment);
    if (m_setup) th_setup_free(m_setup);
    m_setup = nullptr;
    int headers = 0;
    for (;;) {
        if (m_bytesRead > kMaxHeaderBytes) {
            why = "no Theora headers at its start";
            return true;
        }
        ogg_page page;
        const int r = ogg_sync_pageout(&m_sync, &page);
        if (r == 0) {
            if (ReadMore()) continue;
            if (m_haveStream) break;
            why = m_bytesRead == 0 ? "the file is empty" : "no Theora stream";
            return true;
        }
        if (r < 0) continue;
        if (!ogg_page_bos(&page)) {
            if (!m_haveStream) {
                why = "no Theora stream";
                return true;
            }
            if (ogg_page_serialno(&page) == m_serial) {
                ogg_stream_pagein(&m_stream, &page);
                if (ogg_page_eos(&page)) m_sawEnd = true;
            }
            break;
        }
        if (m_haveStream) continue;  // another stream's start
        ogg_stream_state candidate;
        ogg_stream_init(&candidate, ogg_page_serialno(&page));
        ogg_stream_pagein(&candidate, &page);
        ogg_packet packet;
        if (ogg_stream_packetout(&candidate, &packet) == 1 &&
            th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) > 0) {
            m_stream = candidate;
            m_haveStream = true;
            m_serial = ogg_page_serialno(&page);
            ++headers;
        } else {
            ogg_stream_clear(&candidate);
        }
    }
    // The identification header gives the picture: refused before more is
    // read. The coded frame first: a header may claim up to 65535
    // macroblocks a side, whatever picture it names inside them.
    if (m_info.frame_width > uint32_t(kMaxMovieWidth) + 16 ||
        m_info.frame_height > uint32_t(kMaxMovieHeight) + 16) {
        why = "coded frame size " + std::to_string(m_info.frame_width) + " x " +
              std::to_string(m_info.frame_height) + " (" + std::to_string(m_info.frame_width / 16) + " x " +
              std::to_string(m_info.frame_height / 16) + " macroblocks; at most " +
              std::to_string(kMaxMovieWidth) + " x " + std::to_string(kMaxMovieHeight) + ")";
        return true;
    }
    const std::string size = MovieFrameSizeProblem(int(m_info.pic_width), int(m_info.pic_height));
    if (!size.empty()) {
        why = size;
        return true;
    }
    if (m_info.pic_x + m_info.pic_width > m_info.frame_width ||
        m_info.pic_y + m_info.pic_height > m_info.frame_height) {
        why = "its picture lies outside its frame";
        return true;
    }
    if (m_info.fps_numerator == 0 || m_info.fps_denominator == 0 ||
        uint64_t(m_info.fps_numerator) > uint64_t(m_info.fps_denominator) * 1000) {
        why = "frame rate " + std::to_string(m_info.fps_numerator) + "/" +
              std::to_string(m_info.fps_denominator);
        return true;
    }
    if (m_info.pixel_fmt != TH_PF_420 && m_info.pixel_fmt != TH_PF_422 && m_info.pixel_fmt != TH_PF_444) {
        why = "a reserved pixel format";
        return true;
    }
    // The remaining headers, up to the first frame.
    ogg_packet packet;
    for (;;) {
        if (m_bytesRead > kMaxHeaderBytes || !NextPacket(packet)) {
            why = "its Theora headers are cut short";
            return true;
        }
        const int r = th_decode_headerin(&m_info, &m_comment, &m_setup, &packet);
        if (r < 0) {
            why = "its Theora headers are damaged";
            return true;
        }
        if (r == 0) break;
        ++headers;
    }
    if (headers < 3 || !m_setup) {
        why = "its Theora headers are incomplete";
        return true;
    }
    m_decoder = th_decode_alloc(&m_info, m_setup);
    if (!m_decoder) {
        why = "libtheora refuses its headers";
        return true;
    }
    // The packet that ended the headers is the first frame's.
    m_pendingData.assign(reinterpret_cast<const char*>(packet.packet), size_t(packet.bytes));
    m_pending = packet;
    m_hasPending = true;
    m_badPackets = 0;
    return false;
}

int CTheoraStream::Next(bool wantPicture, th_ycbcr_buffer planes, std::string& why) {
    if (!m_decoder) return 0;
    for (;;) {
        ogg_packet packet;
        if (m_hasPending) {
            packet = m_pending;
            packet.packet = reinterpret_cast<unsigned char*>(m_pendingData.data());
            m_hasPending = false;
        } else if (!NextPacket(packet)) {
            if (m_sawEnd) return 0;
            why = "the file ends before its stream does (cut short after " + std::to_string(m_bytesRead) +
                  " bytes)";
            return -1;
        }
        // Header packets (high bit set) of a chained copy are passed over.
        if (packet.bytes > 0 && (packet.packet[0] & 0x80)) continue;
        ogg_int64_t granule = 0;
        const int r = th_decode_packetin(m_decoder, &packet, &granule);
        if (r < 0) {
            if (++m_badPackets > kMaxBadPackets) {
                why = "too many damaged frames";
                return -1;
            }
            continue;
        }
        if (wantPicture && th_decode_ycbcr_out(m_decoder, planes) != 0) {
            why = "a frame cannot be decoded";
            return -1;
        }
        return 1;
    }
}

bool CTheoraStream::Rewind(std::string& why) {
    // The headers stay as they were read: the picture's size and rate never
    // change under a reader. Header packets met again are passed over.
    if (!m_decoder || m_file->Seek(0, 0) != 0) {
        why = "the file cannot be read again from its start";
        return true;
    }
    ogg_sync_reset(&m_sync);
    ogg_stream_reset(&m_stream);
    m_sawEnd = false;
    m_bytesRead = 0;
    th_decode_free(m_decoder);
    m_decoder = th_decode_alloc(&m_info, m_setup);
    m_hasPending = false;
    m_badPackets = 0;
    if (!m_decoder) why = "libtheora refuses its headers";
    return m_decoder == nullptr;
}

}  // namespace velmora
