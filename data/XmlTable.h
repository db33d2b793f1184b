#pragma once
// The nested tables that the XML scanner builds: an element is an XmlTable holding its
// attributes under "@" + name, its text under "_text", its tag name under "_name" and,
// per child tag name, an XmlTableList of those children in document order.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

namespace kest {

class XmlTable;
class XmlTableList;

// A value held by a table, or the result of a lookup. std::monostate is "none"; a table
// never stores it.
using XmlObject = std::variant<std::monostate, std::string, bool, std::shared_ptr<XmlTable>,
                               std::shared_ptr<XmlTableList>>;

// Raised by path lookups on an index that is not a decimal number or lies outside its list.
class XmlPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XmlTableList {
public:
    // Appends and returns the new count.
    int Push(std::shared_ptr<XmlTable> item) {
        items_.push_back(std::move(item));
        return static_cast<int>(items_.size());
    }
    // Removes and returns the last item, or null when empty.
    std::shared_ptr<XmlTable> Pop() {
        if (items_.empty()) {
            return nullptr;
        }
        auto last = std::move(items_.back());
        items_.pop_back();
        return last;
    }

    int Count() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    const std::shared_ptr<XmlTable>& operator[](std::size_t i) const { return items_[i]; }
    // Bounds-checked access; throws XmlPathError outside the list.
    const std::shared_ptr<XmlTable>& At(long long index) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::shared_ptr<XmlTable>> items_;
};

class XmlTable {
public:
    // Tables are small (a handful of attributes and child names), so a flat vector
    // searched linearly beats a hash map; large tables get an index.
    using Entry = std::pair<std::string, XmlObject>;

    using Entries = boost::container::small_vector<Entry, 5>;

    XmlTable() = default;

    // The stored value under key, or null.
    const XmlObject* Find(std::string_view key) const;
    XmlObject* Find(std::string_view key);
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    // Stores value under key, replacing an earlier value.
    void Set(std::string_view key, XmlObject value);
    bool Remove(std::string_view key);
    // The list stored under key, created empty on first use (or replacing a non-list).
    XmlTableList& ListFor(std::string_view key);

    std::size_t size() const { return entries_.size(); }
    const Entries& entries() const { return entries_; }

    // Path lookup over "name>index>name..." blocks: the value reached, the empty text for
    // an absent key, or the list when the path ends on one. Throws XmlPathError.
    XmlObject GetObject(std::string_view path) const;
    // The lookup result when it is a text, else none.
    std::optional<std::string> GetValue(std::string_view path) const;
    std::shared_ptr<XmlTableList> GetNodeList(std::string_view path) const;
    std::shared_ptr<XmlTable> GetNode(std::string_view path) const;

private:
    friend class XmlDocParsing;
    // Adds a key known to be absent (the scanner's fresh elements).
    void AppendNew(std::string_view key, XmlObject value);
    std::ptrdiff_t IndexOf(std::string_view key) const;
    void Reindex();

    // Elements usually hold "_text", "_name" and a few attributes: kept inline, one
    // allocation per element.
    Entries entries_;
    // Key -> position, kept only once the table outgrows a linear search.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

} // namespace kest
