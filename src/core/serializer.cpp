/*
 * Writes and reads keyed records in three forms. Each field gets a numeric key mapped to an
 * offset, and objects nest as scopes on m_scopes, opened by BeginField or SeekField and closed by
 * EndObject. Layout 0 writes values straight to the stream, patches each object's length
 * afterwards, and appends one table of every keyed object's keys plus a trailing pointer to that
 * table. Layout 1 builds each scope in its own buffer and puts its key table before its body. Raw
 * mode writes bare values in sequence. Most calls return true for failure or absence.
 */
#include "core/serializer.h"

#include <cstring>

namespace velmora {

namespace {

// Each key table entry is two u32 values: the key and its offset.
constexpr size_t kKeyEntrySize = 8;

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    // Little-endian: 0x01020304 appends 04 03 02 01.
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    out.insert(out.end(), b, b + 4);
}

}  // namespace

CSerializer::CSerializer(int layout, size_t reserve)
    : m_layout(layout == LAYOUT_1 ? LAYOUT_1 : LAYOUT_0), m_reading(false) {
    m_stream.Reserve(reserve);
    // EndObject never pops this root scope; Finish closes all the others.
    m_scopes.emplace_back();
}

CSerializer::CSerializer(const CMemory& data, int layout)
    : m_layout(layout == LAYOUT_1 ? LAYOUT_1 : LAYOUT_0), m_reading(true), m_stream(data) {
    // Parses the key tables up front, so damage shows in m_failed before the first read.
    PrepareReading();
}

void CSerializer::SetRaw(bool raw) {
    m_raw = raw;
    // Switching modes while reading restarts from offset 0, because raw data has no tables to
    // parse.
    if (m_reading) PrepareReading();
}

bool CSerializer::Fail() {
    m_failed = true;
    return true;
}

// ---- Writing

size_t CSerializer::WritePosition() const {
    // Layout 1 offsets are positions within the current scope's body; layout 0 offsets are
    // absolute stream positions.
    if (m_raw || m_layout == LAYOUT_0) return m_stream.Tell();
    return m_scopes.back().body.size();
}

void CSerializer::WriteRawBytes(const void* data, size_t size) {
    if (m_raw || m_layout == LAYOUT_0) {
        m_stream.Write(data, size);
    } else {
        auto* p = static_cast<const uint8_t*>(data);
        m_scopes.back().body.insert(m_scopes.back().body.end(), p, p + size);
    }
}

void CSerializer::BeginField(uint32_t key, bool object) {
    if (m_reading || m_raw) return;
    // Key 0 gets no table entry, so that value can only be reached by reading in sequence after
    // the previous one.
    if (key != 0) m_scopes.back().keys.emplace_back(key, uint32_t(WritePosition()));
    if (!object) return;
    SScope scope;
    if (m_layout == LAYOUT_0) {
        scope.leadPosition = m_stream.Tell();
        m_stream.WriteU32(0);  // the object's length, filled in by EndObject
        // This identity, the position just after the length, names the object's key table when it
        // is read back.
        scope.identity = uint32_t(m_stream.Tell());
    }
    m_scopes.push_back(std::move(scope));
}

void CSerializer::EndObject() {
    // Raw mode has no scopes to close, and the root scope is always kept.
    if (m_raw || m_scopes.size() <= 1) return;
    SScope scope = std::move(m_scopes.back());
    m_scopes.pop_back();
    if (m_reading) {
        // Jumps to the object's end, so fields that its Sync did not read are skipped.
        m_stream.Seek(scope.end);
        return;
    }
    if (m_layout == LAYOUT_0) {
        // The length counts from the identity: an object holding one int writes 4.
        m_stream.PatchU32(scope.leadPosition, uint32_t(m_stream.Tell() - scope.identity));
        // Objects without keys get no table entry; when read, they are read in sequence.
        if (!scope.keys.empty()) m_finished.emplace_back(scope.identity, std::move(scope.keys));
        return;
    }
    // Layout 1: leading value, key table with offsets from the identity, body.
    const size_t tableSize = 4 + scope.keys.size() * kKeyEntrySize;
    std::vector<uint8_t>& parent = m_scopes.back().body;
    parent.reserve(parent.size() + 4 + tableSize + scope.body.size());
    // Example: one key at body offset 0 and a 4-byte body give tableSize 12 and length 16. The
    // entry's offset is 12, which, counted from the identity, lands on the body's first byte.
    AppendU32(parent, uint32_t(tableSize + scope.body.size()));
    AppendU32(parent, uint32_t(scope.keys.size()));
    for (const auto& [key, offset] : scope.keys) {
        AppendU32(parent, key);
        AppendU32(parent, uint32_t(tableSize + offset));
    }
    parent.insert(parent.end(), scope.body.begin(), scope.body.end());
}

