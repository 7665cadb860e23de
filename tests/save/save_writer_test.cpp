// A save replaces its file so that a failure or the death of the process at
// any step of the write leaves either the old save or the new one, whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/serializer.h"
#include "save/save_container.h"
#include "save/save_writer.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// The system's operations, with writes of at most 4 KiB at a time, that
// fail (or end the process) at the step numbered target.
class CFaultOps : public ISaveFileOps {
public:
    enum class EFault { None, Fail, Die };
    CFaultOps(EFault fault, int target) : m_fault(fault), m_target(target) {}

    int Create(const std::string& path) override { return Step() ? -1 : m_system->Create(path); }
    long Write(int fd, const void* data, size_t size) override {
        return Step() ? -1 : m_system->Write(fd, data, std::min<size_t>(size, 4096));
    }
    int Sync(int fd) override { return Step() ? -1 : m_system->Sync(fd); }
    int Close(int fd) override {
        // A close that fails still releases the descriptor.
        if (Step()) {
            m_system->Close(fd);
            errno = EIO;
            return -1;
        }
        return m_system->Close(fd);
    }
    int Rename(const std::string& from, const std::string& to) override {
        return Step() ? -1 : m_system->Rename(from, to);
    }
    int SyncFolder(const std::string& folder) override { return Step() ? -1 : m_system->SyncFolder(folder); }
    int Remove(const std::string& path) override { return m_system->Remove(path); }

    int Steps() const { return m_step; }

private:
    // True when this step fails.
    bool Step() {
        if (m_step++ != m_target) return false;
        if (m_fault == EFault::Die) _exit(0);
        if (m_fault == EFault::None) return false;
        errno = m_step == 1 ? EACCES : ENOSPC;
        return true;
    }

    std::shared_ptr<ISaveFileOps> m_system = SystemSaveFileOps();
    EFault m_fault;
    int m_target;
    int m_step = 0;
};

std::vector<uint8_t> SaveBytes(const std::string& text) {
    CSerializer writer;
    writer.WriteStringField(3, text);
    std::vector<uint8_t> file;
    CSaveContainer::Encode(CSaveContainer::KIND_SLOT, writer.Finish(), file);
    return file;
}

// The text inside the save at path; empty when it does not load.
std::string LoadedText(const std::string& path) {
    const std::string bytes = test::ReadFile(path);
    CSaveContainer::SContent content;
    if (CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), content))
        return "";
    CSerializer reader(content.data, content.layout);
    std::string text;
    reader.ReadStringField(3, text);
    return text;
}

TEST(SaveWriter, EveryStepFailedOrKilledLeavesTheOldSaveOrTheNewOne) {
    const std::string oldText = "old";
    // Text that compresses poorly, so the new file takes several writes.
    std::string bigText;
    for (uint32_t i = 0, x = 1; i < 40000; ++i) {
        x = x * 1103515245u + 12345u;
        bigText += char('a' + (x >> 16) % 26);
    }
    const std::vector<uint8_t> oldFile = SaveBytes(oldText), bigNew = SaveBytes(bigText);
    ASSERT_GT(bigNew.size(), 3 * 4096u);

    CFaultOps counting(CFaultOps::EFault::None, -1);
    {
        test::CTempDir dir;
        std::string why;
        ASSERT_FALSE(WriteSaveFile(counting, dir / "s01.dat", bigNew, why)) << why;
    }
    const int steps = counting.Steps();
    ASSERT_GE(steps, 8);  // create, 4+ writes, sync, close, rename, folder sync

    for (int step = 0; step < steps; ++step) {
        for (auto fault : {CFaultOps::EFault::Fail, CFaultOps::EFault::Die}) {
            SCOPED_TRACE(std::string(fault == CFaultOps::EFault::Fail ? "failed" : "killed") + " at step " +
                         std::to_string(step));
            test::CTempDir dir;
            const std::string path = dir.Write("s01.dat", std::string(oldFile.begin(), oldFile.end()));
            bool reported = false;
            if (fault == CFaultOps::EFault::Fail) {
                CFaultOps ops(fault, step);
                std::string why;
                reported = WriteSaveFile(ops, path, bigNew, why);
                EXPECT_TRUE(reported);
                EXPECT_FALSE(why.empty());
            } else {
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    CFaultOps ops(fault, step);
                    std::string why;
                    WriteSaveFile(ops, path, bigNew, why);
                    _exit(3);  // the fault never came
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
            const std::string loaded = LoadedText(path);
            EXPECT_TRUE(loaded == oldText || loaded == bigText) << "neither save loads";
            // Until the rename the old save is untouched; a failure before it
            // leaves no temporary file behind.
            if (fault == CFaultOps::EFault::Fail && step < steps - 1) {
                EXPECT_EQ(loaded, oldText);
                size_t files = 0;
                for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
                    (void)entry;
                    ++files;
                }
                EXPECT_EQ(files, 1u);
            }
        }
    }
}

TEST(SaveWriter, ANameLeftByAnEarlierCrashIsNotReused) {
    test::CTempDir dir;
    const std::string path = dir / "s01.dat";
    dir.Write("s01.dat.tmp-" + std::to_string(getpid()) + "-0", "half a save");
    const std::vector<uint8_t> file = SaveBytes("new");
    std::string why;
    auto ops = SystemSaveFileOps();
    ASSERT_FALSE(WriteSaveFile(*ops, path, file, why)) << why;
    EXPECT_EQ(LoadedText(path), "new");
    EXPECT_EQ(test::ReadFile(path + ".tmp-" + std::to_string(getpid()) + "-0"), "half a save");
}

}  // namespace
}  // namespace velmora
