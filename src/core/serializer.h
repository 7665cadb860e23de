// The keyed binary serializer of save files and archive indexes.
//
// Values are written at the current position: a byte is 1 byte, an integer
// 4 bytes (little-endian), a string a 4-byte byte count and the bytes, a map
// or list a 4-byte count and its entries. Fields are entered with BeginField
// (writing) and SeekField (reading); a non-zero key is recorded in the key
// table of the enclosing object, so a reader finds fields by key and keeps its
// default for a key that is missing. Key 0 means the value follows in sequence.
//
// Every object other than the root starts with a 4-byte leading value: the
// number of bytes of the object that follow it. The object's identity is the
// position just after that value, which is never 0 (the root's identity) and
// never shared by two objects, even when one is empty or nested as the first
// field of another. A reader rebases the leading value like an offset to find
// the object's end, and continues there when the object is closed.
//
// Layout 0: the values in write order; then the table of objects: a 4-byte
// count and, per object, its identity, a 4-byte entry count and entries of
// (key, absolute offset). Objects without keyed fields are left out of the
// table. The last 4 bytes give the position of the table. A reader finds the
// key table of an object it enters by the object's identity.
//
// Layout 1: no table at the end; each object's key table (same form) comes
// right after its leading value, and the offsets in it are relative to the
// object's identity. The root has no leading value: its table is at 0 and its
// offsets are relative to 0.
//
// Raw mode: plain values one after another, no keys, tables or leading values.
//
// Archive indexes and save files depend on these two layouts: keep them stable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/binary_stream.h"
#include "core/memory.h"

namespace velmora {

class CSerializer;

// A record that one function both writes and reads: Sync walks its fields
// through the serializer's Sync calls, which write when the serializer
// writes and read when it reads. Writing leaves the record as it is (a
// const record is written through a cast). Returns true when the data could
// not be read; a write returns false.
class ISyncable {
public:
    virtual ~ISyncable() = default;
    virtual bool Sync(CSerializer& serializer) = 0;
};

// Writes and reads, in one Sync, values that a class does not own on its behalf.
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    // Returns true when the data could not be read.
    virtual bool Sync(CSerializer& serializer) = 0;
};

class CSerializer {
public:
    enum : int { LAYOUT_0 = 0, LAYOUT_1 = 1 };

    // A writer in the given layout; reserve presizes the buffer.
    explicit CSerializer(int layout = LAYOUT_0, size_t reserve = 0);
    // A reader over data in the given layout. Check Failed(): a layout-0
    // object table that does not fit the data fails the reader at once.
    CSerializer(const CMemory& data, int layout);

    bool IsReading() const { return m_reading; }
    int GetLayout() const { return m_layout; }
    bool IsRaw() const { return m_raw; }
    // Set before the first value is written or read (a reader starts over).
    void SetRaw(bool raw);
    // True once any read ran past the data or met a malformed table; later
    // reads then fail too.
    bool Failed() const { return m_failed; }
    size_t Tell() const { return m_stream.Tell(); }
    size_t Remaining() const { return m_stream.Remaining(); }

    void SetExtension(std::shared_ptr<ISerializerExtension> extension) { m_extension = std::move(extension); }
    const std::shared_ptr<ISerializerExtension>& GetExtension() const { return m_extension; }

    // ---- Writing
    // Starts a field; with object set, opens an object that EndObject closes.
    void BeginField(uint32_t key, bool object);
    void EndObject();
    void WriteByte(uint8_t value);
    void WriteBool(bool value) { WriteByte(value ? 1 : 0); }
    void WriteInt(int32_t value);
    void WriteU32(uint32_t value);
    void WriteString(std::string_view value);

    void WriteByteField(uint32_t key, uint8_t value);
    void WriteBoolField(uint32_t key, bool value) { WriteByteField(key, value ? 1 : 0); }
    void WriteIntField(uint32_t key, int32_t value);
    void WriteU32Field(uint32_t key, uint32_t value);
    // A float as its bit pattern.
    void WriteFloatField(uint32_t key, float value);
    void WriteStringField(uint32_t key, std::string_view value);
    void WriteObject(uint32_t key, const ISyncable& object);
    void WriteStringList(uint32_t key, const std::vector<std::string>& list);
    void WriteStringMap(uint32_t key, const std::map<std::string, std::string>& map);
    // The extension's values as an object.
    void WriteExtension(uint32_t key);

    // Closes any open objects, adds the layout-0 table and hands the bytes out.
    // The writer is empty afterwards.
    CMemory Finish();

