// Decoded sound sources: PCM on demand from a file of the file layer, and the
// introduction rule every decoder shares (a file whose name ends in "_a"
// plays once and is followed by its "_b" sibling, which alone loops).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CFile;

// The sample rates a voice can play; decoders refuse files outside them.
constexpr int kMinSampleRate = 100;
constexpr int kMaxSampleRate = 200000;

// PCM is little-endian and interleaved, signed for 16 bits and unsigned
// (silence 0x80) for 8 bits.
class ISound {
public:
    virtual ~ISound() = default;
    // Reads the header from an open file and prepares decoding; the source
    // keeps the file. True on failure.
    virtual bool Open(std::shared_ptr<CFile> file) = 0;
    // Decodes from a copy of the whole encoded file in memory from now on.
    virtual void LoadToMemory() = 0;
    // Writes up to bytes PCM bytes: fewer only at the end of the data, 0
    // after it, -1 when the source is not open.
    virtual int Read(void* destination, int bytes) = 0;
    // Back to the loop start.
    virtual void Rewind() = 0;
    virtual int GetSampleRate() const = 0;
    virtual int GetBitsPerSample() const = 0;
    virtual int GetChannels() const = 0;
    // PCM length of the source's own data.
    virtual int GetDataBytes() const = 0;
    // PCM length of the "_b" continuation; 0 without one.
    virtual int GetLoopPartBytes() const = 0;
    // Why the last Open failed, for a log line that names the file.
    virtual const std::string& GetProblem() const = 0;
};

// What both decoders share: the continuation and the open state. A decoder
// supplies its own data; the continuation is a second source of its class.
class CSoundSource : public ISound {
public:
    bool Open(std::shared_ptr<CFile> file) final;
    void LoadToMemory() final;
    int Read(void* destination, int bytes) final;
    void Rewind() final;
    int GetLoopPartBytes() const final;
    const std::string& GetProblem() const final { return m_problem; }

protected:
    // Parses the file from its start; true, after Fail, when it is not ours.
    virtual bool OpenOwn(std::shared_ptr<CFile> file) = 0;
    virtual void LoadOwnToMemory() = 0;
    // Up to bytes of the source's own data; -1 when it cannot be read.
    virtual int ReadOwn(uint8_t* destination, int bytes) = 0;
    virtual void RewindOwn() = 0;
    // A new closed source of the same class, for the continuation.
    virtual std::shared_ptr<CSoundSource> MakeSibling() const = 0;

    bool Fail(std::string problem) {
        m_problem = std::move(problem);
        return true;
    }

private:
    // The "_b" sibling of an open "_a" file, when it opens and plays in the
    // same format.
    void OpenContinuation(const CFile& file);

    bool m_open = false;
    std::string m_problem;
    std::shared_ptr<CSoundSource> m_continuation;
    bool m_switched = false;
};

}  // namespace velmora
