/*
 * Serializes a Lua value graph into a byte string and rebuilds it, exposed to scripts as
 * pluto.persist and pluto.unpersist. The data is a four-byte magic, a version byte, then one
 * value: a type byte and its payload. Tables are written as key/value pairs ending in nil, then
 * their metatable; Lua functions are written as lua_dump bytecode, then their upvalues. CWriter
 * and CReader number every table, function and permanent in the order they first meet it, so a
 * repeated or cyclic object becomes a reference to that number, and both must walk values in the
 * same order. A permanents table maps objects to primitive keys when persisting, and keys back to
 * objects when unpersisting; CChunkCheck vets bytecode before lua_load sees it.
 */
#include "lua/pluto.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace velmora {

namespace {

// Written ahead of the value; Unpersist rejects data whose magic or version byte differs.
constexpr char kMagic[] = "VPLU";
constexpr size_t kMagicSize = 4;
constexpr uint8_t kVersion = 1;
// Nesting of tables, functions and upvalues either way; deeper data would
// exhaust the C stack.
constexpr int kMaxDepth = 200;

// These numbers are stored in the data, so renumbering them breaks data already written unless
// kVersion changes.
enum : uint8_t {
    T_NIL = 0,
    T_FALSE = 1,
    T_TRUE = 2,
    T_NUMBER = 3,
    T_STRING = 4,
    T_TABLE = 5,
    T_FUNCTION = 6,
    T_REFERENCE = 7,
    T_PERMANENT = 8,
};

// Appends each block lua_dump produces; returning 0 lets the dump continue.
int DumpWriter(lua_State*, const void* p, size_t size, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

// ---- persist

class CWriter {
public:
    // permanents and refs are absolute stack indices.
    CWriter(lua_State* L, int permanents, int refs) : L(L), m_permanents(permanents), m_refs(refs) {}

    // Writes the value on top of the stack and leaves the stack as it was.
    bool Write(int depth);

    // Holds only the value's bytes; Persist puts the magic and version in front.
    std::string out;
    std::string error;

private:
    void Byte(uint8_t b) { out += static_cast<char>(b); }
    // Seven bits per byte, lowest first, with the high bit set when more bytes follow: 300 is
    // written as 0xAC 0x02.
    void Count(uint64_t n) {
        do {
            uint8_t b = n & 0x7F;
            n >>= 7;
            Byte(n ? (b | 0x80) : b);
        } while (n);
    }
    // Writes the raw double bits lowest byte first whatever the host order, so CReader::Primitive
    // can rebuild them the same way.
    void Number(lua_Number value) {
        uint64_t bits;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(bits >> (8 * i)));
    }
    void String(int index) {
        size_t size;
        const char* s = lua_tolstring(L, index, &size);
        Count(size);
        out.append(s, size);
    }
    // Across CWriter, true means failure; the first message is the one Persist raises.
    bool Fail(std::string message) {
        error = "pluto.persist: " + std::move(message);
        return true;
    }
    // A primitive written as is; false when the value is no primitive.
    bool Primitive(int index);
    // Gives the object on top the next number, starting at 1, in the refs table; CReader::Register
    // must number the same objects in the same order.
    void Register() {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, ++m_count);
        lua_rawset(L, m_refs);
    }
    bool WriteTable(int depth);
    bool WriteFunction(int depth);

    lua_State* L;
    int m_permanents;
    int m_refs;
    lua_Integer m_count = 0;
};

bool CWriter::Primitive(int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            Byte(T_NIL);
            return true;
        case LUA_TBOOLEAN:
            Byte(lua_toboolean(L, index) ? T_TRUE : T_FALSE);
            return true;
        case LUA_TNUMBER:
            Byte(T_NUMBER);
            Number(lua_tonumber(L, index));
            return true;
        case LUA_TSTRING:
            Byte(T_STRING);
            String(index);
            return true;
        default:
            return false;
    }
}

