// RIFF WAVE files of integer PCM, 8 or 16 bits, mono or stereo, read from the
// file as they play.
#pragma once

#include <cstdint>
#include <memory>

#include "sound/sound.h"
#include "sound/sound_loader.h"

namespace velmora {

class CWave : public CSoundSource {
public:
    int GetSampleRate() const override { return m_rate; }
    int GetBitsPerSample() const override { return m_bits; }
    int GetChannels() const override { return m_channels; }
    int GetDataBytes() const override { return m_dataBytes; }

protected:
    bool OpenOwn(std::shared_ptr<CFile> file) override;
    // The file is read as it plays: nothing to load.
    void LoadOwnToMemory() override {}
    int ReadOwn(uint8_t* destination, int bytes) override;
    void RewindOwn() override;
    std::shared_ptr<CSoundSource> MakeSibling() const override { return std::make_shared<CWave>(); }

private:
    std::shared_ptr<CFile> m_file;
    int m_rate = 0;
    int m_bits = 0;
    int m_channels = 0;
    int m_dataBytes = 0;
    int64_t m_dataStart = 0;
    int m_position = 0;  // bytes of data read
};

class CWaveLoader : public ISoundLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) const override;
    bool LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                      std::string& problem) override;
};

}  // namespace velmora
