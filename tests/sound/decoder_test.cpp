// The WAVE and Vorbis decoders against what sox and a plain vorbisfile loop
// read from the same files, and the refusal of malformed files.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <filesystem>

#include "files/pack_fixture.h"
#include "sound/vorbis.h"
#include "sound/wave.h"
#include "sound_fixture.h"

namespace velmora {
namespace {

using test::CSoundFiles;
using test::OpenFile;
using test::ReadAll;

// 16-bit PCM as sox reads it, from our 8- or 16-bit PCM.
std::vector<int16_t> As16(const std::string& pcm, int bits) {
    // Sixteen-bit WAVE data is already signed little-endian, so it is only paired into samples;
    // eight-bit data is unsigned, with 128 as silence.
    if (bits == 16) return CSoundFiles::Samples(pcm);
    std::vector<int16_t> out;
    // Each unsigned byte is moved to be centred on zero and scaled by 256 into the 16-bit range:
    // byte 0 gives -32768, 128 gives 0 and 255 gives 32512.
    for (char c : pcm) out.push_back(int16_t((int(uint8_t(c)) - 128) * 256));
    return out;
}

// The cases cover 8 and 16 bits, mono and stereo, and rates from 8000 to 96000 Hz, each checked
// against sox's own reading of the same file.
TEST(WaveDecoder, ReadsEveryFormatSoxWritesAsSoxReadsIt) {
    CSoundFiles files;
    struct SCase {
        int rate, channels, bits;
    } cases[] = {{8000, 1, 8}, {11025, 2, 8}, {22050, 1, 16}, {44100, 2, 16}, {48000, 2, 16}, {96000, 1, 16}};
    for (const auto& c : cases) {
        const std::string name =
            std::to_string(c.rate) + "_" + std::to_string(c.channels) + "_" + std::to_string(c.bits) + ".wav";
        SCOPED_TRACE(name);
        // The file is made fresh for each case in the case's rate, channel count and sample size,
        // so the decoder meets exactly what sox writes for that format.
        files.Sox(
            name,
            {"-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", std::to_string(c.bits)},
            {"synth", "0.3", "sine", "440", "sine", "660", "gain", "-3"});
        CWave wave;
        // Open returns false on success; on failure GetProblem holds the reason, which the
        // assertion prints.
        ASSERT_FALSE(wave.Open(OpenFile(files / name))) << wave.GetProblem();
        EXPECT_EQ(wave.GetSampleRate(), c.rate);
        EXPECT_EQ(wave.GetChannels(), c.channels);
        EXPECT_EQ(wave.GetBitsPerSample(), c.bits);
        // The frame count for 0.3 seconds uses integer division: for 11025 Hz, 11025 * 3 / 10 =
        // 3307 frames, the half frame dropped.
        const int frames = c.rate * 3 / 10;
        // Data bytes are frames times channels times bytes per sample: 3307 * 2 * 8 / 8 = 6614 for
        // the 11025 Hz stereo 8-bit case.
        EXPECT_EQ(wave.GetDataBytes(), frames * c.channels * c.bits / 8);
        // A plain WAVE file has no looping continuation, so its loop part is empty.
        EXPECT_EQ(wave.GetLoopPartBytes(), 0);
        // Odd read sizes too: the source is a byte stream.
        const std::string pcm = ReadAll(wave, 1001);
        // Reading in 1001-byte pieces must still deliver every data byte, no more and no fewer.
        EXPECT_EQ(int(pcm.size()), wave.GetDataBytes());
        EXPECT_TRUE(As16(pcm, c.bits) == files.SoxSamples(name));
        // A zero-byte read returns 0 even with a null buffer, and the source stays usable.
        EXPECT_EQ(wave.Read(nullptr, 0), 0);
        // After Rewind the same bytes come again, now in the default 4096-byte pieces.
        wave.Rewind();
        EXPECT_TRUE(ReadAll(wave) == pcm);
    }
}

TEST(WaveDecoder, RefusesWhatItCannotPlayAndSaysWhy) {
    CSoundFiles files;
    files.Sox("float.wav", {"-r", "8000", "-c", "1", "-e", "floating-point", "-b", "32"},
              {"synth", "0.1", "sine", "440"});
    files.Sox("adpcm.wav", {"-r", "8000", "-c", "1", "-e", "ms-adpcm"}, {"synth", "0.1", "sine", "440"});
    files.Sox("24bit.wav", {"-r", "8000", "-c", "1", "-b", "24"}, {"synth", "0.1", "sine", "440"});
    files.Sox("quad.wav", {"-r", "8000", "-c", "4", "-b", "16"}, {"synth", "0.1", "sine", "440"});
    // sox writes the float and 24-bit files as extensible WAVE.
    struct SCase {
        const char* name;
        const char* problem;
    } cases[] = {{"float.wav", "is not integer PCM"},
                 {"adpcm.wav", "format 2 is not integer PCM"},
                 {"24bit.wav", "is not integer PCM"},
                 {"quad.wav", "is not integer PCM"}};
    for (const auto& c : cases) {
        CWave wave;
        // Here Open must return true, meaning refusal, for a format the decoder cannot play.
        EXPECT_TRUE(wave.Open(OpenFile(files / c.name))) << c.name;
        // Only a part of the message is compared, so the check holds whatever else the decoder
        // adds to the reason.
        EXPECT_NE(wave.GetProblem().find(c.problem), std::string::npos)
            << c.name << ": " << wave.GetProblem();
        // A refused source answers a read with -1, not 0, so it cannot pass for an empty sound.
        EXPECT_EQ(wave.Read(nullptr, 10), -1);
    }
}

// Every seed named bad_* is refused with a reason, every other one opens.
template <class TSound>
void CheckCorpus(const std::string& corpus, const std::map<std::string, std::string>& reasons) {
    // Counts the bad_ seeds so that a corpus with too few of them fails instead of passing.
    int bad = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(test::SourcePath("tests/fuzz/corpus/" + corpus))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TSound sound;
        const bool refused = sound.Open(OpenFile(entry.path().string()));
        // rfind from position 0 only matches at the start, so this is a prefix test for bad_.
        if (name.rfind("bad_", 0) == 0) {
            ++bad;
            EXPECT_TRUE(refused);
            EXPECT_FALSE(sound.GetProblem().empty());
            // Seeds with a listed reason must give exactly that text; the other bad seeds only
            // need some reason.
            if (auto it = reasons.find(name); it != reasons.end()) {
                EXPECT_EQ(sound.GetProblem(), it->second);
            }
        } else {
            EXPECT_FALSE(refused) << sound.GetProblem();
            // A good seed must open and also decode at least one byte.
            EXPECT_GT(ReadAll(sound).size(), 0u);
        }
    }
    // At least six bad seeds must have been found.
    EXPECT_GT(bad, 5);
}

TEST(WaveDecoder, RefusesEveryMalformedFileOfTheCorpus) {
    CheckCorpus<CWave>(
        "wave_load_fuzz",
        {{"bad_empty.wav", "not a RIFF WAVE file"},
         {"bad_not_riff.wav", "not a RIFF WAVE file"},
         {"bad_truncated.wav", "the format chunk runs past the end of the file"},
         {"bad_short_fmt.wav", "format chunk of 4 bytes"},
         {"bad_chunk_past_end.wav", "the file ends before its format chunk"},
         {"bad_no_data.wav", "no data chunk"},
         {"bad_data_past_end.wav", "the data chunk runs past the end of the file"},
         {"bad_zero_channels.wav", "0 channels (1 or 2 play)"},
         {"bad_three_channels.wav", "3 channels (1 or 2 play)"},
         {"bad_rate_zero.wav", "sample rate 0 Hz"},
         {"bad_24bit.wav", "24 bits per sample (8 or 16 play)"},
         {"bad_lying_align.wav", "block align 4 and 16000 bytes per second do not match the format"}});
}

TEST(WaveDecoder, SkipsChunksBeforeTheFormatAndExtraFormatBytesAndKeepsWholeFrames) {
    CWave list;
    ASSERT_FALSE(
        list.Open(OpenFile(test::SourcePath("tests/fuzz/corpus/wave_load_fuzz/list_before_fmt.wav"))));
    // The data chunk holds 100 bytes: fifty repetitions of the byte pair 00 01.
    EXPECT_EQ(list.GetDataBytes(), 100);
    std::string data;
    // The length 2 is needed because the literal starts with a NUL, which would otherwise end the
    // string at once.
    for (int i = 0; i < 50; ++i) data += std::string("\x00\x01", 2);
    EXPECT_EQ(ReadAll(list), data);
    CWave odd;
    ASSERT_FALSE(odd.Open(OpenFile(test::SourcePath("tests/fuzz/corpus/wave_load_fuzz/odd_data.wav"))));
    // Three bytes of 16-bit mono: one frame, so that loops stay aligned.
    EXPECT_EQ(odd.GetDataBytes(), 2);
    // Only the first two bytes come out; the third, half a sample, is dropped.
    EXPECT_EQ(ReadAll(odd), std::string("\x01\x02", 2));
}

// What a plain vorbisfile loop decodes from a file.
std::string DecodeWithVorbisfile(const std::string& path) {
    OggVorbis_File vf;
    // An unopenable file yields an empty string, which the size check in the caller catches.
    if (ov_fopen(path.c_str(), &vf) != 0) return std::string();
    std::string out;
    char buffer[4096];
    int link = 0;
    // ov_read is asked for little-endian (0), 16-bit (2), signed (1) samples; 0 ends the loop at
    // end of stream, and negative returns are skipped rather than appended.
    for (long got; (got = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &link)) != 0;)
        if (got > 0) out.append(buffer, size_t(got));
    ov_clear(&vf);
    return out;
}

