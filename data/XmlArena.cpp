#include "data/XmlArena.h"

#include <algorithm>

namespace kest {

void XmlArena::Grow(std::size_t atLeast) {
    // Blocks double up to 1 MiB, so a small file costs one block and a large one a few.
    std::size_t size = std::max(nextSize_, atLeast);
    nextSize_ = std::min<std::size_t>(nextSize_ * 2, std::size_t{1} << 20);
    // new char[] leaves the bytes uninitialised: no page is touched before it is used.
    blocks_.emplace_back(new char[size]);
    block_ = blocks_.back().get();
    used_ = 0;
    capacity_ = size;
}

} // namespace kest