    // ---- Reading (every Read returns true on failure and keeps the default)
    // Moves to a field. Returns true when the key is absent (or the data is
    // bad); nothing moves then. With object set, enters the object on success.
    bool SeekField(uint32_t key, bool object);
    // (EndObject above also leaves an object that is being read.)
    bool ReadByte(uint8_t& value);
    bool ReadBool(bool& value);
    bool ReadInt(int32_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadString(std::string& value);
    // A count of entries that each take at least minEntrySize bytes; fails
    // when they cannot all fit in the data that is left.
    bool ReadCount(uint32_t& count, size_t minEntrySize);

    bool ReadByteField(uint32_t key, uint8_t& value);
    bool ReadBoolField(uint32_t key, bool& value);
    bool ReadIntField(uint32_t key, int32_t& value);
    bool ReadU32Field(uint32_t key, uint32_t& value);
    bool ReadFloatField(uint32_t key, float& value);
    bool ReadStringField(uint32_t key, std::string& value);
    bool ReadObject(uint32_t key, ISyncable& object);
    bool ReadStringList(uint32_t key, std::vector<std::string>& list);
    bool ReadStringMap(uint32_t key, std::map<std::string, std::string>& map);
    bool ReadExtension(uint32_t key);

    // ---- Both ways: the same call writes or reads, as the serializer does.
    // A read that finds no such key keeps the value and returns false, so a
    // record keeps its default for a missing field; any failed read returns
    // true (check Failed() for a damaged stream). Key 0 takes the value that
    // follows in sequence.
    bool SyncByte(uint32_t key, uint8_t& value);
    bool SyncBool(uint32_t key, bool& value);
    bool SyncInt(uint32_t key, int32_t& value);
    bool SyncU32(uint32_t key, uint32_t& value);
    bool SyncFloat(uint32_t key, float& value);
    bool SyncString(uint32_t key, std::string& value);
    bool SyncStringList(uint32_t key, std::vector<std::string>& list);
    bool SyncStringMap(uint32_t key, std::map<std::string, std::string>& map);
    bool SyncObject(uint32_t key, ISyncable& object);
    // Where the caller needs to know whether a keyed field was there: true
    // when it was written, or read and found.
    bool HasField(uint32_t key);
    // Opens an object field: a writer always does, a reader only when the key
    // is there (false then). Close an opened object with EndObject.
    bool BeginObject(uint32_t key);
    // Starts a keyed value that the caller then syncs in sequence: a writer
    // always does, a reader only when the key is there (false then).
    bool BeginValue(uint32_t key);
    // A count of entries at the current position; reading fails when
    // entries of minEntrySize bytes cannot all fit in the data left.
    bool SyncCount(uint32_t& count, size_t minEntrySize);
    // The extension's values as an object.
    bool SyncExtension(uint32_t key);
    // A counted list at the current position: the count, then each entry as
    // syncEntry(entry) writes or reads it. A reader appends the entries to
    // list and stops at the first that fails (true then).
    template <class TList, class TSyncEntry>
    bool SyncList(TList& list, size_t minEntrySize, TSyncEntry syncEntry) {
        uint32_t count = static_cast<uint32_t>(list.size());
        if (SyncCount(count, minEntrySize)) return true;
        if (!m_reading) {
            for (auto& entry : list) syncEntry(entry);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            typename TList::value_type entry{};
            if (syncEntry(entry)) return true;
            list.push_back(std::move(entry));
        }
        return false;
    }

private:
    using KeyTable = std::vector<std::pair<uint32_t, uint32_t>>;

    struct SScope {
        uint32_t identity = 0;
        KeyTable keys;
        // Writing: where the leading value sits (layout 0), or the body
        // written so far (layout 1). Reading: the object's end and the base
        // of its offsets.
        size_t leadPosition = 0;
        std::vector<uint8_t> body;
        size_t end = 0;
        size_t base = 0;
    };

    void WriteRawBytes(const void* data, size_t size);
    size_t WritePosition() const;
    void PrepareReading();
    bool ReadKeyTable(CBinaryStream& stream, KeyTable& table);
    bool Fail();

    int m_layout;
    bool m_reading;
    bool m_raw = false;
    bool m_failed = false;
    CBinaryStream m_stream;
    std::vector<SScope> m_scopes;
    std::vector<std::pair<uint32_t, KeyTable>> m_finished;
    // Reading, layout 0: key tables by object identity.
    std::unordered_map<uint32_t, KeyTable> m_tables;
    std::shared_ptr<ISerializerExtension> m_extension;
};

}  // namespace velmora
