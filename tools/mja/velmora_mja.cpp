// velmora-mja: makes frame-sequence movies (.mja) from a folder of PNG or JPEG
// frames, with an optional folder of mask frames for the alpha, and lists the
// frames of one. Files are read back through the engine's own reader, so what
// the tool accepts is what the engine plays.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// After the standard headers: it needs size_t and FILE.
#include <jpeglib.h>

#include "files/file.h"
#include "files/native_file.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "progress_bar.h"
#include "tool_usage.h"
#include "video/frame_copy.h"
#include "video/mja_file.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

const char* const kUsage =
    "usage:\n"
    "  velmora-mja create [-r RATE] [-q QUALITY] [--alpha MASKDIR] -o MOVIE DIR\n"
    "  velmora-mja list MOVIE\n"
    "\n"
    "create  makes MOVIE from the PNG and JPEG files of DIR (.png, .jpg, .jpeg), in\n"
    "        name order, one frame each, at RATE frames per second (1-1000, default\n"
    "        30). Colour JPEG files are stored as they are; other frames are encoded\n"
    "        as JPEG at QUALITY (1-100, default 90). With --alpha, MASKDIR holds one\n"
    "        mask frame per frame, in name order and of the same size, whose grey\n"
    "        values (for a colour picture, its luma) become the frame's alpha.\n"
    "        Every frame must have the first frame's size. MOVIE is replaced only\n"
    "        once the new one is complete.\n"
    "list    prints the frame rate, whether frames have masks and the frame count,\n"
    "        then each frame as INDEX<TAB>OFFSET<TAB>IMAGE BYTES<TAB>MASK BYTES<TAB>\n"
    "        WIDTHxHEIGHT, with \"damaged\" for a frame the engine cannot decode.\n"
    "\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the tool's version\n"
    "\n"
    "Exit status: 0 success, 1 an unreadable, damaged or mismatched input, 2 wrong usage.\n";

const CToolUsage kTool("velmora-mja", kUsage);

// Prints one error line under the tool's name and returns 1, the exit status for bad input, so
// callers can return its result directly.
int Fail(const std::string& message) {
    std::fprintf(stderr, "velmora-mja: %s\n", message.c_str());
    return 1;
}

// Lower-cases letters for the extension test. Each char passes through unsigned char because
// tolower is undefined for other negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The picture files of a folder in name order.
bool ListFrames(const std::string& dir, std::vector<fs::path>& out, uint64_t& bytes) {
    // Returns true on failure, that is, when dir is not a directory or a listing step left an
    // error. Extensions match without regard to case, so "A.PNG" counts. bytes grows by each
    // chosen file's size and is never reset, so one total can cover both frames and masks.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return true;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string ext = Lower(entry.path().extension().string());
        if (!entry.is_regular_file(ec) || (ext != ".png" && ext != ".jpg" && ext != ".jpeg")) continue;
        out.push_back(entry.path());
        bytes += entry.file_size(ec);
    }
    std::sort(out.begin(), out.end());
    return ec.operator bool();
}

// Holds libjpeg's error manager followed by a jump buffer. base comes first so the err pointer
// libjpeg hands back can be cast to the whole struct.
struct SJpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg expects error_exit never to return, so it jumps back to the setjmp in EncodeJpeg, which
// cleans up and reports failure.
void OnJpegError(j_common_ptr info) {
    longjmp(reinterpret_cast<SJpegError*>(info->err)->jump, 1);
}

// Encodes four-byte pixels (blue, green, red, x) or, with grey, one byte a
// pixel as a baseline JPEG image. True on failure.
bool EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, bool grey, int quality,
                std::string& out) {
    jpeg_compress_struct info;
    SJpegError errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns 0 when it is first set and non-zero after an error jump. That branch releases
    // the compressor and any buffer jpeg_mem_dest allocated; buffer starts null, so the free does
    // nothing before an allocation.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return true;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : 4;
    // JCS_EXT_BGRX, a libjpeg-turbo colour space, reads four bytes per pixel in the order blue,
    // green, red, unused, which is how EncodeFrame lays out its rows.
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables for that quality to baseline-compatible values.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Bytes per row: a colour row 640 pixels wide is 2560 bytes, a grey one 640.
    const size_t pitch = size_t(width) * (grey ? 1 : 4);
    // Writes one scanline at a time; next_scanline counts the rows libjpeg has already taken.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + info.next_scanline * pitch);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The result is copied out before the library's buffer is freed.
    out.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return false;
}

// A frame or a mask as the movie stores it, with the picture's size.
struct SEncoded {
    std::string bytes;
    int width = 0, height = 0;
};

