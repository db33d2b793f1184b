/*
 * Keeps an XML element's entries as an ordered array of slots in arena memory and answers path
 * lookups over nested tables and lists. A slot begins as plain views of key and text; once it has
 * an XmlObject, that object is its value and the text view no longer counts. IndexOf is the common
 * lookup beneath reading, setting and removing, and a hash index takes over from its linear scan
 * in larger tables. GetObject walks a path, and the typed getters filter what it returns.
 */
#include "data/XmlTable.h"

#include <charconv>
#include <cstring>

namespace kest {

namespace {

// The index is built when the 24th entry is appended and dropped by the first removal that leaves
// 23.
constexpr std::size_t kIndexThreshold = 24;
// Capacity doubles from here: 6, 12, 24, 48. Outgrown arrays stay in the arena until it is
// released.
constexpr std::uint32_t kFirstCapacity = 6;

// Takes the whole block or throws: "12" gives 12, while "", "3x", "+1" and a number too large for
// long long all throw. "-1" does parse, and At then rejects it.
long long ParseIndex(std::string_view block) {
    long long value = 0;
    auto first = block.data();
    auto last = block.data() + block.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (block.empty() || ec != std::errc() || end != last) {
        throw XmlPathError("XmlTable: list index is not a decimal number: \"" + std::string(block) +
                           "\"");
    }
    return value;
}

} // namespace

const std::shared_ptr<XmlTable>& XmlTableList::At(long long index) const {
    if (index < 0 || index >= static_cast<long long>(items_.size())) {
        throw XmlPathError("XmlTable: list index " + std::to_string(index) + " outside a list of " +
                           std::to_string(items_.size()));
    }
    return items_[static_cast<std::size_t>(index)];
}

// This body runs before the members are destroyed, so the slots are still readable even when the
// table owns its arena. The arena frees bytes without running destructors, so strings and lists
// held by the objects would leak without this loop.
XmlTable::~XmlTable() {
    // The objects sit in arena memory: only their destructors run here.
    for (std::uint32_t i = 0; i < size_; ++i) {
        if (slots_[i].object != nullptr) {
            slots_[i].object->~XmlObject();
        }
    }
}

// A table built on a document's arena keeps using it; one built without an arena makes its own at
// the first allocation.
XmlArena& XmlTable::Arena() {
    if (arena_ == nullptr) {
        ownArena_ = std::make_unique<XmlArena>();
        arena_ = ownArena_.get();
    }
    return *arena_;
}

// Returns the slot's position or -1. A position holds until Remove shifts the slots after it.
std::ptrdiff_t XmlTable::IndexOf(std::string_view key) const {
    if (index_) {
        auto it = index_->find(key);
        return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::uint32_t i = 0; i < size_; ++i) {
        const Slot& slot = slots_[i];
        // Keys are short and often of one length ("_text", "_name", "@Size"): the last
        // character tells most apart before a call to memcmp.
        if (slot.keySize == key.size() &&
            (key.empty() || (slot.key[key.size() - 1] == key.back() &&
                             std::memcmp(slot.key, key.data(), key.size()) == 0))) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// Rebuilds the index from the slots, or drops it below the threshold. Its keys are views of the
// stored key text, so that text must live as long as the table.
void XmlTable::Reindex() {
    if (size_ < kIndexThreshold) {
        index_.reset();
        return;
    }
    if (!index_) {
        index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    }
    index_->clear();
    for (std::uint32_t i = 0; i < size_; ++i) {
        index_->emplace(slots_[i].Key(), i);
    }
}

// Adds an entry without looking for a duplicate or copying the key: callers check first and pass
// text that outlives the table. Growth moves the slots, so a Slot reference taken earlier no
// longer refers to the live array; XmlObject pointers stay good, because the objects themselves
// don't move.
XmlTable::Slot& XmlTable::AppendSlot(std::string_view storedKey) {
    if (size_ == capacity_) {
        std::uint32_t grown = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        auto* slots = static_cast<Slot*>(Arena().Allocate(grown * sizeof(Slot), alignof(Slot)));
        if (size_ != 0) {
            std::memcpy(slots, slots_, size_ * sizeof(Slot));
        }
        slots_ = slots;
        capacity_ = grown;
    }
    Slot& slot = slots_[size_++];
    slot =
        Slot{storedKey.data(), nullptr, static_cast<std::uint32_t>(storedKey.size()), 0, nullptr};
    // size_ already counts the new slot, so its position is size_ - 1.
    if (index_) {
        index_->emplace(storedKey, size_ - 1);
    } else if (size_ >= kIndexThreshold) {
        Reindex();
    }
    return slot;
}

void XmlTable::AppendText(std::string_view storedKey, std::string_view storedText) {
    Slot& slot = AppendSlot(storedKey);
    slot.text = storedText.data();
    slot.textSize = static_cast<std::uint32_t>(storedText.size());
}

// The view is stored as it is, so it must point at text that lives as long as the table. A slot
// that already has an object gets its own string copy instead.
void XmlTable::SetText(Slot& slot, std::string_view storedText) {
    if (slot.object != nullptr) {
        *slot.object = std::string(storedText);
        return;
    }
    slot.text = storedText.data();
    slot.textSize = static_cast<std::uint32_t>(storedText.size());
}

// Gives a text slot a lasting XmlObject, so callers can hold a pointer to it. Later calls return
// the same object.
XmlObject& XmlTable::Materialize(Slot& slot) const {
    if (slot.object == nullptr) {
        // Tables are used by one thread at a time, so a lookup may fill in the object.
        auto& arena = const_cast<XmlTable*>(this)->Arena();
        slot.object = arena.New<XmlObject>(std::string(slot.Text()));
    }
    return *slot.object;
}

// Returns a copy and leaves the slot untouched, so path lookups don't fill the arena with objects.
XmlObject XmlTable::ValueOf(const Slot& slot) const {
    if (slot.object != nullptr) {
        return *slot.object;
    }
    return std::string(slot.Text());
}

// The position is not checked: i must be below the entry count.
XmlTable::Entry XmlTable::EntryAt(std::size_t i) const {
    Slot& slot = slots_[i];
    return Entry(slot.Key(), Materialize(slot));
}

const XmlObject* XmlTable::Find(std::string_view key) const {
    auto i = IndexOf(key);
    return i < 0 ? nullptr : &Materialize(slots_[i]);
}

XmlObject* XmlTable::Find(std::string_view key) {
    auto i = IndexOf(key);
    return i < 0 ? nullptr : &Materialize(slots_[i]);
}

// Replacing keeps the entry's position and stored key. A new entry goes last, with its key copied
// into the arena, so the caller's key may be temporary.
void XmlTable::Set(std::string_view key, XmlObject value) {
    auto i = IndexOf(key);
    if (i >= 0) {
        Slot& slot = slots_[i];
        if (slot.object != nullptr) {
            *slot.object = std::move(value);
        } else {
            slot.object = Arena().New<XmlObject>(std::move(value));
        }
        return;
    }
    XmlArena& arena = Arena();
    XmlObject* object = arena.New<XmlObject>(std::move(value));
    AppendSlot(arena.Copy(key)).object = object;
}

bool XmlTable::Remove(std::string_view key) {
    auto i = IndexOf(key);
    if (i < 0) {
        return false;
    }
    if (slots_[i].object != nullptr) {
        slots_[i].object->~XmlObject();
    }
    // Closes the gap and keeps the order: removing position 1 of 5 moves 5 - 1 - 1 = 3 slots.
    std::memmove(slots_ + i, slots_ + i + 1, (size_ - i - 1) * sizeof(Slot));
    --size_;
    // The later entries each moved down by one, so the positions in the index are stale.
    if (index_) {
        Reindex();
    }
    return true;
}

// Finds or creates the list under key and returns it with the stored key, whose text the caller
// may share instead of copying. The list pointer is good until the entry is replaced or removed.
std::pair<XmlTableList*, std::string_view> XmlTable::ChildList(std::string_view key) {
    auto i = IndexOf(key);
    Slot* slot = nullptr;
    if (i < 0) {
        slot = &AppendSlot(Arena().Copy(key));
    } else {
        slot = &slots_[i];
        if (slot->object != nullptr) {
            if (auto* list = std::get_if<std::shared_ptr<XmlTableList>>(slot->object)) {
                if (*list) {
                    return {list->get(), slot->Key()};
                }
            }
        }
    }
    // Absent, or a non-list (a child named "_text" displaces the text): a new list.
    auto list = std::make_shared<XmlTableList>();
    // Taken before the move below, which leaves list empty.
    XmlTableList* raw = list.get();
    if (slot->object != nullptr) {
        *slot->object = std::move(list);
    } else {
        slot->object = Arena().New<XmlObject>(std::move(list));
    }
    return {raw, slot->Key()};
}

// Like ChildList, but goes through Find and Set; a value that is not a list is replaced by an
// empty one.
XmlTableList& XmlTable::ListFor(std::string_view key) {
    XmlObject* slot = Find(key);
    if (slot == nullptr) {
        Set(key, std::make_shared<XmlTableList>());
        slot = Find(key);
    }
    auto* list = std::get_if<std::shared_ptr<XmlTableList>>(slot);
    if (list == nullptr || !*list) {
        *slot = std::make_shared<XmlTableList>();
        list = std::get_if<std::shared_ptr<XmlTableList>>(slot);
    }
    return **list;
}

// Path blocks are split at ">" and alternate between key and list index: "a>0>b" takes list "a",
// its first table, then that table's "b". A missing key gives an empty string, while a bad index
// throws. A value that is not a list ends the walk at once, ignoring the rest of the path.
XmlObject XmlTable::GetObject(std::string_view path) const {
    const XmlTable* table = this;
    std::shared_ptr<XmlTable> tableHold; // keeps a table reached by index alive
    const XmlTableList* list = nullptr;  // set while the next block is an index
    std::shared_ptr<XmlTableList> listHold;
    std::size_t start = 0;
    while (true) {
        std::size_t cut = path.find('>', start);
        bool last = cut == std::string_view::npos;
        std::string_view block = path.substr(start, last ? std::string_view::npos : cut - start);
        if (list) {
            // The new table is retained before the old one is released, which matters because the
            // old one may own the list being read.
            tableHold = list->At(ParseIndex(block));
            table = tableHold.get();
            list = nullptr;
        } else {
            auto i = table->IndexOf(block);
            if (i < 0) {
                return std::string();
            }
            const Slot& slot = table->slots_[i];
            auto* child =
                slot.object ? std::get_if<std::shared_ptr<XmlTableList>>(slot.object) : nullptr;
            if (child == nullptr) {
                return table->ValueOf(slot);
            }
            if (last) {
                return *child;
            }
            // The list outlives the walk: tableHold (or this) owns it.
            list = child->get();
        }
        if (last) {
            break;
        }
        start = cut + 1;
    }
    // Only an index block can end the walk here, so a table was reached.
    return tableHold;
}

// A missing key yields an empty string, not nullopt; nullopt means the path led to something other
// than text.
std::optional<std::string> XmlTable::GetValue(std::string_view path) const {
    XmlObject result = GetObject(path);
    if (auto* text = std::get_if<std::string>(&result)) {
        return std::move(*text);
    }
    return std::nullopt;
}

// Returns null for a missing key as well as for a value of another kind; a bad index still throws.
std::shared_ptr<XmlTableList> XmlTable::GetNodeList(std::string_view path) const {
    XmlObject result = GetObject(path);
    if (auto* list = std::get_if<std::shared_ptr<XmlTableList>>(&result)) {
        return *list;
    }
    return nullptr;
}

// Succeeds when the path ends in an index, as in "a>0"; "a" alone gives the list, and so null
// here.
std::shared_ptr<XmlTable> XmlTable::GetNode(std::string_view path) const {
    XmlObject result = GetObject(path);
    if (auto* table = std::get_if<std::shared_ptr<XmlTable>>(&result)) {
        return *table;
    }
    return nullptr;
}

} // namespace kest
