// The save-file container: header, compression and the versions it accepts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "core/serializer.h"
#include "save/save_container.h"

namespace velmora {
namespace {

// Little-endian bytes of v, the form in which the header holds its version and length fields.
std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

bool Decode(const std::string& file, CSaveContainer::SContent& content) {
    return CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), content);
}

TEST(SaveContainer, Version1002RoundTripsThroughZlib) {
    CSerializer writer;
    writer.WriteStringField(3, "position");
    writer.WriteIntField(5, 2);
    const CMemory data = writer.Finish();
    // A small serialized record, an empty payload and 100000 identical bytes check the length
    // field and the compression at zero and at a large size.
    for (const CMemory& payload : {data, CMemory(), CMemory(std::string(100000, 'z').data(), 100000)}) {
        std::vector<uint8_t> file;
        ASSERT_FALSE(CSaveContainer::Encode(CSaveContainer::KIND_SLOT, payload, file));
        ASSERT_GE(file.size(), 12u);
        // A version-1002 file begins with 12 bytes: the magic, the version and the uncompressed
        // payload length. The zlib stream follows them.
        EXPECT_EQ(std::string(file.begin(), file.begin() + 12),
                  "BOWS" + U32(1002) + U32(uint32_t(payload.Size())));
        // Level 9, window 15: the zlib header says so.
        EXPECT_EQ(file[12], 0x78);
        EXPECT_EQ(file[13], 0xDA);
        CSaveContainer::SContent content;
        ASSERT_FALSE(CSaveContainer::Decode(file.data(), file.size(), content));
        EXPECT_EQ(content.kind, 'S');
        EXPECT_EQ(content.version, 1002u);
        // Decode reports the layout along with the data, and the reader below is built with that
        // layout.
        EXPECT_EQ(content.layout, 0);
        EXPECT_EQ(content.data.View(), payload.View());
    }
    CSaveContainer::SContent content;
    std::vector<uint8_t> file;
    ASSERT_FALSE(CSaveContainer::Encode(CSaveContainer::KIND_SLOT, data, file));
    ASSERT_FALSE(CSaveContainer::Decode(file.data(), file.size(), content));
    CSerializer reader(content.data, content.layout);
    std::string position;
    EXPECT_FALSE(reader.ReadStringField(3, position));
    EXPECT_EQ(position, "position");
}

TEST(SaveContainer, OlderVersionsAreStoredPlain) {
    CSerializer layout1(CSerializer::LAYOUT_1);
    layout1.WriteIntField(8, 1234);
    const std::string data1 = layout1.Finish().ToString();
    CSaveContainer::SContent content;
    // Version 1000 has no length field and no compression: the bytes after the 8-byte header are
    // the payload itself, read with layout 1.
    ASSERT_FALSE(Decode("BOWG" + U32(1000) + data1, content));
    EXPECT_EQ(content.kind, 'G');
    EXPECT_EQ(content.layout, 1);
    EXPECT_EQ(content.data.ToString(), data1);
    int32_t value = 0;
    CSerializer reader(content.data, content.layout);
    EXPECT_FALSE(reader.ReadIntField(8, value));
    EXPECT_EQ(value, 1234);

    // A kind byte such as X is accepted as it stands. Version 1001 is also stored plain but
    // reports layout 0.
    ASSERT_FALSE(Decode("BOWX" + U32(1001) + "plain", content));
    EXPECT_EQ(content.kind, 'X');
    EXPECT_EQ(content.layout, 0);
    EXPECT_EQ(content.data.ToString(), "plain");
}

TEST(SaveContainer, IgnoredFiles) {
    std::vector<uint8_t> good;
    ASSERT_FALSE(CSaveContainer::Encode('S', CMemory("0123456789", 10), good));
    const std::string g(good.begin(), good.end());
    std::string wrongLength = g;
    // The length field sits at offset 8. Recording 9 or 11 for a 10-byte payload must make Decode
    // reject the file, whether the field is too short or too long.
    std::memcpy(wrongLength.data() + 8, U32(9).data(), 4);
    std::string longer = g;
    std::memcpy(longer.data() + 8, U32(11).data(), 4);
    std::string corrupt = g;
    // Byte 14 is the first byte after the two-byte zlib header, inside the compressed data.
    corrupt[14] ^= 0x55;
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"unknown version", "BOWS" + U32(2000) + "data"},
        {"version 999", "BOWS" + U32(999) + "data"},
        {"version 1100", "BOWS" + U32(1100) + "data"},
        {"shorter than 8 bytes", "BOWS" + U32(1002).substr(0, 3)},
        {"not BOW", "BOXS" + U32(1001) + "data"},
        {"1002 without a length", "BOWS" + U32(1002) + "ab"},
        {"data longer than recorded", wrongLength},
        {"data shorter than recorded", longer},
        {"absurd length", "BOWS" + U32(1002) + U32(0xFFFFFFFF) + g.substr(12)},
        {"corrupt stream", corrupt},
        {"truncated stream", g.substr(0, g.size() - 3)},
    };
    // Each case must be rejected, and Decode reports a rejection by returning true.
    for (const auto& c : cases) {
        CSaveContainer::SContent content;
        EXPECT_TRUE(Decode(c.file, content)) << c.what;
    }
}

}  // namespace
}  // namespace velmora
