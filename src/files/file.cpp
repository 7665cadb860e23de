/*
 * Reads a file on disk through a stdio handle that opens only on regular files, and records the
 * size at open and the system path so a clone can reopen it. Open converts an engine path but
 * keeps the engine spelling for GetPath, while OpenNative keeps the system path. Each bool method
 * here returns true on failure.
 */
#include "files/file.h"

#include <sys/stat.h>

#include "core/charset.h"
#include "core/native_path.h"
#include "files/native_file.h"

namespace velmora {

CFile::CFile() : m_charset(CHARSET_UTF8) {}

CFile::~CFile() {
    CloseHandle();
}

std::shared_ptr<CFile> CFile::Clone(bool copy) const {
    auto file = std::make_shared<CFile>();
    file->m_charset = m_charset;
    // Reopens through m_nativePath with a handle of its own, so the two positions move
    // independently afterwards; when the reopen fails, the clone is returned closed.
    if (copy && IsOpen() && !file->OpenNativeHandle(m_nativePath)) {
        file->m_path = m_path;
        file->Seek(Tell(), 0);
    }
    return file;
}

bool CFile::OpenNativeHandle(const std::string& nativePath) {
    // Any earlier handle is closed first, so a failed open leaves this file closed.
    CloseHandle();
    std::string why;
    std::FILE* f = OpenNativeRegular(nativePath, why);
    if (!f) return true;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return true;
    }
    m_handle = f;
    // The size is taken once here; GetSize keeps reporting it even if the file grows later.
    m_handleSize = st.st_size;
    m_nativePath = nativePath;
    return false;
}

void CFile::CloseHandle() {
    if (m_handle) std::fclose(m_handle);
    m_handle = nullptr;
    m_handleSize = 0;
    m_nativePath.clear();
}

bool CFile::Open(const std::string& path) {
    if (OpenNative(ToNativePath(path, m_charset))) return true;
    m_path = path;
    return false;
}

bool CFile::OpenNative(const std::string& nativePath) {
    m_path.clear();
    if (OpenNativeHandle(nativePath)) return true;
    m_path = nativePath;
    return false;
}

size_t CFile::Read(void* buffer, size_t count) {
    if (!m_handle || count == 0) return 0;
    return std::fread(buffer, 1, count, m_handle);
}

int CFile::Seek(int64_t offset, int origin) {
    if (!m_handle) return -1;
    // Any origin other than 1 or 2 counts from the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return fseeko(m_handle, off_t(offset), whence) == 0 ? 0 : -1;
}

int64_t CFile::Tell() const {
    if (!m_handle) return -1;
    return int64_t(ftello(m_handle));
}

int64_t CFile::GetSize() const {
    return m_handle ? m_handleSize : -1;
}

int CFile::Close() {
    if (!m_handle) return -1;
    CloseHandle();
    m_path.clear();
    return 0;
}

bool CFile::ReadAll(std::string& data) {
    int64_t size = GetSize();
    int64_t position = Tell();
    if (size < 0 || position < 0) return true;
    // A position at or past the end gives an empty string and skips the read; a short read fails
    // and leaves data as it was.
    std::string out(size_t(size > position ? size - position : 0), '\0');
    size_t got = out.empty() ? 0 : Read(out.data(), out.size());
    if (got != out.size()) return true;
    data = std::move(out);
    return false;
}

std::shared_ptr<CFile> CFileFactory::Create() const {
    return std::make_shared<CFile>();
}

}  // namespace velmora