void CSerializer::WriteByte(uint8_t value) {
    WriteRawBytes(&value, 1);
}

void CSerializer::WriteInt(int32_t value) {
    WriteU32(uint32_t(value));
}

void CSerializer::WriteU32(uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    WriteRawBytes(b, 4);
}

void CSerializer::WriteString(std::string_view value) {
    WriteU32(uint32_t(value.size()));
    WriteRawBytes(value.data(), value.size());
}

void CSerializer::WriteByteField(uint32_t key, uint8_t value) {
    BeginField(key, false);
    WriteByte(value);
}

void CSerializer::WriteIntField(uint32_t key, int32_t value) {
    BeginField(key, false);
    WriteInt(value);
}

void CSerializer::WriteU32Field(uint32_t key, uint32_t value) {
    BeginField(key, false);
    WriteU32(value);
}

void CSerializer::WriteFloatField(uint32_t key, float value) {
    uint32_t bits;
    // The float's bit pattern is stored as a little-endian u32.
    std::memcpy(&bits, &value, 4);
    WriteU32Field(key, bits);
}

void CSerializer::WriteStringField(uint32_t key, std::string_view value) {
    BeginField(key, false);
    WriteString(value);
}

void CSerializer::WriteObject(uint32_t key, const ISyncable& object) {
    BeginField(key, true);
    // A writing Sync only reads the record's fields.
    const_cast<ISyncable&>(object).Sync(*this);
    EndObject();
}

void CSerializer::WriteStringList(uint32_t key, const std::vector<std::string>& list) {
    BeginField(key, false);
    // A list is its count, then each string as a length and its bytes.
    WriteU32(uint32_t(list.size()));
    for (const auto& s : list) WriteString(s);
}

void CSerializer::WriteStringMap(uint32_t key, const std::map<std::string, std::string>& map) {
    BeginField(key, false);
    WriteU32(uint32_t(map.size()));
    for (const auto& [k, v] : map) {
        WriteString(k);
        WriteString(v);
    }
}

void CSerializer::WriteExtension(uint32_t key) {
    BeginField(key, true);
    // Without an extension an empty object is still written, so the key is present when read.
    if (m_extension) m_extension->Sync(*this);
    EndObject();
}

CMemory CSerializer::Finish() {
    // A reader has nothing to produce.
    if (m_reading) return CMemory();
    while (m_scopes.size() > 1) EndObject();
    if (!m_raw) {
        SScope& root = m_scopes.back();
        if (m_layout == LAYOUT_0) {
            // The root's keys are stored under identity 0. No nested object can have that
            // identity, since each starts after its own 4-byte length.
            if (!root.keys.empty()) m_finished.emplace_back(0, std::move(root.keys));
            const uint32_t tableStart = uint32_t(m_stream.Tell());
            m_stream.WriteU32(uint32_t(m_finished.size()));
            for (const auto& [identity, keys] : m_finished) {
                m_stream.WriteU32(identity);
                m_stream.WriteU32(uint32_t(keys.size()));
                for (const auto& [key, offset] : keys) {
                    m_stream.WriteU32(key);
                    m_stream.WriteU32(offset);
                }
            }
            // The last 4 bytes hold the table's start; PrepareReading looks for it there.
            m_stream.WriteU32(tableStart);
        } else {
            // Unlike an object, the root has no leading length, and its entry offsets count from
            // the start of the stream.
            const size_t tableSize = 4 + root.keys.size() * kKeyEntrySize;
            m_stream.Reserve(tableSize + root.body.size());
            m_stream.WriteU32(uint32_t(root.keys.size()));
            for (const auto& [key, offset] : root.keys) {
                m_stream.WriteU32(key);
                m_stream.WriteU32(uint32_t(tableSize + offset));
            }
            m_stream.Write(root.body.data(), root.body.size());
        }
    }
    CMemory out = m_stream.Release();
    m_scopes.clear();
    // Resets the scopes and the object tables for another record.
    m_scopes.emplace_back();
    m_finished.clear();
    return out;
}