TEST(VorbisDecoder, DecodesAsVorbisfileDoesFromTheFileFromMemoryAndFromAnArchive) {
    CSoundFiles files;
    files.Sox("tone.wav", {"-r", "22050", "-c", "2", "-b", "16"},
              {"synth", "1.3", "sine", "440", "sine", "554"});
    const std::string ogg = files.OggEnc("tone.wav", "tone.ogg");
    const std::string expected = DecodeWithVorbisfile(ogg);
    // 1.3 seconds of 22050 Hz stereo 16-bit is 114660 bytes, so a short or empty decode fails
    // here.
    ASSERT_GT(expected.size(), 100000u);

    CVorbis vorbis;
    ASSERT_FALSE(vorbis.Open(OpenFile(ogg))) << vorbis.GetProblem();
    EXPECT_EQ(vorbis.GetSampleRate(), 22050);
    EXPECT_EQ(vorbis.GetChannels(), 2);
    EXPECT_EQ(vorbis.GetBitsPerSample(), 16);
    EXPECT_EQ(vorbis.GetDataBytes(), int(expected.size()));
    // 22050 * 13 / 10 = 28665 frames, times 4 bytes per stereo 16-bit frame, gives 114660 bytes.
    EXPECT_EQ(vorbis.GetDataBytes(), 22050 * 13 / 10 * 4);
    EXPECT_TRUE(ReadAll(vorbis, 1000) == expected);
    EXPECT_EQ(vorbis.Read(nullptr, 0), 0);
    vorbis.Rewind();
    EXPECT_TRUE(ReadAll(vorbis) == expected);
    // Half-way through, the memory copy starts again from the beginning.
    vorbis.Rewind();
    std::string part(4000, '\0');
    ASSERT_EQ(vorbis.Read(part.data(), 4000), 4000);
    // LoadToMemory after a 4000-byte read: the next read starts again at the first byte.
    vorbis.LoadToMemory();
    EXPECT_TRUE(ReadAll(vorbis) == expected);
    // Rewind also works on the memory copy and gives the whole sound again.
    vorbis.Rewind();
    EXPECT_TRUE(ReadAll(vorbis) == expected);
}

