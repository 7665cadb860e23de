// Test sounds made by sox and oggenc in a temporary folder, and the PCM that
// independent tools read from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/file.h"
#include "sound/sound.h"
#include "support/test_support.h"

namespace velmora::test {

class CSoundFiles {
public:
    // sox -n [format] path synth ... : format such as {"-r", "44100", "-c", "2", "-b", "16"}.
    std::string Sox(const std::string& name, const std::vector<std::string>& format,
                    const std::vector<std::string>& effects) const {
        std::vector<std::string> args = {"-n"};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(m_dir / name);
        args.insert(args.end(), effects.begin(), effects.end());
        const auto r = RunProcess("/usr/bin/sox", args);
        EXPECT_EQ(r.exitCode, 0) << "sox " << name << ": " << r.err;
        return m_dir / name;
    }
    // Encodes a WAV file made here as name.ogg.
    std::string OggEnc(const std::string& wavName, const std::string& name) const {
        const auto r = RunProcess("/usr/bin/oggenc", {"-Q", "-o", m_dir / name, m_dir / wavName});
        EXPECT_EQ(r.exitCode, 0) << "oggenc " << name << ": " << r.err;
        return m_dir / name;
    }
    // The 16-bit little-endian samples sox reads from a file.
    std::vector<int16_t> SoxSamples(const std::string& name) const {
        const std::string raw = m_dir / (name + ".raw");
        const auto r =
            RunProcess("/usr/bin/sox", {m_dir / name, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Samples(ReadFile(raw));
    }
    std::string Write(const std::string& name, const std::string& data) const {
        return m_dir.Write(name, data);
    }
    std::string operator/(const std::string& name) const { return m_dir / name; }
    const std::string& Path() const { return m_dir.Path(); }

    static std::vector<int16_t> Samples(const std::string& bytes) {
        std::vector<int16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
        return out;
    }

private:
    CTempDir m_dir;
};

inline std::shared_ptr<CFile> OpenFile(const std::string& path) {
    auto file = std::make_shared<CFile>();
    EXPECT_FALSE(file->OpenNative(path)) << path;
    return file;
}

// Everything a source gives, read in pieces of chunk bytes.
inline std::string ReadAll(ISound& sound, int chunk = 4096, size_t limit = 64u << 20) {
    std::string out;
    std::string buffer(size_t(chunk), '\0');
    while (out.size() < limit) {
        const int got = sound.Read(buffer.data(), chunk);
        if (got <= 0) break;
        out.append(buffer.data(), size_t(got));
    }
    return out;
}

}  // namespace velmora::test