// ---- Reading

bool CSerializer::ReadKeyTable(CBinaryStream& stream, KeyTable& table) {
    uint32_t count = 0;
    // Bounds the count by the bytes left before allocating. Each entry takes 8 bytes, so the reads
    // below cannot run short.
    if (stream.ReadU32(count) || count > stream.Remaining() / kKeyEntrySize) return Fail();
    table.resize(count);
    for (auto& [key, offset] : table) {
        stream.ReadU32(key);
        stream.ReadU32(offset);
    }
    return false;
}

void CSerializer::PrepareReading() {
    m_failed = false;
    m_scopes.clear();
    m_tables.clear();
    m_stream.Seek(0);
    SScope root;
    root.end = m_stream.Size();
    if (m_raw) {
        m_scopes.push_back(std::move(root));
        return;
    }
    if (m_layout == LAYOUT_0) {
        // The last 4 bytes locate the table of objects that follows the values.
        uint32_t tableStart = 0;
        // The pointer must leave room for itself; a tableStart above Size-4 would overlap it.
        if (m_stream.Size() < 4 || m_stream.Seek(m_stream.Size() - 4) || m_stream.ReadU32(tableStart) ||
            tableStart > m_stream.Size() - 4) {
            Fail();
            return;
        }
        m_stream.Seek(tableStart);
        uint32_t objects = 0;
        // Each object entry needs at least 8 bytes: its identity and its key count.
        if (m_stream.ReadU32(objects) || objects > m_stream.Remaining() / 8) {
            Fail();
            return;
        }
        for (uint32_t i = 0; i < objects; ++i) {
            uint32_t identity = 0;
            KeyTable table;
            if (m_stream.ReadU32(identity) || ReadKeyTable(m_stream, table)) {
                Fail();
                return;
            }
            // A repeated identity keeps its last table.
            m_tables[identity] = std::move(table);
        }
        // The tables must end before the trailing pointer.
        if (m_stream.Tell() > m_stream.Size() - 4) {
            Fail();
            return;
        }
        auto it = m_tables.find(0);
        if (it != m_tables.end()) root.keys = it->second;
        // Fields may not point into the table area.
        root.end = tableStart;
        m_stream.Seek(0);
    } else {
        // On failure the root is not pushed; the empty m_scopes then makes SeekField report every
        // field as missing.
        if (ReadKeyTable(m_stream, root.keys)) return;
    }
    m_scopes.push_back(std::move(root));
}

bool CSerializer::SeekField(uint32_t key, bool object) {
    // While reading, returns true for a missing or unreadable field. Raw data is read in sequence,
    // so any key simply means the next value.
    if (!m_reading || m_failed || m_scopes.empty()) return true;
    if (m_raw) return false;
    const SScope& scope = m_scopes.back();
    if (key != 0) {
        const std::pair<uint32_t, uint32_t>* found = nullptr;
        for (const auto& entry : scope.keys)
            if (entry.first == key) {
                found = &entry;
                break;
            }
        if (!found) return true;
        size_t target = scope.base + found->second;
        // An offset past the scope's end is damage, not absence, and fails the whole read.
        if (target > scope.end) return Fail();
        m_stream.Seek(target);
    }
    if (!object) return false;

    uint32_t length = 0;
    if (m_stream.ReadU32(length)) return Fail();
    SScope inner;
    inner.identity = uint32_t(m_stream.Tell());
    // The object ends at its identity plus its length, and that end may not pass the end of the
    // enclosing scope.
    inner.end = size_t(inner.identity) + length;
    if (inner.end > scope.end) return Fail();
    if (m_layout == LAYOUT_0) {
        auto it = m_tables.find(inner.identity);
        // Layout 0 tables were all read up front and are found by identity; an object with no
        // entry has no keys.
        if (it != m_tables.end()) inner.keys = it->second;
    } else {
        inner.base = inner.identity;
        // Layout 1 reads the table that starts at the identity, and its entry offsets count from
        // there.
        if (ReadKeyTable(m_stream, inner.keys) || m_stream.Tell() > inner.end) return Fail();
    }
    m_scopes.push_back(std::move(inner));
    return false;
}

