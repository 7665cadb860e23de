// Shared by the file-layer tests: a game directory that is also the working
// directory, and archives written with our own writer.
#pragma once

#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "files/main_pack_path.h"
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
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
        m_oldDirectory = buffer;
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        SetMainPackPath(m_dir / "root.pfs");
        CPackFile::ClearCaches();
    }
    void TearDown() override {
        CPackFile::ClearCaches();
        CVelmoraPackFile::ClearPathAliases();
        SetMainPackPath("root.pfs");
        ASSERT_EQ(chdir(m_oldDirectory.c_str()), 0);
    }

    // The whole content of a path opened through the engine's file class.
    std::optional<std::string> Read(const std::string& path) {
        CVelmoraPackFile file;
        std::string data;
        if (file.Open(path) || file.ReadAll(data)) return std::nullopt;
        return data;
    }

    CTempDir m_dir;
    std::string m_oldDirectory;
};

}  // namespace velmora::test
