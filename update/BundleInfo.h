#pragma once
// One entry of a bundle list, and a list of them that keeps the document order and
// answers lookups by asset path.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {

struct BundleInfo {
    std::string strAsset;
    std::string strHasd;
    float fSize = 0;
};

class BundleInfoList {
public:
    // Adds the entry unless its asset is already listed (the first one wins).
    bool Add(BundleInfo info);
    const BundleInfo* Find(const std::string& asset) const;
    bool Remove(const std::string& asset);
    void Clear();

    const std::vector<BundleInfo>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<BundleInfo> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace kest
