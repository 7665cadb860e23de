// velmora-pack: makes, lists, extracts and checks pack archives for game
// authors. Archives are read back through the engine's own file classes, so
// what the tool accepts is what the engine reads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/native_file.h"
#include "files/pack_file.h"
#include "files/pack_writer.h"
#include "progress_bar.h"
#include "tool_usage.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

const char* const kUsage =
    "usage:\n"
    "  velmora-pack create -v VERSION -o ARCHIVE [--append-to EXECUTABLE] DIR\n"
    "  velmora-pack list ARCHIVE\n"
    "  velmora-pack extract ARCHIVE DIR\n"
    "  velmora-pack verify ARCHIVE\n"
    "\n"
    "create   packs every regular file under DIR, sorted by name, with '\\' separators,\n"
    "         in format VERSION 0-9 (3, 5, 7, 9 scramble the index; 4, 5, 8, 9 the data).\n"
    "         --append-to copies EXECUTABLE to ARCHIVE and appends the archive and a\n"
    "         4-byte trailer giving its start, making a single-file game; EXECUTABLE\n"
    "         itself is not changed. Patches are ordinary archives named ARCHIVE.000,\n"
    "         ARCHIVE.001 and so on. ARCHIVE itself is left out when it lies in DIR;\n"
    "         an earlier ARCHIVE is replaced only once the new one is complete.\n"
    "list     prints each entry as NAME<TAB>SIZE in index order, with '/' separators.\n"
    "extract  writes every entry, descrambled, under DIR; names that are absolute or\n"
    "         contain a '..' part are refused, and an entry that cannot be read whole\n"
    "         leaves no file.\n"
    "verify   reads every entry to its end.\n"
    "\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the tool's version\n"
    "\n"
    "Exit status: 0 success, 1 a damaged or unreadable archive or entry, 2 wrong usage.\n";

const CToolUsage kTool("velmora-pack", kUsage);

// Archive names use '\' as separator; listings and paths on disk use '/'.
std::string ToSlashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Prints the reason and returns null when the file cannot be read or is not a readable pack
// archive.
std::shared_ptr<CPackFile::CArchive> Mount(CPackFile& reader, const std::string& path) {
    if (const std::string why = NativeReadProblem(path); !why.empty()) {
        std::fprintf(stderr, "velmora-pack: cannot open %s (%s)\n", path.c_str(), why.c_str());
        return nullptr;
    }
    // Only this file: its patches are archives of their own.
    auto archive = reader.MountArchive(path, true);
    if (!archive)
        std::fprintf(stderr, "velmora-pack: %s is not a pack archive, or it is truncated or damaged\n",
                     path.c_str());
    return archive;
}

// Adds up all entry sizes to give the total for the extract and verify progress bars.
uint64_t TotalSize(const CPackFile::CArchive& archive) {
    uint64_t total = 0;
    for (const auto& entry : archive.GetEntries()) total += entry.second.m_size;
    return total;
}

// Reads one entry to its end, handing each chunk to sink; true on failure.
template <typename Sink>
bool ReadEntry(CPackFile& file, const std::shared_ptr<CPackFile::CArchive>& archive, const std::string& name,
               uint64_t& done, CProgressBar& bar, Sink sink) {
    // OpenEntry reports failure with true. The entry is read in pieces of at most 1 MiB, and a
    // read of zero bytes before its size is reached means it is cut short. sink returns true to
    // stop with failure. done is shared by all entries, so one bar covers the whole archive.
    if (file.OpenEntry(archive, name)) return true;
    std::vector<char> buffer(1 << 20);
    uint64_t left = uint64_t(file.GetSize());
    while (left > 0) {
        size_t n = file.Read(buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())));
        if (n == 0 || sink(buffer.data(), n)) return true;
        left -= n;
        done += n;
        bar.Update(done);
    }
    file.Close();
    return false;
}

