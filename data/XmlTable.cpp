#include "data/XmlTable.h"

#include <charconv>

namespace kest {

namespace {

constexpr std::size_t kIndexThreshold = 24;

const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}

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

std::ptrdiff_t XmlTable::IndexOf(std::string_view key) const {
    if (index_) {
        auto it = index_->find(std::string(key));
        return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

void XmlTable::Reindex() {
    if (entries_.size() < kIndexThreshold) {
        index_.reset();
        return;
    }
    if (!index_) {
        index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    }
    index_->clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        index_->emplace(entries_[i].first, i);
    }
}

const XmlObject* XmlTable::Find(std::string_view key) const {
    auto i = IndexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

XmlObject* XmlTable::Find(std::string_view key) {
    auto i = IndexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

void XmlTable::Set(std::string_view key, XmlObject value) {
    if (auto* existing = Find(key)) {
        *existing = std::move(value);
        return;
    }
    AppendNew(key, std::move(value));
}

void XmlTable::AppendNew(std::string_view key, XmlObject value) {
    entries_.emplace_back(std::string(key), std::move(value));
    if (index_) {
        index_->emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() >= kIndexThreshold) {
        Reindex();
    }
}

bool XmlTable::Remove(std::string_view key) {
    auto i = IndexOf(key);
    if (i < 0) {
        return false;
    }
    entries_.erase(entries_.begin() + i);
    if (index_) {
        Reindex();
    }
    return true;
}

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

XmlObject XmlTable::GetObject(std::string_view path) const {
    const XmlTable* table = this;
    std::shared_ptr<XmlTable> tableHold; // keeps a table reached by index alive
    std::shared_ptr<XmlTableList> list;  // set while the next block is an index
    std::size_t start = 0;
    while (true) {
        std::size_t cut = path.find('>', start);
        bool last = cut == std::string_view::npos;
        std::string_view block = path.substr(start, last ? std::string_view::npos : cut - start);
        if (list) {
            tableHold = list->At(ParseIndex(block));
            table = tableHold.get();
            list.reset();
        } else {
            const XmlObject* value = table->Find(block);
            if (value == nullptr) {
                return EmptyText();
            }
            auto* child = std::get_if<std::shared_ptr<XmlTableList>>(value);
            if (child == nullptr) {
                return *value;
            }
            if (last) {
                return *child;
            }
            list = *child;
        }
        if (last) {
            break;
        }
        start = cut + 1;
    }
    // Only an index block can end the walk here, so a table was reached.
    return tableHold;
}

std::optional<std::string> XmlTable::GetValue(std::string_view path) const {
    XmlObject result = GetObject(path);
    if (auto* text = std::get_if<std::string>(&result)) {
        return std::move(*text);
    }
    return std::nullopt;
}

std::shared_ptr<XmlTableList> XmlTable::GetNodeList(std::string_view path) const {
    XmlObject result = GetObject(path);
    if (auto* list = std::get_if<std::shared_ptr<XmlTableList>>(&result)) {
        return *list;
    }
    return nullptr;
}

std::shared_ptr<XmlTable> XmlTable::GetNode(std::string_view path) const {
    XmlObject result = GetObject(path);
    if (auto* table = std::get_if<std::shared_ptr<XmlTable>>(&result)) {
        return *table;
    }
    return nullptr;
}

} // namespace kest