bool CWriter::Write(int depth) {
    if (depth > kMaxDepth) return Fail("the value is nested too deeply");
    if (!lua_checkstack(L, 8)) return Fail("out of stack space");
    // Primitives are never registered, so an equal string is written out again each time it
    // appears.
    if (Primitive(-1)) return false;
    // Met before: a reference.
    lua_pushvalue(L, -1);
    lua_rawget(L, m_refs);
    // Only registered objects map to numbers in refs, so a hit means the object was written
    // earlier.
    if (lua_isnumber(L, -1)) {
        Byte(T_REFERENCE);
        Count(static_cast<uint64_t>(lua_tointeger(L, -1)));
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    // A permanent: its key.
    lua_pushvalue(L, -1);
    // Permanents are looked up after references, so a permanent met twice is written by key once
    // and then as a reference.
    lua_rawget(L, m_permanents);
    if (!lua_isnil(L, -1)) {
        Byte(T_PERMANENT);
        // The key is written with its own type byte; a key that is a table or function is refused.
        const bool primitive = Primitive(-1);
        lua_pop(L, 1);
        if (!primitive) return Fail("a permanent's key must be a boolean, a number or a string");
        Register();
        return false;
    }
    lua_pop(L, 1);
    switch (lua_type(L, -1)) {
        case LUA_TTABLE:
            return WriteTable(depth);
        case LUA_TFUNCTION:
            // C functions cannot be dumped, so they can only travel as permanents.
            if (lua_iscfunction(L, -1))
                return Fail("a C function that is not in the permanents cannot be persisted");
            return WriteFunction(depth);
        default:
            return Fail(std::string("a ") + luaL_typename(L, -1) +
                        " value that is not in the permanents cannot be persisted");
    }
}

// Registers the table before its contents, so t.self = t is written as a table whose self entry is
// a reference to it.
bool CWriter::WriteTable(int depth) {
    Byte(T_TABLE);
    Register();
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // Writes a copy of the key so that the key lua_next uses stays untouched; Write leaves the
        // stack as it found it.
        lua_pushvalue(L, -2);
        const bool failed = Write(depth + 1);
        lua_pop(L, 1);
        // A failed key skips the value; both the key and the value are popped before failing.
        if (failed || Write(depth + 1)) {
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    // Nil ends the pairs, which works because nil can never be a table key.
    Byte(T_NIL);
    // The metatable goes through Write, so a metatable shared by many tables is written once and
    // then referenced.
    if (!lua_getmetatable(L, -1)) {
        Byte(T_NIL);
        return false;
    }
    const bool failed = Write(depth + 1);
    lua_pop(L, 1);
    return failed;
}

bool CWriter::WriteFunction(int depth) {
    Byte(T_FUNCTION);
    // Registered before its upvalues, so a recursive closure that holds itself as an upvalue
    // writes a reference.
    Register();
    std::string code;
    lua_pushvalue(L, -1);
    const int status = lua_dump(L, DumpWriter, &code);
    lua_pop(L, 1);
    if (status != 0) return Fail("a function could not be dumped");
    Count(code.size());
    out += code;
    int count = 0;
    // lua_getupvalue returns null past the last upvalue, which gives the count.
    while (lua_getupvalue(L, -1, count + 1)) {
        lua_pop(L, 1);
        ++count;
    }
    Count(static_cast<uint64_t>(count));
    // Each closure gets its own copy of its upvalue values; tables and functions inside them keep
    // their identity through references.
    for (int i = 1; i <= count; ++i) {
        lua_getupvalue(L, -1, i);
        const bool failed = Write(depth + 1);
        lua_pop(L, 1);
        if (failed) return true;
    }
    return false;
}

// Arguments: the permanents (object -> key), the value.
int Persist(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) return luaL_error(L, "pluto.persist: the permanents must be a table");
    // Pads a missing value with nil, so persist(perms) persists nil; index 3 becomes the
    // object-to-number table.
    lua_settop(L, 2);
    lua_newtable(L);  // 3: object -> reference number
    bool failed;
    {
        CWriter writer(L, 1, 3);
        std::string data(kMagic, kMagicSize);
        data += static_cast<char>(kVersion);
        lua_pushvalue(L, 2);
        failed = writer.Write(0);
        lua_pop(L, 1);
        if (failed) {
            // The message is copied to the stack while writer still exists, since its string dies
            // at the block's end.
            lua_pushlstring(L, writer.error.data(), writer.error.size());
        } else {
            data += writer.out;
            lua_pushlstring(L, data.data(), data.size());
        }
    }
    // The C++ objects are gone: raising is safe now.
    if (failed) return lua_error(L);
    return 1;
}

// ---- unpersist

struct SLoadState {
    const char* data;
    size_t size;
};

// Hands over the whole buffer on the first call and then reports the end, so lua_load reads the
// chunk exactly once.
const char* LoadReader(lua_State*, void* ud, size_t* size) {
    auto* state = static_cast<SLoadState*>(ud);
    *size = state->size;
    state->size = 0;
    return *size ? state->data : nullptr;
}

// Walks a chunk of lua_dump's form and checks that every count it declares
// fits in the bytes there are, before the undumper allocates for it: damaged
// counts must fail, not ask for gigabytes or recurse without end.
class CChunkCheck {
public:
    CChunkCheck(const char* p, size_t size) : m_p(p), m_end(p + size) {}

    bool Ok() {
        static const char header[] = {'\x1b', 'L', 'u', 'a', '\x51', 0, 1, 4, 8, 4, 8, 0};
        static_assert(sizeof(int) == 4 && sizeof(size_t) == 8 && sizeof(lua_Number) == 8);
        // The first byte of the 16-bit value 1 is nonzero only on a little-endian host, where the
        // counts below can be copied directly.
        const uint16_t probe = 1;
        uint8_t little;
        std::memcpy(&little, &probe, 1);
        // The chunk must begin with exactly this fixed header; anything else is refused before its
        // body is read.
        if (!little || Left() < sizeof header || std::memcmp(m_p, header, sizeof header) != 0) return false;
        m_p += sizeof header;
        return Function(0);
    }

private:
    size_t Left() const { return static_cast<size_t>(m_end - m_p); }
    // n is compared with the bytes left before moving, so a huge count never carries m_p past
    // m_end.
    bool Skip(uint64_t n) {
        if (n > Left()) return false;
        m_p += n;
        return true;
    }
    // A negative count is refused as well as a short read.
    bool Int(int32_t& v) {
        if (Left() < 4) return false;
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        return v >= 0;
    }
    // An eight-byte length and then that many bytes; a length of 0 is accepted.
    bool String() {
        if (Left() < 8) return false;
        uint64_t n;
        std::memcpy(&n, m_p, 8);
        m_p += 8;
        return Skip(n);
    }
    // A count of items that take at least one byte each.
    bool Items(int32_t& n) { return Int(n) && static_cast<size_t>(n) <= Left(); }
    bool Function(int depth) {
        int32_t n;
        if (depth > kMaxDepth || !String() || !Skip(8 + 4)) return false;  // source, lines, four bytes
        // The product is taken in 64 bits, and n is below 2^31, so it cannot overflow.
        if (!Int(n) || !Skip(uint64_t(n) * 4)) return false;               // code
        if (!Items(n)) return false;                                       // constants
        for (int32_t i = 0; i < n; ++i) {
            if (Left() < 1) return false;
            const uint8_t type = static_cast<uint8_t>(*m_p++);
            // The constant tags are Lua's own type numbers; any other tag fails.
            const bool ok = type == LUA_TNIL       ? true
                            : type == LUA_TBOOLEAN ? Skip(1)
                            : type == LUA_TNUMBER  ? Skip(8)
                            : type == LUA_TSTRING  ? String()
                                                   : false;
            if (!ok) return false;
        }
        if (!Items(n)) return false;  // functions inside
        for (int32_t i = 0; i < n; ++i)
            if (!Function(depth + 1)) return false;
        if (!Int(n) || !Skip(uint64_t(n) * 4)) return false;  // line numbers
        if (!Items(n)) return false;                          // locals
        for (int32_t i = 0; i < n; ++i)
            if (!String() || !Skip(8)) return false;
        if (!Items(n)) return false;  // upvalue names
        for (int32_t i = 0; i < n; ++i)
            if (!String()) return false;
        return true;
    }

    const char* m_p;
    const char* m_end;
};

class CReader {
public:
    CReader(lua_State* L, int permanents, int refs, const char* data, size_t size)
        : L(L), m_permanents(permanents), m_refs(refs), m_p(data), m_end(data + size) {}

    // Pushes one value; on failure the stack is as it was.
    bool Read(int depth);
    // Unpersist requires this after the value, so trailing bytes count as damage.
    bool AtEnd() const { return m_p == m_end; }

    std::string error;

private:
    size_t Left() const { return static_cast<size_t>(m_end - m_p); }
    bool Fail(const std::string& message) {
        error = "pluto.unpersist: " + message;
        return true;
    }
    bool Damaged() { return Fail("the data is damaged"); }
    bool Byte(uint8_t& b) {
        if (m_p == m_end) return false;
        b = static_cast<uint8_t>(*m_p++);
        return true;
    }
    // At most ten bytes are read; a continuation bit still set on the tenth byte fails, as does
    // running out of data: 0xAC 0x02 gives 300.
    bool Count(uint64_t& n) {
        n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b;
            if (!Byte(b)) return false;
            n |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // Pushes a primitive of the given type byte; false when it is none or damaged.
    bool Primitive(uint8_t type);
    // Numbers match CWriter's order, so the n-th object registered here is the n-th the writer
    // registered.
    void Register() {
        lua_pushvalue(L, -1);
        lua_rawseti(L, m_refs, static_cast<int>(++m_count));
    }
    bool ReadTable(int depth);
    bool ReadFunction(int depth);

    lua_State* L;
    int m_permanents;
    int m_refs;
    const char* m_p;
    const char* m_end;
    lua_Integer m_count = 0;
};

bool CReader::Primitive(uint8_t type) {
    switch (type) {
        case T_NIL:
            lua_pushnil(L);
            return true;
        case T_FALSE:
        case T_TRUE:
            lua_pushboolean(L, type == T_TRUE);
            return true;
        case T_NUMBER: {
            if (Left() < 8) return false;
            uint64_t bits = 0;
            // Rebuilds the bits lowest byte first, mirroring CWriter::Number.
            for (int i = 0; i < 8; ++i) bits |= uint64_t(static_cast<uint8_t>(m_p[i])) << (8 * i);
            m_p += 8;
            lua_Number value;
            std::memcpy(&value, &bits, sizeof value);
            lua_pushnumber(L, value);
            return true;
        }
        case T_STRING: {
            uint64_t size;
            // The length is checked against the remaining bytes before anything is pushed.
            if (!Count(size) || size > Left()) return false;
            lua_pushlstring(L, m_p, static_cast<size_t>(size));
            m_p += size;
            return true;
        }
        default:
            return false;
    }
}

// Returns true on failure; on success exactly one value is left on the stack.
bool CReader::Read(int depth) {
    if (depth > kMaxDepth) return Fail("the data is nested too deeply");
    if (!lua_checkstack(L, 8)) return Fail("out of stack space");
    uint8_t type;
    if (!Byte(type)) return Damaged();
    switch (type) {
        case T_TABLE:
            return ReadTable(depth);
        case T_FUNCTION:
            return ReadFunction(depth);
        case T_REFERENCE: {
            uint64_t n;
            // A reference may only name an object already registered, 1..m_count, so forward or
            // unknown numbers count as damage.
            if (!Count(n) || n < 1 || n > static_cast<uint64_t>(m_count)) return Damaged();
            lua_rawgeti(L, m_refs, static_cast<int>(n));
            return false;
        }
        case T_PERMANENT: {
            uint8_t keyType;
            // A permanent's key must be a boolean, number or string; a nil key could not index the
            // table.
            if (!Byte(keyType) || !Primitive(keyType)) return Damaged();
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                return Damaged();
            }
            // Replaces the key on the stack with the object it maps to.
            lua_rawget(L, m_permanents);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                return Fail("a permanent of the data is missing from the permanents table");
            }
            // Registered like the writer's permanent, so later references to it resolve.
            Register();
            return false;
        }
        default:
            return Primitive(type) ? false : Damaged();
    }
}