bool CSerializer::ReadByte(uint8_t& value) {
    // Every read fails once m_failed is set, so a caller may check only at the end.
    if (m_failed || m_stream.ReadU8(value)) return Fail();
    return false;
}

bool CSerializer::ReadBool(bool& value) {
    uint8_t b = 0;
    if (ReadByte(b)) return true;
    value = b != 0;
    return false;
}

bool CSerializer::ReadInt(int32_t& value) {
    uint32_t v = 0;
    if (ReadU32(v)) return true;
    value = int32_t(v);
    return false;
}

bool CSerializer::ReadU32(uint32_t& value) {
    if (m_failed || m_stream.ReadU32(value)) return Fail();
    return false;
}

bool CSerializer::ReadString(std::string& value) {
    uint32_t length = 0;
    if (ReadU32(length)) return true;
    // Checked before allocating, so a damaged length cannot ask for more bytes than are left.
    if (length > m_stream.Remaining()) return Fail();
    std::string s(length, '\0');
    m_stream.Read(s.data(), length);
    value = std::move(s);
    return false;
}

bool CSerializer::ReadCount(uint32_t& count, size_t minEntrySize) {
    uint32_t n = 0;
    if (ReadU32(n)) return true;
    // A minEntrySize of 0 skips the bound. Otherwise, 100 entries of at least 8 bytes need 800
    // bytes left.
    if (minEntrySize && n > m_stream.Remaining() / minEntrySize) return Fail();
    count = n;
    return false;
}

bool CSerializer::ReadByteField(uint32_t key, uint8_t& value) {
    uint8_t v = 0;
    if (SeekField(key, false) || ReadByte(v)) return true;
    // The output is assigned only on success, so a missing key keeps the caller's value.
    value = v;
    return false;
}

bool CSerializer::ReadBoolField(uint32_t key, bool& value) {
    bool v = false;
    if (SeekField(key, false) || ReadBool(v)) return true;
    value = v;
    return false;
}

bool CSerializer::ReadIntField(uint32_t key, int32_t& value) {
    int32_t v = 0;
    if (SeekField(key, false) || ReadInt(v)) return true;
    value = v;
    return false;
}

bool CSerializer::ReadU32Field(uint32_t key, uint32_t& value) {
    uint32_t v = 0;
    if (SeekField(key, false) || ReadU32(v)) return true;
    value = v;
    return false;
}

bool CSerializer::ReadFloatField(uint32_t key, float& value) {
    uint32_t bits = 0;
    if (ReadU32Field(key, bits)) return true;
    std::memcpy(&value, &bits, 4);
    return false;
}

bool CSerializer::ReadStringField(uint32_t key, std::string& value) {
    std::string v;
    if (SeekField(key, false) || ReadString(v)) return true;
    value = std::move(v);
    return false;
}

bool CSerializer::ReadObject(uint32_t key, ISyncable& object) {
    if (SeekField(key, true)) return true;
    bool bad = object.Sync(*this);
    EndObject();
    // ReadObject reports a missing key as true, unlike SyncObject.
    return bad || m_failed;
}

bool CSerializer::ReadStringList(uint32_t key, std::vector<std::string>& list) {
    uint32_t count = 0;
    if (SeekField(key, false) || ReadCount(count, 4)) return true;
    std::vector<std::string> items(count);
    for (auto& s : items)
        if (ReadString(s)) return true;
    list = std::move(items);
    return false;
}

