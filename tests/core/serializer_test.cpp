// The keyed serializer: both layouts byte for byte, round trips, key lookup
// inside objects, raw mode and malformed data.
#include <gtest/gtest.h>

#include "core/serializer.h"

namespace velmora {
namespace {

// Four little-endian bytes, low byte first: U32(42) is 2A 00 00 00.
std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Wraps a string's bytes as input for a reader.
CMemory Mem(const std::string& s) {
    return CMemory(s.data(), s.size());
}

// Root: key 5 = 42, key 7 = object { key 1 = "ab" }.
void WriteSample(CSerializer& s) {
    s.WriteIntField(5, 42);
    // true opens an object field, which EndObject closes; the false form used elsewhere opens a
    // field written with bare values.
    s.BeginField(7, true);
    s.WriteStringField(1, "ab");
    s.EndObject();
}

// Hand-built expected output for WriteSample; the only literal bytes are the string's two
// characters, which follow a U32 of 2.
const std::string kLayout1Sample = U32(2) + U32(5) + U32(20) + U32(7) + U32(24) + U32(42) +  // root
                                   U32(18) + U32(1) + U32(1) + U32(12) + U32(2) + "ab";      // object
const std::string kLayout0Sample = U32(42) + U32(6) + U32(2) + "ab" +                        // values
                                   U32(2) + U32(8) + U32(1) + U32(1) + U32(8) +              // object table
                                   U32(0) + U32(2) + U32(5) + U32(0) + U32(7) + U32(4) +     // root table
                                   U32(14);                                                  // table start

TEST(Serializer, BothLayoutsAreTheDocumentedBytes) {
    const struct {
        int layout;
        const std::string& bytes;
    } cases[] = {{CSerializer::LAYOUT_0, kLayout0Sample}, {CSerializer::LAYOUT_1, kLayout1Sample}};
    // Each layout must write exactly its bytes and then read them back, entering object 7 before
    // looking up the root's key 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        CSerializer writer(c.layout);
        WriteSample(writer);
        EXPECT_EQ(writer.Finish().ToString(), c.bytes);

        // Read back from the hand-built bytes, fields out of order.
        CSerializer reader(Mem(c.bytes), c.layout);
        ASSERT_FALSE(reader.Failed());
        std::string text;
        int32_t number = 0;
        ASSERT_FALSE(reader.SeekField(7, true));
        // Reads here return false on success and true when the key is absent.
        EXPECT_FALSE(reader.ReadStringField(1, text));
        EXPECT_TRUE(reader.ReadIntField(5, number));  // not a key of this object
        reader.EndObject();
        // After EndObject, lookups are in the root again, where key 5 exists.
        EXPECT_FALSE(reader.ReadIntField(5, number));
        EXPECT_EQ(text, "ab");
        EXPECT_EQ(number, 42);
        // Failed stays clear after the lookup that found nothing.
        EXPECT_FALSE(reader.Failed());
    }
}

// These read their fields in another order than they write them, to show
// that keyed fields are found wherever they are.
struct SInner : ISyncable {
    int32_t a = 0;
    std::string b;
    // One entry point serves both directions; writing never reports failure.
    bool Sync(CSerializer& s) override {
        if (s.IsReading()) return Read(s);
        Write(s);
        return false;
    }
    void Write(CSerializer& s) const {
        s.WriteIntField(1, a);
        s.WriteStringField(2, b);
    }
    // Reads the fields in reverse write order; the result is the reader's overall failure flag.
    bool Read(CSerializer& s) {
        s.ReadStringField(2, b);
        s.ReadIntField(1, a);
        return s.Failed();
    }
};

struct SOuter : ISyncable {
    uint8_t flag = 0;
    bool on = false;
    int32_t negative = 0;
    uint32_t big = 0;
    std::vector<std::string> list;
    std::map<std::string, std::string> map;
    SInner first, second;
    std::vector<int32_t> sequence;
    bool Sync(CSerializer& s) override {
        if (s.IsReading()) return Read(s);
        Write(s);
        return false;
    }
    void Write(CSerializer& s) const {
        s.WriteObject(10, first);  // an object as the first field of an object
        s.WriteByteField(1, flag);
        s.WriteBoolField(2, on);
        s.WriteIntField(3, negative);
        s.WriteU32Field(4, big);
        s.WriteStringList(5, list);
        s.WriteStringMap(6, map);
        s.WriteObject(11, second);
        // A non-object field holding a count and then bare ints, read back through SeekField and
        // ReadCount.
        s.BeginField(7, false);
        s.WriteU32(uint32_t(sequence.size()));
        for (int32_t v : sequence) s.WriteInt(v);
    }
    bool Read(CSerializer& s) {
        s.ReadObject(11, second);
        s.ReadStringMap(6, map);
        s.ReadStringList(5, list);
        s.ReadU32Field(4, big);
        s.ReadIntField(3, negative);
        s.ReadBoolField(2, on);
        s.ReadByteField(1, flag);
        s.ReadObject(10, first);
        uint32_t count = 0;
        // The sequence is only sized once the field is found and the count is accepted at 4 bytes
        // per entry.
        if (!s.SeekField(7, false) && !s.ReadCount(count, 4)) {
            sequence.resize(count);
            for (auto& v : sequence) s.ReadInt(v);
        }
        return s.Failed();
    }
};

struct SExtension : ISerializerExtension {
    int32_t value = 0;
    // SyncInt reads or writes key 1, depending on the serializer's direction.
    bool Sync(CSerializer& s) override { return s.SyncInt(1, value); }
};

// Writes an object, an extension and a string at the root, then reads them back in the opposite
// order, in both layouts.
TEST(Serializer, RoundTripsInBothLayouts) {
    SOuter out;
    out.flag = 200;
    out.on = true;
    out.negative = -123456;
    out.big = 0xFEDCBA98;
    // The list includes an empty string and a multi-byte character.
    out.list = {"one", "", "三"};
    out.map = {{"k", "v"}, {"empty", ""}};
    out.first.a = 1;
    out.first.b = "first";
    out.second.a = 2;
    // A string with an embedded NUL, eight bytes long, must come back whole.
    out.second.b = std::string("with\0nul", 8);
    out.sequence = {5, -6, 7};
    for (int layout : {CSerializer::LAYOUT_0, CSerializer::LAYOUT_1}) {
        SCOPED_TRACE(layout);
        CSerializer writer(layout);
        auto ext = std::make_shared<SExtension>();
        ext->value = 77;
        writer.SetExtension(ext);
        writer.WriteObject(3, out);
        // The extension set on the writer is written as key 4 and read back into the reader's own
        // extension object.
        writer.WriteExtension(4);
        writer.WriteStringField(9, "after");
        CMemory data = writer.Finish();

        CSerializer reader(data, layout);
        auto readExt = std::make_shared<SExtension>();
        reader.SetExtension(readExt);
        std::string after;
        EXPECT_FALSE(reader.ReadStringField(9, after));
        EXPECT_FALSE(reader.ReadExtension(4));
        SOuter in;
        EXPECT_FALSE(reader.ReadObject(3, in));
        EXPECT_EQ(after, "after");
        EXPECT_EQ(readExt->value, 77);
        EXPECT_EQ(in.flag, 200);
        EXPECT_TRUE(in.on);
        EXPECT_EQ(in.negative, -123456);
        EXPECT_EQ(in.big, 0xFEDCBA98u);
        EXPECT_EQ(in.list, out.list);
        EXPECT_EQ(in.map, out.map);
        EXPECT_EQ(in.first.a, 1);
        EXPECT_EQ(in.first.b, "first");
        EXPECT_EQ(in.second.a, 2);
        EXPECT_EQ(in.second.b, out.second.b);
        EXPECT_EQ(in.sequence, out.sequence);

        // Missing keys keep their defaults and are not errors.
        int32_t missing = -1;
        EXPECT_TRUE(reader.ReadIntField(99, missing));
        EXPECT_EQ(missing, -1);
        SInner absent;
        absent.a = 5;
        EXPECT_TRUE(reader.ReadObject(98, absent));
        EXPECT_EQ(absent.a, 5);
        EXPECT_FALSE(reader.Failed());
    }
}

TEST(Serializer, EmptyObjectsDoNotShareKeyTables) {
    for (int layout : {CSerializer::LAYOUT_0, CSerializer::LAYOUT_1}) {
        SCOPED_TRACE(layout);
        CSerializer writer(layout);
        // An empty object followed by one with a key checks that the reader gives each object its
        // own keys.
        writer.BeginField(1, true);  // empty
        writer.EndObject();
        writer.BeginField(2, true);
        writer.WriteIntField(1, 11);
        writer.EndObject();
        CSerializer reader(writer.Finish(), layout);
        int32_t value = 0;
        ASSERT_FALSE(reader.SeekField(1, true));
        // The empty object must not find key 1 of the object written after it.
        EXPECT_TRUE(reader.ReadIntField(1, value));
        reader.EndObject();
        ASSERT_FALSE(reader.SeekField(2, true));
        EXPECT_FALSE(reader.ReadIntField(1, value));
        EXPECT_EQ(value, 11);
    }
}

TEST(Serializer, RawModeHasNoKeysOrTables) {
    CSerializer writer(CSerializer::LAYOUT_0);
    writer.SetRaw(true);
    writer.WriteIntField(5, 1);
    SInner inner;
    inner.a = 2;
    inner.b = "x";
    writer.WriteObject(6, inner);
    const std::string bytes = writer.Finish().ToString();
    // Raw output is only the values in write order: the int, then the inner object's int, the
    // string's length and its one byte, with no keys or tables.
    EXPECT_EQ(bytes, U32(1) + U32(2) + U32(1) + "x");

    // A reader set to the other layout reads the same raw bytes back in write order.
    CSerializer reader(Mem(bytes), CSerializer::LAYOUT_1);
    reader.SetRaw(true);
    int32_t a = 0, b = 0;
    std::string s;
    EXPECT_FALSE(reader.ReadIntField(5, a));
    EXPECT_FALSE(reader.ReadIntField(1, b));
    EXPECT_FALSE(reader.ReadString(s));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(s, "x");
}

TEST(Serializer, MalformedDataFailsWithoutReadingOutside) {
    const struct {
        const char* what;
        int layout;
        std::string bytes;
    } cases[] = {
        {"layout 0 shorter than its trailer", 0, "ab"},
        {"table start past the end", 0, U32(42) + U32(100)},
        {"absurd object count", 0, U32(0x7FFFFFFF) + U32(0)},
        {"absurd key count", 0, U32(1) + U32(0) + U32(0x7FFFFFFF) + U32(0)},
        {"key offset past the values", 0, U32(1) + U32(0) + U32(1) + U32(5) + U32(1000) + U32(0)},
        {"absurd root key count", 1, U32(0x10000000)},
        {"key offset past the end", 1, U32(1) + U32(5) + U32(1000)},
        {"object longer than the data", 1, U32(1) + U32(7) + U32(12) + U32(1000) + U32(0)},
        {"string longer than the data", 1, U32(1) + U32(5) + U32(12) + U32(0xFFFFFF00) + "abc"},
    };
    // Every case runs the same reads; whichever read first meets the bad data, Failed must be set
    // after all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSerializer reader(Mem(c.bytes), c.layout);
        int32_t number = 0;
        std::string text;
        uint32_t count = 0;
        reader.ReadIntField(5, number);
        reader.ReadStringField(5, text);
        if (!reader.SeekField(7, true)) reader.ReadIntField(1, number);
        reader.ReadCount(count, 4);
        EXPECT_TRUE(reader.Failed());
    }
    // A count whose entries cannot fit is refused before anything is sized by it.
    CSerializer reader(Mem(U32(0) + U32(1000) + "abcd"), CSerializer::LAYOUT_1);
    uint32_t count = 0;
    // 1000 entries of 4 bytes cannot fit in what follows, so ReadCount fails and leaves count at
    // 0.
    EXPECT_TRUE(reader.ReadCount(count, 4));
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace velmora
