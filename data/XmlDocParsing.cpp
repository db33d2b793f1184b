#include "data/XmlDocParsing.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kest {

namespace {

constexpr std::string_view kTextKey = "_text";
constexpr std::string_view kNameKey = "_name";

// Eight bytes at once: the high bit of each byte of the result is set where x has byte c.
inline std::uint64_t BytesEqual(std::uint64_t x, char c) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(c));
    // Exact (no false hits from borrows): high bit set only for zero bytes of y.
    return ~(((y & ~kHighs) + ~kHighs) | y) & kHighs;
}

// Position of the first of two characters at or after from, or the end.
std::size_t FindEither(std::string_view s, std::size_t from, char a, char b) {
    const char* p = s.data() + from;
    const char* end = s.data() + s.size();
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        if (std::uint64_t hit = BytesEqual(x, a) | BytesEqual(x, b)) {
            // The first byte in memory is the lowest on little-endian machines.
            int bit = std::endian::native == std::endian::little ? std::countr_zero(hit)
                                                                 : std::countl_zero(hit);
            return static_cast<std::size_t>(p - s.data()) + static_cast<std::size_t>(bit) / 8;
        }
        p += 8;
    }
    while (p != end && *p != a && *p != b) {
        ++p;
    }
    return static_cast<std::size_t>(p - s.data());
}

} // namespace

void XmlDocParsing::Reset() {
    text_.clear();
    tagName_.clear();
    attrKey_.assign(1, '@');
    valueStart_ = 0;
    stack_.clear();
    current_ = nullptr;
    lastList_ = nullptr;
    lastParent_ = nullptr;
    arena_.reset();
}

XmlTable::Slot* XmlDocParsing::TextSlot(XmlTable& table) {
    // Parsed tables start with "_text" (its key is this very literal), and the scanner
    // never moves a slot: no search needed but for odd documents.
    if (table.size_ > 0 && table.slots_[0].key == kTextKey.data()) {
        return &table.slots_[0];
    }
    auto i = table.IndexOf(kTextKey);
    return i < 0 ? nullptr : &table.slots_[i];
}

void XmlDocParsing::SetText() {
    XmlTable& table = *current_;
    std::string_view text = arena_->Copy(text_);
    XmlTable::Slot* slot = TextSlot(table);
    if (slot != nullptr &&
        (slot->object == nullptr || std::holds_alternative<std::string>(*slot->object))) {
        table.SetText(*slot, text);
        return;
    }
    // The text displaces a child list named "_text".
    lastList_ = nullptr;
    table.Set(kTextKey, std::string(text));
}

void XmlDocParsing::OpenElement() {
    if (!text_.empty()) {
        SetText();
    }
    text_.clear();
    // A parent whose "_text" was displaced by a child list named "_text" passes on "".
    std::string_view inherited;
    if (const XmlTable::Slot* slot = TextSlot(*current_)) {
        if (slot->object == nullptr) {
            inherited = slot->Text();
        } else if (auto* text = std::get_if<std::string>(slot->object)) {
            inherited = arena_->Copy(*text);
        }
    }
    // Siblings of one name usually follow each other: keep their list at hand.
    if (lastList_ == nullptr || lastParent_ != current_ || lastName_ != tagName_) {
        auto [list, name] = current_->ChildList(tagName_);
        lastList_ = list;
        lastName_ = name;
        lastParent_ = current_;
    }
    auto element = std::allocate_shared<XmlTable>(XmlArenaAllocator<XmlTable>(arena_),
                                                  XmlTable::ArenaKey(), arena_.get());
    element->AppendText(kTextKey, inherited);
    // The list's key is the same text as the name: share its storage.
    element->AppendText(kNameKey, lastName_);
    XmlTable* raw = element.get();
    lastList_->Push(std::move(element));
    stack_.push_back(current_);
    current_ = raw;
}

void XmlDocParsing::PopElement() {
    // A closing tag with nothing open leaves the document table current.
    if (!stack_.empty()) {
        current_ = stack_.back();
        stack_.pop_back();
    }
}

void XmlDocParsing::CloseElement() {
    if (!text_.empty()) {
        SetText();
    }
    text_.clear();
    tagName_.clear();
    PopElement();
}

void XmlDocParsing::StoreAttribute(std::string_view value) {
    std::string_view key = attrKey_;
    XmlTable& table = *current_;
    auto i = table.IndexOf(key);
    if (i < 0) {
        table.AppendText(arena_->Copy(key), arena_->Copy(value));
        return;
    }
    // A repeated attribute keeps the later value.
    XmlTable::Slot& slot = table.slots_[i];
    if (slot.object == nullptr) {
        table.SetText(slot, arena_->Copy(value));
    } else {
        // It may displace a child list whose tag name began with "@".
        lastList_ = nullptr;
        *slot.object = std::string(value);
    }
}

void XmlDocParsing::StoreFlag() {
    lastList_ = nullptr;
    current_->Set(attrKey_, true);
}

