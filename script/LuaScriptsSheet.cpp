/*
 * Reads a stored JSON list of script chunks into entries and finds a chunk's bytes by key or by
 * path. A sheet is made by the factory registered for its type name, which names it and has
 * FromFields fill the list; one entry that does not fit fails the whole load. Both lookups share
 * one front-to-back search and return pointers into the list, so a result is good only until the
 * list changes or the sheet goes away.
 */
#include "script/LuaScriptsSheet.h"

#include <cctype>

namespace kest {
namespace {

// The comma operator turns the void call into a bool, so initialising this constant performs the
// registration.
const bool kRegistered = (LuaScriptsSheet::RegisterAssetType(), true);

const std::vector<std::uint8_t>* FindEntry(const std::vector<LuaTxtDatas>& list,
                                           std::string_view id, std::string LuaTxtDatas::*field) {
    // Only the argument is lowered: "UIMain" finds a stored "uimain", but a stored "UIMain" is
    // never matched.
    std::string lower = ToLowerAscii(id);
    for (const auto& entry : list) {
        if (entry.*field == lower) {
            return &entry.luaByte;
        }
    }
    return nullptr;
}

// A missing key counts as success and leaves out as it was; a key that is present must hold a
// string, so a JSON null is refused.
bool ReadText(const boost::json::object& o, const char* key, std::string& out, std::string& why) {
    auto it = o.find(key);
    if (it == o.end()) {
        return true;
    }
    if (!it->value().is_string()) {
        why = std::string("\"") + key + "\" is not a text";
        return false;
    }
    out = std::string(it->value().as_string());
    return true;
}

bool ReadBytes(const boost::json::value& v, std::vector<std::uint8_t>& out, std::string& why) {
    if (v.is_string()) {
        const auto& s = v.as_string();
        out.assign(s.begin(), s.end());
        return true;
    }
    if (!v.is_array()) {
        why = "\"luaByte\" is neither a text nor an array of bytes";
        return false;
    }
    out.clear();
    for (const auto& b : v.as_array()) {
        // The number must be stored as an integer: 0 and 255 pass, while -1, 256 and 65.0 are
        // refused.
        if (!b.is_int64() || b.as_int64() < 0 || b.as_int64() > 255) {
            why = "\"luaByte\" holds a value that is not a byte";
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(b.as_int64()));
    }
    return true;
}

} // namespace

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char above 127 can become.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

const std::vector<std::uint8_t>* LuaScriptsSheet::GetBytesByKey(std::string_view Key) const {
    return FindEntry(list, Key, &LuaTxtDatas::key);
}

const std::vector<std::uint8_t>* LuaScriptsSheet::GetBytesByPath(std::string_view path) const {
    return FindEntry(list, path, &LuaTxtDatas::path);
}

// The old list is dropped first, so a missing or null "list" yields an empty sheet. After a
// failure out still holds the entries read before the bad one.
bool LuaScriptsSheet::FromFields(const boost::json::object& fields, LuaScriptsSheet& out,
                                 std::string* error) {
    std::string why;
    auto fail = [&](std::string reason) {
        if (error != nullptr) {
            *error = "LuaScriptsSheet " + reason;
        }
        return false;
    };
    out.list.clear();
    auto it = fields.find("list");
    if (it == fields.end() || it->value().is_null()) {
        return true;
    }
    if (!it->value().is_array()) {
        return fail("\"list\" is not an array");
    }
    std::size_t index = 0;
    for (const auto& item : it->value().as_array()) {
        if (!item.is_object()) {
            return fail("entry " + std::to_string(index) + " is not an object");
        }
        const auto& o = item.as_object();
        LuaTxtDatas entry;
        if (!ReadText(o, "key", entry.key, why) || !ReadText(o, "path", entry.path, why)) {
            return fail("entry " + std::to_string(index) + ": " + why);
        }
        // An entry without "luaByte" is kept with no bytes; a lookup then returns a pointer to an
        // empty vector, not null.
        if (auto b = o.find("luaByte");
            b != o.end() && !ReadBytes(b->value(), entry.luaByte, why)) {
            return fail("entry " + std::to_string(index) + ": " + why);
        }
        out.list.push_back(std::move(entry));
        ++index;
    }
    return true;
}

void LuaScriptsSheet::RegisterAssetType() {
    (void)kRegistered;
    engine::DataAsset::RegisterFactory(std::string(kTypeName),
                                       [](const std::string& name,
                                          const boost::json::object& fields,
                                          std::string* error) -> std::shared_ptr<engine::Object> {
                                           auto sheet = std::make_shared<LuaScriptsSheet>();
                                           sheet->set_name(name);
                                           // Returning null drops the partly filled sheet, and
                                           // error already holds the reason when the caller gave
                                           // one.
                                           if (!FromFields(fields, *sheet, error)) {
                                               return nullptr;
                                           }
                                           return sheet;
                                       });
}

} // namespace kest
