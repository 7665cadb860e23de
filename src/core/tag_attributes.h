// A tag's attributes: name -> raw text, kept as one sorted array of views.
//
// Scripts hold millions of tags with a handful of attributes each. A parsed
// script keeps its tags' arrays and texts in one CTagArena (chunks, no
// per-tag allocations) and its tags only view them; every other tag (a copy,
// one the engine builds, one a save restores) owns one block holding its
// array and its texts. Copying always makes an owning tag, so a copy may
// outlive the script it came from. Names compare bytewise, as a std::map of
// strings would order them, and the map-style calls keep their std::map
// meaning.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// An attribute's text as a view; it converts to std::string where a caller
// keeps a copy. Valid as long as the tag it came from. A tag stores every
// name and text with a NUL after it, so c_str() holds for what a tag gives.
class CAttributeText : public std::string_view {
public:
    constexpr CAttributeText() : std::string_view("", 0) {}
    // text: followed by a NUL.
    constexpr CAttributeText(std::string_view text) : std::string_view(text) {}
    constexpr CAttributeText(const char* text) : std::string_view(text) {}

    const char* c_str() const { return data(); }

    operator std::string() const { return std::string(data(), size()); }
    std::string str() const { return std::string(data(), size()); }

    friend std::string operator+(const std::string& a, CAttributeText b) { return std::string(a).append(b); }
    friend std::string operator+(std::string&& a, CAttributeText b) { return std::move(a.append(b)); }
    friend std::string operator+(const char* a, CAttributeText b) { return std::string(a).append(b); }
    friend std::string operator+(char a, CAttributeText b) { return std::string(1, a).append(b); }
    friend std::string operator+(CAttributeText a, const std::string& b) { return a.str().append(b); }
    friend std::string operator+(CAttributeText a, const char* b) { return a.str().append(b); }
    friend std::string operator+(CAttributeText a, char b) { return a.str() += b; }
    friend std::string operator+(CAttributeText a, CAttributeText b) { return a.str().append(b); }
};

struct STagAttribute {
    CAttributeText first;   // name
    CAttributeText second;  // raw text

    bool operator==(const STagAttribute& other) const {
        return std::string_view(first) == std::string_view(other.first) &&
               std::string_view(second) == std::string_view(other.second);
    }
};

// A chunked bump allocator that one parsed script owns: its tags' attribute
// arrays and texts live here and are freed together with the script.
class CTagArena {
public:
    // Chunks of 2 MiB or more come straight from the system as huge pages
    // where it has them: a fresh page costs more than parsing what fills it.
    static constexpr size_t kLargeChunk = 2 << 20;

    // chunkSize: the size of each chunk (a larger request gets its own).
    explicit CTagArena(size_t chunkSize = 64 << 10) : m_chunkSize(std::max<size_t>(chunkSize, 4096)) {}
    CTagArena(const CTagArena&) = delete;
    CTagArena& operator=(const CTagArena&) = delete;
    ~CTagArena();

    void* Allocate(size_t size, size_t align) {
        auto p = reinterpret_cast<uintptr_t>(m_pos);
        const uintptr_t aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
        if (m_pos && aligned + size <= reinterpret_cast<uintptr_t>(m_end)) {
            m_pos = reinterpret_cast<char*>(aligned + size);
            return reinterpret_cast<void*>(aligned);
        }
        return AllocateSlow(size, align);
    }
    // A NUL-terminated copy of text.
    std::string_view Copy(std::string_view text) {
        if (text.empty()) return std::string_view("", 0);
        auto* out = static_cast<char*>(Allocate(text.size() + 1, 1));
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        return std::string_view(out, text.size());
    }
    // Bytes of the chunks taken so far; of them, those taken straight from
    // the system rather than from the heap.
    size_t Bytes() const { return m_bytes; }
    size_t MappedBytes() const { return m_mappedBytes; }

private:
    struct SChunk {
        char* data;
        size_t size;
        bool mapped;
    };

    void* AllocateSlow(size_t size, size_t align);
    SChunk NewChunk(size_t size);