std::shared_ptr<XmlTable> XmlDocParsing::Parse(std::string_view content) {
    Reset();
    arena_ = std::make_shared<XmlArena>();
    auto document = std::allocate_shared<XmlTable>(XmlArenaAllocator<XmlTable>(arena_),
                                                   XmlTable::ArenaKey(), arena_.get());
    document->AppendText(kTextKey, {});
    current_ = document.get();
    // A byte-order mark belongs to the encoding, not to the document's text.
    if (content.size() >= 3 && std::memcmp(content.data(), "\xEF\xBB\xBF", 3) == 0) {
        content.remove_prefix(3);
    }
    // The eight flags live in locals, so that they stay in registers across the loop.
    bool inInstruction = false;
    bool inComment = false;
    bool inCData = false;
    bool inTag = false;
    bool readingTagName = false;
    bool readingAttrName = false;
    bool expectingValue = false;
    bool inQuotes = false;
    // Appends the attribute-name characters from i on and returns the position before the
    // first one left. A run stops where a character could do more than extend the name.
    auto AttributeNameRun = [this](const char* s, std::size_t i, std::size_t n) {
        std::size_t stop = i;
        while (stop < n) {
            char d = s[stop];
            if (d == SPACE || d == EQUALS || d == GT || d == SLASH || d == LT) {
                break;
            }
            ++stop;
        }
        attrKey_.append(s + i, stop - i);
        return stop - 1;
    };
    auto endTag = [&] {
        attrKey_.resize(1); // keeps the "@"
        readingAttrName = false;
        expectingValue = false;
        inTag = false;
    };
    const std::size_t n = content.size();
    const char* s = content.data();
    // Positions outside the content read as a tilde.
    auto at = [&](std::size_t j) { return j < n ? s[j] : '~'; };

    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        const char next = at(i + 1);

        if (inInstruction) {
            if (c == QMARK && next == GT) {
                inInstruction = false;
                ++i;
            }
            continue;
        }
        if (!inQuotes && c == LT && next == QMARK) {
            inInstruction = true;
            continue;
        }
        if (inComment) {
            if (c == DASH && s[i - 1] == DASH && next == GT) {
                inComment = false;
                ++i;
            }
            continue;
        }
        if (!inQuotes && c == LT && next == EXCLAMATION) {
            if (n - i >= 10 && content.compare(i, 9, "<![CDATA[") == 0) {
                inCData = true;
                i += 8;
            } else {
                inComment = true;
            }
            continue;
        }
        if (inCData) {
            if (c == SQR && next == SQR && at(i + 2) == GT) {
                inCData = false;
                i += 2;
            } else if (c == SQR || c == LT) {
                text_ += c;
            } else {
                // Only "]" and "<" can change anything here.
                std::size_t stop = i + 1;
                while (stop < n && s[stop] != SQR && s[stop] != LT) {
                    ++stop;
                }
                text_.append(s + i, stop - i);
                i = stop - 1;
            }
            continue;
        }
        if (!inTag) {
            if (c == LT) {
                inTag = true;
                readingTagName = true;
                tagName_.clear();
            } else {
                // Plain text runs up to the next "<", the only character that matters here.
                const void* lt = std::memchr(s + i, LT, n - i);
                std::size_t stop = lt ? static_cast<const char*>(lt) - s : n;
                text_.append(s + i, stop - i);
                i = stop - 1;
            }
            continue;
        }
        if (readingTagName) {
            char end = c;
            if (c != SPACE && c != GT) {
                // "<" still matters here ("<?", "<!"), so a run stops before it.
                std::size_t stop = i + 1;
                while (stop < n && s[stop] != SPACE && s[stop] != GT && s[stop] != LT) {
                    ++stop;
                }
                tagName_.append(s + i, stop - i);
                // A blank or ">" right after the run ends the name: take it now.
                if (stop == n || s[stop] == LT) {
                    i = stop - 1;
                    continue;
                }
                i = stop;
                end = s[stop];
            }
            readingTagName = false;
            if (end == GT) {
                inTag = false;
            }
            if (tagName_.empty()) {
                // "<" followed by a blank or ">" names nothing: keep both as text.
                inTag = false;
                text_ += LT;
                text_ += end;
            } else if (tagName_[0] == SLASH) {
                CloseElement();
            } else {
                OpenElement();
            }
            tagName_.clear();
            continue;
        }
        if (!inQuotes) {
            // Outside quotes the value buffer is always empty: a value is only ever
            // collected between quotes, and stored when they close.
            if (c == SLASH && next == GT) {
                if (attrKey_.size() > 1) {
                    StoreFlag();
                }
                PopElement();
                ++i;
                endTag();
                continue;
            }
            if (c == GT) {
                if (attrKey_.size() > 1) {
                    StoreAttribute({});
                }
                endTag();
                continue;
            }
        }
        if (readingAttrName) {
            if (c == SPACE || c == EQUALS) {
                readingAttrName = false;
                expectingValue = true;
                if (next != QUOTE && next != QUOTE2) {
                    continue;
                }
                // A quote right after opens the value: take it now.
                ++i;
            } else {
                attrKey_ += c;
                i = AttributeNameRun(s, i + 1, n);
                continue;
            }
        }
        if (expectingValue) {
            const char v = s[i];
            if (v == QUOTE || v == QUOTE2) {
                if (!inQuotes) {
                    inQuotes = true;
                    // Nothing else is read inside quotes, so the value is one run.
                    valueStart_ = i + 1;
                    std::size_t stop = FindEither(content, valueStart_, QUOTE, QUOTE2);
                    i = stop - 1;
                } else {
                    // Either quote character closes the value, whichever opened it.
                    inQuotes = false;
                    StoreAttribute(content.substr(valueStart_, i - valueStart_));
                    attrKey_.resize(1);
                    expectingValue = false;
                }
            } else if (!inQuotes && v == SPACE) {
                StoreAttribute({});
                attrKey_.resize(1);
                expectingValue = false;
            }
            continue;
        }
        if (c == SPACE) {
            while (i + 1 < n && s[i + 1] == SPACE) {
                ++i;
            }
            continue;
        }
        attrKey_.resize(1);
        attrKey_ += c;
        readingAttrName = true;
        // The name goes on in the same way as it would character by character.
        i = AttributeNameRun(s, i + 1, n);
    }

    current_ = nullptr;
    lastList_ = nullptr;
    lastParent_ = nullptr;
    stack_.clear();
    arena_.reset();
    return document;
}

} // namespace kest