// Uses the archive fixture so an archive can be written and opened through the file system.
class VorbisInArchive : public test::CPackTest {};

TEST_F(VorbisInArchive, PlaysFromAScrambledArchiveEntry) {
    CSoundFiles files;
    files.Sox("tone.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"synth", "0.5", "sine", "440"});
    const std::string ogg = files.OggEnc("tone.wav", "tone.ogg");
    // Neighbouring entries: a decoder that strays outside its entry reads them.
    test::WriteArchive(files / "root.pfs", 9,
                       {{"a.bin", std::string(5000, 'x')},
                        {"sound\\tone.ogg", test::ReadFile(ogg)},
                        {"z.bin", std::string(5000, 'y')}});
    // The file system is rooted at the temporary folder, where root.pfs was written.
    auto file = std::make_shared<CVelmoraPackFile>(std::make_shared<CFileSystem>(CHARSET_UTF8, files.Path()));
    // Open returns false on success; the entry name uses a backslash as written into the archive.
    ASSERT_FALSE(file->Open("sound\\tone.ogg"));
    CVorbis vorbis;
    // The decoder gets the archive entry as its source, not a plain file.
    ASSERT_FALSE(vorbis.Open(file)) << vorbis.GetProblem();
    // The output must match vorbisfile decoding the standalone Ogg file byte for byte.
    EXPECT_TRUE(ReadAll(vorbis) == DecodeWithVorbisfile(ogg));
}

TEST(VorbisDecoder, RefusesEveryMalformedFileOfTheCorpus) {
    // Only three seeds have a fixed reason; every other bad_ seed just needs to be refused with
    // some reason.
    CheckCorpus<CVorbis>("vorbis_load_fuzz",
                         {{"bad_empty.ogg", "not an Ogg Vorbis stream"},
                          {"bad_garbage.ogg", "not an Ogg Vorbis stream"},
                          {"bad_mixed_chain.ogg", "the chained streams differ in channels or rate"}});
}

}  // namespace
}  // namespace velmora
