// Shared by the file-layer tests: a game directory that is the root of the
// files the tests open, and archives written with our own writer.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "files/file_system.h"
#include "files/pack_writer.h"
#include "files/velmora_pack_file.h"
#include "support/test_support.h"

namespace velmora::test {

using Entries = std::map<std::string, std::string>;

inline void WriteArchive(const std::string& path, int version, const Entries& entries,
                         const std::string& appendTo = std::string()) {
    CPackWriter writer(version);
    for (const auto& [name, data] : entries) writer.AddData(name, data);
    ASSERT_FALSE(writer.Write(path, appendTo)) << writer.Error();
}

class CPackTest : public ::testing::Test {
protected:
    // The whole content of a path opened through the engine's file class.
    std::optional<std::string> Read(const std::string& path) {
        CVelmoraPackFile file(m_files);
        std::string data;
        if (file.Open(path) || file.ReadAll(data)) return std::nullopt;
        return data;
    }

    CTempDir m_dir;
    std::shared_ptr<CFileSystem> m_files = std::make_shared<CFileSystem>(CHARSET_UTF8, m_dir.Path());
};

}  // namespace velmora::test