int Create(const std::vector<std::string>& args) {
    std::string version, output, appendTo, dir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-v" || a == "-o" || a == "--append-to") {
            if (i + 1 >= args.size()) return kTool.Usage(a + " needs a value");
            (a == "-v" ? version : a == "-o" ? output : appendTo) = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return kTool.Usage("unknown option " + a);
        } else if (dir.empty()) {
            dir = a;
        } else {
            return kTool.Usage("create takes one directory");
        }
    }
    // The version must be a single digit, which becomes the writer's format number below.
    if (version.size() != 1 || version[0] < '0' || version[0] > '9')
        return kTool.Usage("-v needs a version 0 to 9");
    if (output.empty() || dir.empty()) return kTool.Usage("create needs -o ARCHIVE and DIR");
    std::error_code ec;
    // Checked with an error code, so a missing path is reported instead of thrown.
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "velmora-pack: %s is not a directory\n", dir.c_str());
        return 1;
    }

    std::vector<std::pair<std::string, std::string>> files;  // name with '\', source path
    // The increment form with an error code stops the walk at the first error, which is reported
    // after the loop.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code entry;
        // Directories and any other entries that are not regular files get no archive entry.
        if (!it->is_regular_file(entry)) continue;
        // An archive written into the folder it packs (a second run) is not part of itself.
        if (fs::equivalent(it->path(), output, entry)) continue;
        // Names are relative to DIR and use '\' separators: DIR/img/bg.png becomes "img\bg.png".
        std::string name = it->path().lexically_relative(dir).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        files.emplace_back(std::move(name), it->path().string());
    }
    if (ec) {
        std::fprintf(stderr, "velmora-pack: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // Pairs sort by name first, so the index is in name order whatever order the directory walk
    // produced.
    std::sort(files.begin(), files.end());

    CPackWriter writer(version[0] - '0');
    for (const auto& [name, source] : files) writer.AddFile(name, source);
    std::unique_ptr<CProgressBar> bar;
    // The bar is made on the first progress call, because only the writer knows the total.
    auto progress = [&](uint64_t done, uint64_t total) {
        if (!bar) bar = std::make_unique<CProgressBar>("packing", total);
        bar->Update(done);
    };
    bool failed = writer.Write(output, appendTo, progress);
    // The bar is destroyed before any error line is printed.
    bar.reset();
    if (failed) {
        std::fprintf(stderr, "velmora-pack: %s\n", writer.Error().c_str());
        return 1;
    }
    return 0;
}

int List(const std::string& path) {
    CPackFile reader;
    auto archive = Mount(reader, path);
    if (!archive) return 1;
    for (const auto& [name, info] : archive->GetEntries())
        std::printf("%s\t%u\n", ToSlashes(name).c_str(), unsigned(info.m_size));
    return 0;
}

// Refuses a name that is empty, starts with '/', or has a part that is exactly "..". Backslashes
// are turned into '/' first, so "..\x" is caught; "a/..b" passes but "a/../b" does not. The <=
// bound also checks the empty part after a trailing '/'.
bool IsSafeName(const std::string& name) {
    std::string path = ToSlashes(name);
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

int Extract(const std::string& path, const std::string& dir) {
    CPackFile reader;
    auto archive = Mount(reader, path);
    if (!archive) return 1;
    // status collects failures while every entry is still tried.
    int status = 0;
    uint64_t done = 0;
    CProgressBar bar("extracting", TotalSize(*archive));
    // One entry reader is reused for each entry in turn.
    CPackFile file;
    for (const auto& [name, info] : archive->GetEntries()) {
        // An unsafe name is skipped and marks the run as failed, but the remaining entries are
        // still written.
        if (!IsSafeName(name)) {
            std::fprintf(stderr, "velmora-pack: refusing %s: it would be written outside %s\n",
                         ToSlashes(name).c_str(), dir.c_str());
            status = 1;
            continue;
        }
        fs::path target = fs::path(dir) / ToSlashes(name);
        std::error_code ec;
        // Errors here are not checked on their own; a folder that could not be made shows up when
        // the file is opened.
        fs::create_directories(target.parent_path(), ec);
        // An entry that cannot be read whole leaves no file, and no earlier file is lost.
        CReplacingFile out;
        std::string why;
        if (out.Open(target.string(), why)) {
            std::fprintf(stderr, "velmora-pack: cannot write %s (%s)\n", target.c_str(), why.c_str());
            status = 1;
            continue;
        }
        // The sink reports failure when fwrite writes fewer bytes than it was given.
        if (ReadEntry(file, archive, name, done, bar, [&](const char* data, size_t n) {
                return std::fwrite(data, 1, n, out.Handle()) != n;
            })) {
            std::fprintf(stderr, "velmora-pack: cannot extract %s\n", ToSlashes(name).c_str());
            status = 1;
        } else if (out.Commit(why)) {
            std::fprintf(stderr, "velmora-pack: cannot write %s (%s)\n", target.c_str(), why.c_str());
            status = 1;
        }
    }
    return status;
}

int Verify(const std::string& path) {
    CPackFile reader;
    auto archive = Mount(reader, path);
    if (!archive) return 1;
    int status = 0;
    uint64_t done = 0;
    CProgressBar bar("verifying", TotalSize(*archive));
    CPackFile file;
    for (const auto& [name, info] : archive->GetEntries()) {
        // The sink discards the data, so only reading each entry to its end is checked.
        if (ReadEntry(file, archive, name, done, bar, [](const char*, size_t) { return false; })) {
            std::fprintf(stderr, "velmora-pack: %s: entry %s (%u bytes at %u) cannot be read to its end\n",
                         path.c_str(), ToSlashes(name).c_str(), unsigned(info.m_size),
                         unsigned(info.m_offset));
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // "help" is a command too, as in other tools with commands.
    if (!args.empty() && args[0] == "help") args[0] = "--help";
    if (const auto status = kTool.AnswerStandardOptions(args)) return *status;
    if (args.empty()) return kTool.Usage();
    const std::string command = args[0];
    if (command.starts_with("-")) return kTool.Usage("unknown option " + command);
    // The command is removed, so each command sees only its own arguments.
    args.erase(args.begin());
    if (command == "create") return Create(args);
    // Argument counts are checked here, and a wrong count gives the same message as an unknown
    // command.
    if (command == "list" && args.size() == 1) return List(args[0]);
    if (command == "extract" && args.size() == 2) return Extract(args[0], args[1]);
    if (command == "verify" && args.size() == 1) return Verify(args[0]);
    return kTool.Usage("wrong command or arguments: " + command);
}