// Loads a PNG or JPEG file and returns it as stored: a colour JPEG file as it
// is, anything else encoded at quality (greyscale for a mask). "" or why not.
std::string EncodeFrame(const fs::path& path, bool mask, int quality, SEncoded& out) {
    CFile file;
    if (file.OpenNative(path.string())) return "cannot be read";
    std::string data;
    if (file.ReadAll(data)) return "cannot be read";
    CSurface picture;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // The type is told from the JPEG start marker FF D8, not from the extension, so a JPEG named
    // .png is still read as a JPEG.
    const bool jpeg = data.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    // The PNG loader reads from the file itself, so the file is first rewound to its start; the
    // comma discards Seek's result. Both decoders report failure with true.
    if (jpeg ? CJpg().Decode(picture, bytes, data.size(), nullptr, 0)
             : (file.Seek(0, 0), CPng().Load(picture, file)))
        return "is no PNG or JPEG picture that can be read";
    out.width = picture.Width();
    out.height = picture.Height();
    // The size check returns an empty string when the engine accepts the size, and otherwise the
    // reason, which becomes the error text.
    if (const std::string size = MovieFrameSizeProblem(out.width, out.height); !size.empty()) return size;
    const bool greyPicture = picture.PixelBits() == ISurface::PIXEL_BITS_8;
    // The file is kept byte for byte only when its greyness fits its role: a grey JPEG as a mask,
    // or a colour JPEG as a frame. A grey frame or a colour mask is re-encoded.
    if (jpeg && greyPicture == mask) {
        out.bytes = std::move(data);
        return std::string();
    }
    std::vector<uint8_t> pixels;
    picture.Lock();
    // Pixels are read between Lock and Unlock. A grey frame becomes BGRX with the grey value in
    // all three colour bytes, while a grey mask stays one byte per pixel.
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* row = picture.Line(y);
        for (int x = 0; x < out.width; ++x) {
            if (greyPicture) {
                const uint8_t v = row[x];
                if (mask)
                    pixels.push_back(v);
                else
                    pixels.insert(pixels.end(), {v, v, v, 255});
            } else if (mask) {
                const uint8_t* p = row + x * 4;
                // Computes luma from BGRX with weights 299, 587 and 114 per thousand, plus 500 to
                // round. Pure red (255, 0, 0) gives (76245 + 500) / 1000 = 76.
                pixels.push_back(uint8_t((p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000));
            } else {
                pixels.insert(pixels.end(), row + x * 4, row + x * 4 + 4);
            }
        }
    }
    picture.Unlock();
    if (EncodeJpeg(pixels, out.width, out.height, mask, quality, out.bytes)) return "cannot be encoded";
    return std::string();
}

// Writes little-endian, so 0x00000102 becomes the bytes 02 01 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Returns -1 on any failure, which no accepted range contains since each starts at 1. Trailing
// text fails, and an empty text yields 0 and so fails the lower bound.
int ParseNumber(const char* text, int low, int high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end && *end == 0 && v >= low && v <= high ? int(v) : -1;
}

