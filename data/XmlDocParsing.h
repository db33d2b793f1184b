#pragma once
// A single-pass character scanner that turns a small XML document into nested XmlTables.
// It is deliberately not a validating parser: its acceptance rules are part of the
// formats of the shell's XML files (server configuration, bundle lists, sound tables).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/XmlTable.h"

namespace kest {

class XmlDocParsing {
public:
    static constexpr char LT = '<';
    static constexpr char GT = '>';
    static constexpr char QUOTE = '"';
    static constexpr char QUOTE2 = '\'';
    static constexpr char SLASH = '/';
    static constexpr char QMARK = '?';
    static constexpr char EQUALS = '=';
    static constexpr char DASH = '-';
    static constexpr char SQR = ']';
    static constexpr char EXCLAMATION = '!';
    // The only whitespace inside tags; tabs and line ends are ordinary characters there.
    static constexpr char SPACE = ' ';

    // Scans UTF-8 text (all markup characters are ASCII, so scanning bytes is the same
    // as scanning characters) and returns the document table. Accepts any input.
    std::shared_ptr<XmlTable> Parse(std::string_view content);

private:
    void Reset();
    void OpenElement();
    void CloseElement();
    void PopElement();
    void StoreAttribute(std::string_view value);
    void StoreFlag();
    // The current table's "_text" becomes the text buffer.
    void SetText();
    static XmlTable::Slot* TextSlot(XmlTable& table);

    std::string text_;
    std::string tagName_;
    // "@" + the attribute name: the key it is stored under.
    std::string attrKey_ = "@";
    // The open quoted value: it runs unbroken from here to the closing quote.
    std::size_t valueStart_ = 0;
    // The document's arena and its tables; the document owns them all, so the scanner
    // keeps plain pointers while it runs.
    std::shared_ptr<XmlArena> arena_;
    std::vector<XmlTable*> stack_;
    XmlTable* current_ = nullptr;
    // The list that took the last new element, its parent and its key.
    XmlTableList* lastList_ = nullptr;
    XmlTable* lastParent_ = nullptr;
    std::string_view lastName_;
};

} // namespace kest