bool CReader::ReadTable(int depth) {
    // Registered before its contents, so entries that refer back to the table find it.
    lua_newtable(L);
    Register();
    for (;;) {
        if (Read(depth + 1)) {
            lua_pop(L, 1);
            return true;
        }
        // A nil key is the end marker the writer puts after the pairs.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        // A NaN key cannot be stored.
        if (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1))) {
            lua_pop(L, 2);
            return Damaged();
        }
        // If the value fails, both the key and the table are popped.
        if (Read(depth + 1)) {
            lua_pop(L, 2);
            return true;
        }
        // The raw set ignores metamethods, and the metatable is attached only after every entry is
        // stored.
        lua_rawset(L, -3);
    }
    if (Read(depth + 1)) {
        lua_pop(L, 1);
        return true;
    }
    // The slot after the pairs must hold a table or nil; anything else counts as damage.
    if (lua_istable(L, -1)) {
        lua_setmetatable(L, -2);
    } else if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
    } else {
        lua_pop(L, 2);
        return Damaged();
    }
    return false;
}

bool CReader::ReadFunction(int depth) {
    uint64_t size;
    // The bytecode's length must fit in what is left before CChunkCheck walks it.
    if (!Count(size) || size > Left()) return Damaged();
    const char* code = m_p;
    m_p += size;
    // Damaged bytecode is refused here, before lua_load can act on its counts.
    if (!CChunkCheck(code, static_cast<size_t>(size)).Ok()) return Damaged();
    SLoadState state{code, static_cast<size_t>(size)};
    // lua_load's own message is kept when it is a string.
    if (lua_load(L, LoadReader, &state, "=pluto") != 0) {
        error =
            std::string("pluto.unpersist: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "bad function");
        lua_pop(L, 1);
        return true;
    }
    // Registered before its upvalues are read, so a closure that refers to itself resolves.
    Register();
    // The data's upvalue count must be the function's, and each must be
    // reachable through the debug interface to be set.
    uint64_t count;
    lua_Debug ar;
    lua_pushvalue(L, -1);
    // The ">" form pops the copy and fills ar.nups, the function's upvalue count.
    lua_getinfo(L, ">u", &ar);
    int named = 0;
    while (named < ar.nups && lua_getupvalue(L, -1, named + 1)) {
        lua_pop(L, 1);
        ++named;
    }
    if (!Count(count) || count != static_cast<uint64_t>(ar.nups) || named != ar.nups) {
        lua_pop(L, 1);
        return Damaged();
    }
    for (int i = 1; i <= named; ++i) {
        if (Read(depth + 1)) {
            lua_pop(L, 1);
            return true;
        }
        // lua_setupvalue pops the value read into upvalue i of the function below it.
        lua_setupvalue(L, -2, i);
    }
    return false;
}

// Arguments: the permanents (key -> object), the data.
int Unpersist(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) return luaL_error(L, "pluto.unpersist: the permanents must be a table");
    if (lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "pluto.unpersist: the data must be a string");
    lua_settop(L, 2);
    // Index 3 maps reference numbers to objects, filled by CReader::Register.
    lua_newtable(L);  // 3: reference number -> object
    size_t size;
    const char* data = lua_tolstring(L, 2, &size);
    bool failed;
    {
        std::string error;
        // Needs the magic plus the version byte, so data shorter than five bytes fails before
        // memcmp reads it.
        if (size < kMagicSize + 1 || std::memcmp(data, kMagic, kMagicSize) != 0) {
            failed = true;
            error = "pluto.unpersist: the data was not made by pluto.persist";
        } else if (static_cast<uint8_t>(data[kMagicSize]) != kVersion) {
            failed = true;
            error = "pluto.unpersist: the data is of another version";
        } else {
            CReader reader(L, 1, 3, data + kMagicSize + 1, size - kMagicSize - 1);
            failed = reader.Read(0);
            // Pops the value that was read, so a failure leaves only the message to push.
            if (!failed && !reader.AtEnd()) {
                lua_pop(L, 1);
                failed = true;
                reader.error = "pluto.unpersist: the data is damaged";
            }
            error = reader.error;
        }
        if (failed) lua_pushlstring(L, error.data(), error.size());
    }
    // The C++ objects are gone: raising is safe now.
    if (failed) return lua_error(L);
    return 1;
}

// Puts an empty permanents table before the data, so data holding any permanent fails as missing
// one.
int UnpersistString(lua_State* L) {
    lua_newtable(L);
    lua_insert(L, 1);
    return Unpersist(L);
}

}  // namespace

// Only persist and unpersist are exposed; luaL_register leaves the pluto table on the stack, hence
// the pop.
void OpenPluto(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"persist", Persist},
        {"unpersist", Unpersist},
        {nullptr, nullptr},
    };
    luaL_register(L, "pluto", functions);
    lua_pop(L, 1);
}

// Returns true on failure; either way, pcall leaves one value on the stack, the rebuilt value or
// the error message.
bool UnpersistData(lua_State* L, std::string_view data) {
    lua_pushcfunction(L, UnpersistString);
    lua_pushlstring(L, data.data(), data.size());
    return lua_pcall(L, 1, 1, 0) != 0;
}

}  // namespace velmora
