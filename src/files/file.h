// The file interface every engine read goes through, and its plain
// implementation over a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {

class CFile {
public:
    CFile();
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // A new closed file of the same class; with copy set, one open on the same
    // file at the same position (through its own handle).
    virtual std::shared_ptr<CFile> Clone(bool copy) const;
    // The charset of engine paths (UTF-8 until set).
    virtual int GetCharset() const { return m_charset; }
    virtual void SetCharset(int charset) { m_charset = charset; }
    // Opens an engine path ('\' or '/' separators, engine charset) for binary
    // reading. Only regular files open. Returns true on failure.
    virtual bool Open(const std::string& path);
    // The same for a path the system gave (an archive, a command-line
    // argument): opened as it is, never converted from the engine charset.
    bool OpenNative(const std::string& nativePath);
    // Reads up to count bytes; 0 when not open.
    virtual size_t Read(void* buffer, size_t count);
    // origin 0 start, 1 current, 2 end. 0, or -1 when not open.
    virtual int Seek(int64_t offset, int origin);
    virtual int64_t Tell() const;
    // Length of the file; -1 when not open.
    virtual int64_t GetSize() const;
    virtual int Close();
    virtual const std::string& GetPath() const { return m_path; }

    bool IsOpen() const { return m_handle != nullptr; }
    // The operating system's descriptor of the open file; -1 when closed.
    int NativeDescriptor() const { return m_handle ? fileno(m_handle) : -1; }
    // Reads the rest of the file into data; true on failure.
    bool ReadAll(std::string& data);

protected:
    // Opens a file without touching m_path; true on failure.
    bool OpenNativeHandle(const std::string& nativePath);
    void CloseHandle();
    std::FILE* Handle() const { return m_handle; }
    int64_t HandleSize() const { return m_handleSize; }

    int m_charset;
    std::string m_path;

private:
    std::FILE* m_handle = nullptr;
    int64_t m_handleSize = 0;
    // The system path of the open handle (for Clone).
    std::string m_nativePath;
};

// Creates file objects for code that must not know which class it reads through.
class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual std::shared_ptr<CFile> Create() const;
};

}  // namespace velmora
