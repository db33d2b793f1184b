#include "data/XmlArena.h"

namespace kest {

namespace {

// Enough for a few large documents in a row; more is freed.
constexpr std::size_t kMaxCachedBlocks = 256;

// Plain flag, valid for the whole thread: a document released after the cache itself
// (a static one, at exit) frees its blocks instead of handing them to a dead cache.
thread_local bool cacheAlive = true;

struct BlockCache {
    std::vector<std::unique_ptr<char[]>> blocks;
    ~BlockCache() { cacheAlive = false; }
};

std::vector<std::unique_ptr<char[]>>* CachedBlocks() {
    if (!cacheAlive) {
        return nullptr;
    }
    thread_local BlockCache cache;
    return &cache.blocks;
}

} // namespace

XmlArena::~XmlArena() {
    auto* cache = CachedBlocks();
    if (cache == nullptr) {
        return;
    }
    for (auto& block : blocks_) {
        if (cache->size() >= kMaxCachedBlocks) {
            break;
        }
        cache->push_back(std::move(block));
    }
}

void XmlArena::Grow(std::size_t atLeast) {
    if (atLeast > kBlockSize / 4) {
        // A big request gets a block of its own, which it fills; the next request that
        // does not fit starts a fresh block.
        oversize_.emplace_back(new char[atLeast]);
        block_ = oversize_.back().get();
        used_ = 0;
        capacity_ = atLeast;
        return;
    }
    auto* cache = CachedBlocks();
    if (cache != nullptr && !cache->empty()) {
        blocks_.push_back(std::move(cache->back()));
        cache->pop_back();
    } else {
        // new char[] leaves the bytes uninitialised: no page is touched before it is used.
        blocks_.emplace_back(new char[kBlockSize]);
    }
    block_ = blocks_.back().get();
    used_ = 0;
    capacity_ = kBlockSize;
}

} // namespace kest
