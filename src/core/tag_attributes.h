// A tag's attributes: name -> raw text, kept as one sorted array.
//
// Scripts hold millions of tags with a handful of attributes each, so they are
// stored flat (one allocation per tag, no tree nodes) and looked up by binary
// search; names compare bytewise, as a std::map of strings would order them,
// and the map-style calls keep their std::map meaning.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class CTagAttributes {
public:
    using value_type = std::pair<std::string, std::string>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    CTagAttributes() = default;
    // Later duplicates are ignored, as a std::map built from the list would.
    CTagAttributes(std::initializer_list<value_type> items) {
        m_items.reserve(items.size());
        for (const auto& item : items) emplace(item.first, item.second);
    }
    explicit CTagAttributes(const std::map<std::string, std::string>& map)
        : m_items(map.begin(), map.end()) {}

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    size_t capacity() const { return m_items.capacity(); }
    void reserve(size_t n) { m_items.reserve(n); }
    void clear() { m_items.clear(); }

    iterator find(std::string_view key) {
        auto it = LowerBound(key);
        return it != m_items.end() && it->first == key ? it : m_items.end();
    }
    const_iterator find(std::string_view key) const { return const_cast<CTagAttributes*>(this)->find(key); }
    size_t count(std::string_view key) const { return find(key) != end(); }

    std::string& operator[](std::string_view key) {
        auto it = LowerBound(key);
        if (it == m_items.end() || it->first != key)
            it = m_items.emplace(it, std::string(key), std::string());
        return it->second;
    }
    // Inserts when the key is new; an existing value wins.
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        const std::string_view k(key);
        auto it = LowerBound(k);
        if (it != m_items.end() && it->first == k) return {it, false};
        return {m_items.emplace(it, std::forward<K>(key), std::forward<V>(value)), true};
    }
    // Adds the pairs whose keys are new, as std::map::insert does.
    template <class TIterator>
    void insert(TIterator first, TIterator last) {
        for (; first != last; ++first) emplace(first->first, first->second);
    }
    size_t erase(std::string_view key) {
        auto it = find(key);
        if (it == m_items.end()) return 0;
        m_items.erase(it);
        return 1;
    }

    std::map<std::string, std::string> ToMap() const { return {m_items.begin(), m_items.end()}; }

    // Moves the attributes into an array of exactly their size, leaving this
    // one empty with its capacity (a parser's scratch).
    CTagAttributes TakeExact() {
        CTagAttributes exact;
        exact.m_items.reserve(m_items.size());
        for (auto& item : m_items) exact.m_items.push_back(std::move(item));
        m_items.clear();
        return exact;
    }

    bool operator==(const CTagAttributes& other) const { return m_items == other.m_items; }

private:
    iterator LowerBound(std::string_view key) {
        return std::lower_bound(m_items.begin(), m_items.end(), key,
                                [](const value_type& item, std::string_view k) { return item.first < k; });
    }

    std::vector<value_type> m_items;
};

}  // namespace velmora