    std::vector<SChunk> m_chunks;
    char* m_pos = nullptr;
    char* m_end = nullptr;
    size_t m_chunkSize;
    size_t m_bytes = 0;
    size_t m_mappedBytes = 0;
};

// The arena chunk for a script of sourceSize bytes, whose tags take about
// twice that: a quarter of the source (few chunks, little left unused in the
// last), and huge-page chunks for a script of a megabyte or more.
inline size_t ArenaChunkSize(size_t sourceSize) {
    return sourceSize >= (1 << 20) ? CTagArena::kLargeChunk
                                   : std::clamp<size_t>(sourceSize / 4, 16 << 10, 1 << 20);
}

class CTagAttributes {
public:
    using value_type = STagAttribute;
    using iterator = const STagAttribute*;
    using const_iterator = const STagAttribute*;
    using CItem = std::pair<std::string_view, std::string_view>;

    CTagAttributes() = default;
    // Later duplicates are ignored, as a std::map built from the list would.
    CTagAttributes(std::initializer_list<CItem> items) { Assign(items.begin(), items.end()); }
    explicit CTagAttributes(const std::map<std::string, std::string>& map) {
        std::vector<CItem> items(map.begin(), map.end());
        Assign(items.data(), items.data() + items.size());
    }
    CTagAttributes(const CTagAttributes& other) { CopyFrom(other); }
    CTagAttributes(CTagAttributes&& other) noexcept
        : m_items(std::exchange(other.m_items, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_owned(std::exchange(other.m_owned, false)) {}
    CTagAttributes& operator=(const CTagAttributes& other) {
        if (this != &other) {
            CTagAttributes copy(other);
            Swap(copy);
        }
        return *this;
    }
    CTagAttributes& operator=(CTagAttributes&& other) noexcept {
        CTagAttributes taken(std::move(other));
        Swap(taken);
        return *this;
    }
    ~CTagAttributes() { Free(); }

    // Views items (sorted by name, names unique), whose array and texts the
    // arena holds: the result lives as long as the arena.
    static CTagAttributes InArena(CTagArena& arena, std::span<const STagAttribute> items) {
        CTagAttributes out;
        if (items.empty()) return out;
        auto* array = static_cast<STagAttribute*>(arena.Allocate(items.size_bytes(), alignof(STagAttribute)));
        std::uninitialized_copy(items.begin(), items.end(), array);
        out.m_items = array;
        out.m_size = static_cast<uint32_t>(items.size());
        return out;
    }

    const_iterator begin() const { return m_items; }
    const_iterator end() const { return m_items + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() { Free(); }

    const_iterator find(std::string_view key) const {
        auto it = LowerBound(key);
        return it != end() && std::string_view(it->first) == key ? it : end();
    }
    size_t count(std::string_view key) const { return find(key) != end(); }

    // Sets key to value, adding it when missing.
    void Set(std::string_view key, std::string_view value) {
        std::vector<CItem> items = Items();
        auto it = std::lower_bound(items.begin(), items.end(), key,
                                   [](const CItem& item, std::string_view k) { return item.first < k; });
        if (it != items.end() && it->first == key)
            it->second = value;
        else
            items.insert(it, {key, value});
        Assign(items.data(), items.data() + items.size());
    }
    // Inserts when the key is new; an existing value wins.
    std::pair<const_iterator, bool> emplace(std::string_view key, std::string_view value) {
        if (auto it = find(key); it != end()) return {it, false};
        Set(key, value);
        return {find(key), true};
    }
    // Adds the pairs whose keys are new, as std::map::insert does.
    template <class TIterator>
    void insert(TIterator first, TIterator last) {
        std::vector<CItem> items = Items();
        for (; first != last; ++first) items.emplace_back(first->first, first->second);
        Assign(items.data(), items.data() + items.size());
    }
    size_t erase(std::string_view key) {
        if (!count(key)) return 0;
        std::vector<CItem> items;
        for (const auto& item : *this)
            if (item.first != key) items.emplace_back(item.first, item.second);
        Assign(items.data(), items.data() + items.size());
        return 1;
    }

    // attrs[key] = value, as on a std::map.
    class CSlot {
    public:
        CSlot(CTagAttributes& attrs, std::string_view key) : m_attrs(attrs), m_key(key) {}
        CSlot& operator=(std::string_view value) {
            m_attrs.Set(m_key, value);
            return *this;
        }
        CSlot& operator=(const std::string& value) { return *this = std::string_view(value); }
        CSlot& operator=(const char* value) { return *this = std::string_view(value); }

    private:
        CTagAttributes& m_attrs;
        std::string m_key;
    };
    CSlot operator[](std::string_view key) { return CSlot(*this, key); }

    std::map<std::string, std::string> ToMap() const {
        std::map<std::string, std::string> out;
        for (const auto& item : *this) out.emplace_hint(out.end(), item.first, item.second);
        return out;
    }

    bool operator==(const CTagAttributes& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    const_iterator LowerBound(std::string_view key) const {
        return std::lower_bound(begin(), end(), key, [](const STagAttribute& item, std::string_view k) {
            return std::string_view(item.first) < k;
        });
    }

    std::vector<CItem> Items() const {
        std::vector<CItem> items;
        items.reserve(m_size + 1);
        for (const auto& item : *this) items.emplace_back(item.first, item.second);
        return items;
    }

    void Swap(CTagAttributes& other) noexcept {
        std::swap(m_items, other.m_items);
        std::swap(m_size, other.m_size);
        std::swap(m_owned, other.m_owned);
    }

    void Free() {
        if (m_owned) ::operator delete(const_cast<STagAttribute*>(m_items));
        m_items = nullptr;
        m_size = 0;
        m_owned = false;
    }

    void CopyFrom(const CTagAttributes& other) {
        if (other.empty()) return;
        size_t bytes = other.m_size * sizeof(STagAttribute);
        for (const auto& item : other) bytes += item.first.size() + item.second.size() + 2;
        Build(other.begin(), other.end(), bytes);
    }

    // Sorts, drops later duplicates and stores the items in one owned block
    // (the items may view the old block: it is freed last).
    void Assign(const CItem* first, const CItem* last) {
        std::vector<STagAttribute> items;
        items.reserve(static_cast<size_t>(last - first));
        for (; first != last; ++first) items.push_back({first->first, first->second});
        std::stable_sort(items.begin(), items.end(), [](const STagAttribute& a, const STagAttribute& b) {
            return std::string_view(a.first) < std::string_view(b.first);
        });
        items.erase(std::unique(items.begin(), items.end(),
                                [](const STagAttribute& a, const STagAttribute& b) {
                                    return std::string_view(a.first) == std::string_view(b.first);
                                }),
                    items.end());
        size_t bytes = items.size() * sizeof(STagAttribute);
        for (const auto& item : items) bytes += item.first.size() + item.second.size() + 2;
        CTagAttributes built;
        if (!items.empty()) built.Build(items.data(), items.data() + items.size(), bytes);
        Swap(built);
    }

    // One block: the array, then each name and text NUL-terminated.
    void Build(const STagAttribute* first, const STagAttribute* last, size_t bytes) {
        auto* array = static_cast<STagAttribute*>(::operator new(bytes));
        char* text = reinterpret_cast<char*>(array + (last - first));
        auto copy = [&text](std::string_view s) {
            if (!s.empty()) std::memcpy(text, s.data(), s.size());
            text[s.size()] = '\0';
            std::string_view view(text, s.size());
            text += s.size() + 1;
            return view;
        };
        for (size_t i = 0; first + i != last; ++i) {
            const std::string_view key = copy(first[i].first);
            new (array + i) STagAttribute{key, copy(first[i].second)};
        }
        Free();
        m_items = array;
        m_size = static_cast<uint32_t>(last - first);
        m_owned = true;
    }

    const STagAttribute* m_items = nullptr;
    uint32_t m_size = 0;
    bool m_owned = false;
};

}  // namespace velmora