int Create(int argc, char** argv) {
    int rate = 30, quality = 90;
    std::string output, alphaDir, dir;
    // Starts at 2 because argv[1] is the "create" command.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options that take a value are checked for one first, so the branches below can read
        // argv[++i] without a bound check.
        if ((arg == "-r" || arg == "-q" || arg == "-o" || arg == "--alpha") && i + 1 >= argc)
            return kTool.Usage(arg + " needs a value");
        if (arg == "-r") {
            if ((rate = ParseNumber(argv[++i], 1, int(CMjaIndex::kMaxFrameRate))) < 0)
                return kTool.Usage("-r takes a frame rate from 1 to 1000");
        } else if (arg == "-q") {
            if ((quality = ParseNumber(argv[++i], 1, 100)) < 0)
                return kTool.Usage("-q takes a quality from 1 to 100");
        } else if (arg == "-o") {
            output = argv[++i];
        } else if (arg == "--alpha") {
            alphaDir = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return kTool.Usage("unknown option " + arg);
        } else if (dir.empty()) {
            dir = arg;
        } else {
            return kTool.Usage("create takes one folder of frames");
        }
    }
    if (output.empty() || dir.empty()) return kTool.Usage("create needs -o MOVIE and a folder of frames");
    std::vector<fs::path> frames, masks;
    uint64_t total = 0;
    // total adds up the sizes of the frame files here and of the mask files below, the same
    // measure the progress updates use.
    if (ListFrames(dir, frames, total)) return Fail(dir + " is no folder that can be read");
    if (frames.empty()) return Fail(dir + " holds no .png, .jpg or .jpeg frames");
    if (!alphaDir.empty()) {
        if (ListFrames(alphaDir, masks, total)) return Fail(alphaDir + " is no folder that can be read");
        // Masks pair with frames by their position in the two sorted lists, so the counts must be
        // equal.
        if (masks.size() != frames.size())
            return Fail(alphaDir + " holds " + std::to_string(masks.size()) + " mask frames for " +
                        std::to_string(frames.size()) + " frames");
    }
    // The header is "MJA", one flag byte saying whether masks follow, and then the frame rate as a
    // little-endian 32-bit number. After it, each frame and then its mask is stored as a 32-bit
    // length followed by its bytes.
    std::string movie = "MJA";
    movie.push_back(char(masks.empty() ? 0 : CMjaIndex::kFlagMask));
    PutU32(movie, uint32_t(rate));
    CProgressBar bar("encoding", total);
    uint64_t done = 0;
    int width = 0, height = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        for (int part = 0; part < (masks.empty() ? 1 : 2); ++part) {
            const fs::path& path = part == 0 ? frames[i] : masks[i];
            SEncoded encoded;
            if (const std::string why = EncodeFrame(path, part == 1, quality, encoded); !why.empty())
                return Fail(path.string() + " " + why);
            // The first frame sets the size that every later frame and every mask, including the
            // first frame's own mask, must match.
            if (i == 0 && part == 0) {
                width = encoded.width;
                height = encoded.height;
            } else if (encoded.width != width || encoded.height != height) {
                return Fail(path.string() + " is " + std::to_string(encoded.width) + " x " +
                            std::to_string(encoded.height) + ", the first frame " + std::to_string(width) +
                            " x " + std::to_string(height));
            }
            PutU32(movie, uint32_t(encoded.bytes.size()));
            movie += encoded.bytes;
            std::error_code ec;
            done += fs::file_size(path, ec);
            bar.Update(done);
        }
    }
    // The movie is written under a .tmp name next to the output and then renamed over it, so an
    // earlier movie is replaced only by a complete one.
    const std::string temporary = output + ".tmp";
    std::string why;
    if (WriteNativeFile(temporary, movie, why)) return Fail("cannot write " + temporary + " (" + why + ")");
    std::error_code ec;
    fs::rename(temporary, output, ec);
    // If the rename fails, the temporary file is removed so no partial file is left behind.
    if (ec) {
        fs::remove(temporary, ec);
        return Fail("cannot write " + output);
    }
    return 0;
}

int List(const std::string& path) {
    // The readability check comes first so the message can say why the file cannot be opened.
    if (const std::string why = NativeReadProblem(path); !why.empty())
        return Fail("cannot open " + path + " (" + why + ")");
    CFile file;
    if (file.OpenNative(path)) return Fail("cannot open " + path);
    CMjaIndex index;
    std::string why;
    // Read returns true on failure and puts the reason in why.
    if (index.Read(file, why)) return Fail(path + " is no .mja movie that can be played (" + why + ")");
    std::printf("rate %u\nmasks %s\nframes %zu\n", index.FrameRate(), index.HasMask() ? "yes" : "no",
                index.Frames().size());
    std::vector<uint8_t> image, mask;
    CJpg jpg;
    CSurface picture;
    int damaged = 0;
    for (size_t i = 0; i < index.Frames().size(); ++i) {
        const CMjaIndex::SFrame& f = index.Frames()[i];
        std::string size = "damaged";
        // A frame counts as damaged when its bytes cannot be read or do not decode. The mask goes
        // to the decoder only when the movie has masks.
        if (!index.ReadFrame(file, i, image, mask) &&
            !jpg.Decode(picture, image.data(), f.imageSize, index.HasMask() ? mask.data() : nullptr,
                        f.maskSize))
            size = std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
        else
            ++damaged;
        std::printf("%zu\t%lld\t%u\t%u\t%s\n", i, static_cast<long long>(f.imageOffset), f.imageSize,
                    f.maskSize, size.c_str());
    }
    // Every frame is listed before the status is decided: 1 when any frame was damaged.
    return damaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // "help" is a command too, as in other tools with commands.
    if (!args.empty() && args[0] == "help") args[0] = "--help";
    if (const auto status = kTool.AnswerStandardOptions(args)) return *status;
    if (args.empty()) return kTool.Usage();
    const std::string& command = args[0];
    if (command.starts_with("-")) return kTool.Usage("unknown option " + command);
    // Create receives the whole argv and skips both the program name and the command.
    if (command == "create") return Create(argc, argv);
    // list takes exactly one movie.
    if (command == "list") return args.size() == 2 ? List(args[1]) : kTool.Usage("list takes one movie");
    return kTool.Usage("unknown command " + command);
}