bool CSerializer::ReadStringMap(uint32_t key, std::map<std::string, std::string>& map) {
    uint32_t count = 0;
    // Each pair needs at least two 4-byte lengths.
    if (SeekField(key, false) || ReadCount(count, 8)) return true;
    std::map<std::string, std::string> items;
    for (uint32_t i = 0; i < count; ++i) {
        std::string k, v;
        if (ReadString(k) || ReadString(v)) return true;
        // A repeated key keeps its last value.
        items[std::move(k)] = std::move(v);
    }
    map = std::move(items);
    return false;
}

bool CSerializer::ReadExtension(uint32_t key) {
    if (!m_extension || SeekField(key, true)) return true;
    bool bad = m_extension->Sync(*this);
    EndObject();
    return bad || m_failed;
}

// ---- Both ways

// A read of a missing key keeps the value and is no failure; only a damaged
// stream is.
#define VELMORA_SYNC_FIELD(Name, Type)                        \
    bool CSerializer::Sync##Name(uint32_t key, Type& value) { \
        if (!m_reading) {                                     \
            Write##Name##Field(key, value);                   \
            return false;                                     \
        }                                                     \
        Read##Name##Field(key, value);                        \
        return m_failed;                                      \
    }
VELMORA_SYNC_FIELD(Byte, uint8_t)
VELMORA_SYNC_FIELD(Bool, bool)
VELMORA_SYNC_FIELD(Int, int32_t)
VELMORA_SYNC_FIELD(U32, uint32_t)
VELMORA_SYNC_FIELD(Float, float)
VELMORA_SYNC_FIELD(String, std::string)
#undef VELMORA_SYNC_FIELD

bool CSerializer::SyncStringList(uint32_t key, std::vector<std::string>& list) {
    if (!m_reading) {
        WriteStringList(key, list);
        return false;
    }
    ReadStringList(key, list);
    return m_failed;
}

bool CSerializer::SyncStringMap(uint32_t key, std::map<std::string, std::string>& map) {
    if (!m_reading) {
        WriteStringMap(key, map);
        return false;
    }
    ReadStringMap(key, map);
    return m_failed;
}

bool CSerializer::SyncObject(uint32_t key, ISyncable& object) {
    if (!m_reading) {
        WriteObject(key, object);
        return false;
    }
    // A missing object is not a failure; Sync is not called and the object keeps its state.
    if (SeekField(key, true)) return m_failed;
    const bool bad = object.Sync(*this);
    EndObject();
    return bad || m_failed;
}

bool CSerializer::HasField(uint32_t key) {
    // Raw data has no keys: every field is there, in sequence.
    if (!m_reading || m_raw) return true;
    // After a failure no field counts as present.
    if (m_failed || m_scopes.empty()) return false;
    for (const auto& entry : m_scopes.back().keys)
        if (entry.first == key) return true;
    return false;
}

// Returns whether the caller should sync the object's fields. Once it returns true, the caller
// must call EndObject to close the scope.
bool CSerializer::BeginObject(uint32_t key) {
    if (!m_reading) {
        BeginField(key, true);
        return true;
    }
    return !SeekField(key, true);
}

// Moves to the value for key without opening a scope. While reading, false means the value is
// absent or the stream is damaged.
bool CSerializer::BeginValue(uint32_t key) {
    if (!m_reading) {
        BeginField(key, false);
        return true;
    }
    return !SeekField(key, false);
}

// Writes the count as a bare value; when reading, the count is bounded as in ReadCount.
bool CSerializer::SyncCount(uint32_t& count, size_t minEntrySize) {
    if (!m_reading) {
        WriteU32(count);
        return false;
    }
    return ReadCount(count, minEntrySize);
}

bool CSerializer::SyncExtension(uint32_t key) {
    if (!m_reading) {
        WriteExtension(key);
        return false;
    }
    // With no extension or no such key the field is skipped, and this is a failure only if the
    // stream is damaged.
    if (!m_extension || SeekField(key, true)) return m_failed;
    const bool bad = m_extension->Sync(*this);
    EndObject();
    return bad || m_failed;
}

}  // namespace velmora
