#include "data/XmlDocParsing.h"

#include <cstring>

namespace kest {

namespace {

const std::string kTextKey = "_text";
const std::string kNameKey = "_name";

// Position of the first of two characters at or after from, or end.
std::size_t FindEither(std::string_view s, std::size_t from, char a, char b) {
    const char* p = s.data() + from;
    const char* end = s.data() + s.size();
    for (; p != end; ++p) {
        if (*p == a || *p == b) {
            break;
        }
    }
    return static_cast<std::size_t>(p - s.data());
}

} // namespace

void XmlDocParsing::Reset() {
    text_.clear();
    tagName_.clear();
    attrName_.clear();
    attrValue_.clear();
    while (stack_.Pop()) {
    }
    current_.reset();
    inInstruction_ = inComment_ = inCData_ = inTag_ = false;
    readingTagName_ = readingAttrName_ = expectingValue_ = inQuotes_ = false;
}

void XmlDocParsing::SetText(XmlTable& table) {
    if (XmlObject* slot = table.Find(kTextKey)) {
        if (auto* text = std::get_if<std::string>(slot)) {
            text->assign(text_);
            return;
        }
    }
    table.Set(kTextKey, text_);
}

void XmlDocParsing::OpenElement() {
    if (!text_.empty()) {
        SetText(*current_);
    }
    text_.clear();
    auto element = std::make_shared<XmlTable>();
    const XmlObject* inherited = current_->Find(kTextKey);
    const std::string* inheritedText = inherited ? std::get_if<std::string>(inherited) : nullptr;
    // A parent whose "_text" was displaced by a child list named "_text" passes on "".
    element->AppendNew(kTextKey, inheritedText ? *inheritedText : std::string());
    element->AppendNew(kNameKey, tagName_);
    current_->ListFor(tagName_).Push(element);
    stack_.Push(std::move(current_));
    current_ = std::move(element);
}

void XmlDocParsing::PopElement() {
    // A closing tag with nothing open leaves the document table current.
    if (auto parent = stack_.Pop()) {
        current_ = std::move(parent);
    }
}

void XmlDocParsing::CloseElement() {
    if (!text_.empty()) {
        SetText(*current_);
    }
    text_.clear();
    tagName_.clear();
    PopElement();
}

void XmlDocParsing::StoreAttribute(XmlObject value) {
    key_.assign(1, '@');
    key_ += attrName_;
    current_->Set(key_, std::move(value));
}

void XmlDocParsing::EndTag() {
    attrName_.clear();
    attrValue_.clear();
    readingAttrName_ = false;
    expectingValue_ = false;
    inTag_ = false;
}

std::shared_ptr<XmlTable> XmlDocParsing::Parse(std::string_view content) {
    Reset();
    auto document = std::make_shared<XmlTable>();
    document->Set(kTextKey, std::string());
    current_ = document;
    // A byte-order mark belongs to the encoding, not to the document's text.
    if (content.size() >= 3 && std::memcmp(content.data(), "\xEF\xBB\xBF", 3) == 0) {
        content.remove_prefix(3);
    }
    const std::size_t n = content.size();
    // Positions outside the content read as a tilde.
    auto at = [&](std::size_t j) { return j < n ? content[j] : '~'; };

    for (std::size_t i = 0; i < n; ++i) {
        const char c = content[i];
        const char next = at(i + 1);

        if (inInstruction_) {
            if (c == QMARK && next == GT) {
                inInstruction_ = false;
                ++i;
            }
            continue;
        }
        if (!inQuotes_ && c == LT && next == QMARK) {
            inInstruction_ = true;
            continue;
        }
        if (inComment_) {
            if (c == DASH && i > 0 && content[i - 1] == DASH && next == GT) {
                inComment_ = false;
                ++i;
            }
            continue;
        }
        if (!inQuotes_ && c == LT && next == EXCLAMATION) {
            if (n - i >= 10 && content.compare(i, 9, "<![CDATA[") == 0) {
                inCData_ = true;
                i += 8;
            } else {
                inComment_ = true;
            }
            continue;
        }
        if (inCData_) {
            if (c == SQR && next == SQR && at(i + 2) == GT) {
                inCData_ = false;
                i += 2;
            } else {
                text_ += c;
            }
            continue;
        }
        if (!inTag_) {
            if (c == LT) {
                inTag_ = true;
                readingTagName_ = true;
                tagName_.clear();
            } else {
                // Plain text runs up to the next "<", the only character that matters here.
                std::size_t stop = content.find(LT, i);
                if (stop == std::string_view::npos) {
                    stop = n;
                }
                text_.append(content.data() + i, stop - i);
                i = stop - 1;
            }
            continue;
        }
        if (readingTagName_) {
            if (c != SPACE && c != GT) {
                // "<" still matters here ("<?", "<!"), so a run stops before it.
                std::size_t stop = i + 1;
                while (stop < n && content[stop] != SPACE && content[stop] != GT &&
                       content[stop] != LT) {
                    ++stop;
                }
                tagName_.append(content.data() + i, stop - i);
                i = stop - 1;
                continue;
            }
            readingTagName_ = false;
            if (c == GT) {
                inTag_ = false;
            }
            if (tagName_.empty()) {
                // "<" followed by a blank or ">" names nothing: keep both as text.
                inTag_ = false;
                text_ += LT;
                text_ += c;
            } else if (tagName_[0] == SLASH) {
                CloseElement();
            } else {
                OpenElement();
            }
            tagName_.clear();
            continue;
        }
        if (!inQuotes_) {
            if (c == SLASH && next == GT) {
                if (!attrName_.empty()) {
                    StoreAttribute(attrValue_.empty() ? XmlObject(true) : XmlObject(attrValue_));
                }
                PopElement();
                ++i;
                EndTag();
                continue;
            }
            if (c == GT) {
                if (!attrName_.empty()) {
                    StoreAttribute(attrValue_);
                }
                EndTag();
                continue;
            }
        }
        if (readingAttrName_) {
            if (c == SPACE || c == EQUALS) {
                readingAttrName_ = false;
                expectingValue_ = true;
            } else {
                std::size_t stop = i + 1;
                while (stop < n) {
                    char d = content[stop];
                    if (d == SPACE || d == EQUALS || d == GT || d == SLASH || d == LT) {
                        break;
                    }
                    ++stop;
                }
                attrName_.append(content.data() + i, stop - i);
                i = stop - 1;
            }
            continue;
        }
        if (expectingValue_) {
            if (c == QUOTE || c == QUOTE2) {
                if (!inQuotes_) {
                    inQuotes_ = true;
                } else {
                    // Either quote character closes the value, whichever opened it.
                    inQuotes_ = false;
                    StoreAttribute(attrValue_);
                    attrName_.clear();
                    attrValue_.clear();
                    expectingValue_ = false;
                }
            } else if (inQuotes_) {
                std::size_t stop = FindEither(content, i, QUOTE, QUOTE2);
                attrValue_.append(content.data() + i, stop - i);
                i = stop - 1;
            } else if (c == SPACE) {
                StoreAttribute(attrValue_);
                attrName_.clear();
                attrValue_.clear();
                expectingValue_ = false;
            }
            continue;
        }
        if (c == SPACE) {
            continue;
        }
        attrName_.assign(1, c);
        attrValue_.clear();
        readingAttrName_ = true;
    }

    current_.reset();
    while (stack_.Pop()) {
    }
    return document;
}

} // namespace kest
