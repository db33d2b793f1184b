/*
 * Keeps a vector in insertion order and a map from asset path to vector position; both change
 * together, and a pointer from Find holds only until the list next changes.
 */
#include "update/BundleInfo.h"

namespace kest {

bool BundleInfoList::Add(BundleInfo info) {
    if (index_.contains(info.strAsset)) {
        return false;
    }
    // Done before push_back, while size() is still the new entry's position and info has not been
    // moved from.
    index_.emplace(info.strAsset, entries_.size());
    entries_.push_back(std::move(info));
    return true;
}

const BundleInfo* BundleInfoList::Find(const std::string& asset) const {
    auto it = index_.find(asset);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

bool BundleInfoList::Remove(const std::string& asset) {
    auto it = index_.find(asset);
    if (it == index_.end()) {
        return false;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing shifts later entries: removing position 1 of 3 moves the last from 2 to 1, so all
    // positions are rebuilt.
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        index_.emplace(entries_[i].strAsset, i);
    }
    return true;
}

void BundleInfoList::Clear() {
    entries_.clear();
    index_.clear();
}

} // namespace kest
