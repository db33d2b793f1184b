#pragma once
// The nested tables that the XML scanner builds: an element is an XmlTable holding its
// attributes under "@" + name, its text under "_text", its tag name under "_name" and,
// per child tag name, an XmlTableList of those children in document order.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "data/XmlArena.h"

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
    struct Slot;

public:
    // One key and its value, as iteration shows it.
    using Entry = std::pair<std::string_view, const XmlObject&>;

    // Iterates the entries in insertion order. Texts are turned into XmlObjects as they
    // are visited, so the references stay valid while the table is not changed.
    class EntryRange {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = Entry;

            iterator(const XmlTable* table, std::size_t i) : table_(table), i_(i) {}
            Entry operator*() const { return table_->EntryAt(i_); }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            iterator operator++(int) {
                iterator old = *this;
                ++i_;
                return old;
            }
            bool operator==(const iterator& other) const { return i_ == other.i_; }

        private:
            const XmlTable* table_;
            std::size_t i_;
        };

        explicit EntryRange(const XmlTable* table) : table_(table) {}
        iterator begin() const { return {table_, 0}; }
        iterator end() const { return {table_, table_->size()}; }

    private:
        const XmlTable* table_;
    };

    // Only the scanner can name this: it places its tables in the document's arena.
    class ArenaKey {
        friend class XmlDocParsing;
        ArenaKey() = default;
    };

    // A table of its own (not part of a parsed document).
    XmlTable() = default;
    // A table of a parsed document: its storage comes from the document's arena.
    XmlTable(ArenaKey, XmlArena* arena) : arena_(arena) {}
    XmlTable(const XmlTable&) = delete;
    XmlTable& operator=(const XmlTable&) = delete;
    ~XmlTable();

    // The stored value under key, or null.
    const XmlObject* Find(std::string_view key) const;
    XmlObject* Find(std::string_view key);
    bool Contains(std::string_view key) const { return IndexOf(key) >= 0; }
    // Stores value under key, replacing an earlier value.
    void Set(std::string_view key, XmlObject value);
    bool Remove(std::string_view key);
    // The list stored under key, created empty on first use (or replacing a non-list).
    XmlTableList& ListFor(std::string_view key);

    std::size_t size() const { return size_; }
    EntryRange entries() const { return EntryRange(this); }

    // Path lookup over "name>index>name..." blocks: the value reached, the empty text for
    // an absent key, or the list when the path ends on one. Throws XmlPathError.
    XmlObject GetObject(std::string_view path) const;
    // The lookup result when it is a text, else none.
    std::optional<std::string> GetValue(std::string_view path) const;
    std::shared_ptr<XmlTableList> GetNodeList(std::string_view path) const;
    std::shared_ptr<XmlTable> GetNode(std::string_view path) const;

private:
    friend class XmlDocParsing;

    // A text value stays a view into the arena until someone asks for it as an
    // XmlObject; anything else (a boolean, a list, a table, an asked-for text) lives in
    // an XmlObject placed in the arena.
    struct Slot {
        const char* key;
        const char* text;
        std::uint32_t keySize;
        std::uint32_t textSize;
        XmlObject* object;

        std::string_view Key() const { return {key, keySize}; }
        std::string_view Text() const { return {text, textSize}; }
    };

    XmlArena& Arena();
    std::ptrdiff_t IndexOf(std::string_view key) const;
    Slot& AppendSlot(std::string_view storedKey);
    // Makes slot hold an XmlObject (turning a text view into one) and returns it.
    XmlObject& Materialize(Slot& slot) const;
    void SetText(Slot& slot, std::string_view storedText);
    Entry EntryAt(std::size_t i) const;
    XmlObject ValueOf(const Slot& slot) const;
    void Reindex();

    // Parser helpers; keys and texts passed here already live in the arena.
    void AppendText(std::string_view storedKey, std::string_view storedText);
    // The list under key for a new child; key need not be stored yet.
    std::pair<XmlTableList*, std::string_view> ChildList(std::string_view key);

    XmlArena* arena_ = nullptr;
    std::unique_ptr<XmlArena> ownArena_; // for tables made outside a document
    mutable Slot* slots_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    // Key -> position, kept only once the table outgrows a linear search.
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

} // namespace kest
