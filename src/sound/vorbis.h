// Ogg Vorbis through libvorbisfile, reading through the file layer (so sounds
// play from archives and patches) or from a copy of the file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/sound.h"
#include "sound/sound_loader.h"

namespace velmora {

class CVorbis : public CSoundSource {
public:
    CVorbis();
    ~CVorbis() override;
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    int GetSampleRate() const override { return m_rate; }
    // The decoder's output is always 16-bit.
    int GetBitsPerSample() const override { return 16; }
    int GetChannels() const override { return m_channels; }
    int GetDataBytes() const override { return m_dataBytes; }

    // Where the decoder's reads go: the file, or the memory copy once loaded.
    class CSource {
    public:
        std::shared_ptr<CFile> file;
        std::string memory;
        bool inMemory = false;
        int64_t position = 0;  // in memory
        int64_t Size() const;
    };

protected:
    bool OpenOwn(std::shared_ptr<CFile> file) override;
    void LoadOwnToMemory() override;
    int ReadOwn(uint8_t* destination, int bytes) override;
    void RewindOwn() override;
    std::shared_ptr<CSoundSource> MakeSibling() const override { return std::make_shared<CVorbis>(); }

private:
    class CDecoder;
    // Opens the decoder on m_source from its start; true on failure.
    bool OpenDecoder();

    CSource m_source;
    std::unique_ptr<CDecoder> m_decoder;
    // The rest of a frame split by a read of an odd size.
    uint8_t m_carry[4] = {};
    int m_carryBytes = 0;
    int m_carryOffset = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_dataBytes = 0;
};

class CVorbisLoader : public ISoundLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) const override;
    bool LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                      std::string& problem) override;
};

}  // namespace velmora
