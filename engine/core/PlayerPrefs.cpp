/*
 * Keeps typed preferences in one in-memory map that mirrors a JSON file. Every getter, setter,
 * HasKey and delete goes through Load first, which reads the file once. Changes only touch the map
 * and set a dirty flag; Save writes the whole map out when that flag is set. Unload drops the map,
 * so unsaved changes are lost and the next access reads the file again.
 */
#include "engine/core/PlayerPrefs.h"

#include "engine/core/Application.h"
#include "engine/core/Debug.h"

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

namespace engine {
namespace {

using Entry = std::variant<int, float, std::string>;

// The path is fixed at load time, so Save writes to the file that was read even if the persistent
// path changes in between. The transparent comparator std::less<> lets a string_view be looked up
// without building a std::string.
struct PrefsState {
    bool loaded = false;
    bool dirty = false;
    std::string path;
    std::map<std::string, Entry, std::less<>> entries;
};

PrefsState& P() {
    static PrefsState state;
    return state;
}

void Load() {
    auto& p = P();
    if (p.loaded) {
        return;
    }
    // Set before the file is opened, so a missing or unreadable file counts as loaded and empty
    // and is not tried again on every access.
    p.loaded = true;
    p.dirty = false;
    p.entries.clear();
    p.path = PlayerPrefs::FilePath();
    std::ifstream in(p.path, std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    boost::system::error_code ec;
    auto json = boost::json::parse(buffer.str(), ec);
    if (ec || !json.is_object()) {
        Debug::LogError("PlayerPrefs: unreadable preferences file " + p.path);
        return;
    }
    for (auto& [key, value] : json.get_object()) {
        // An entry of the wrong shape is skipped on its own; the rest of the file still loads.
        if (!value.is_object()) {
            continue;
        }
        auto& o = value.get_object();
        auto* t = o.if_contains("t");
        auto* v = o.if_contains("v");
        if (t == nullptr || v == nullptr || !t->is_string()) {
            continue;
        }
        std::string_view type = t->get_string();
        std::string k(key);
        if (type == "int" && v->is_int64()) {
            p.entries[k] = static_cast<int>(v->get_int64());
        } else if (type == "float" && v->is_number()) {
            p.entries[k] = static_cast<float>(v->to_number<double>());
        } else if (type == "string" && v->is_string()) {
            p.entries[k] = std::string(v->get_string());
        }
    }
}

// Returns a pointer into the map, or null both for an absent key and for a key holding another
// kind. The pointer lasts only until the entry is changed or erased, so the getters copy the value
// at once.
template <class T>
const T* Get(std::string_view key) {
    Load();
    auto& e = P().entries;
    auto it = e.find(key);
    return it == e.end() ? nullptr : std::get_if<T>(&it->second);
}

// Replaces whatever the key held, including its kind: after SetInt then SetFloat on one key,
// GetInt gives its default.
void Set(std::string_view key, Entry value) {
    Load();
    auto& p = P();
    p.entries.insert_or_assign(std::string(key), std::move(value));
    p.dirty = true;
}

} // namespace

std::string PlayerPrefs::FilePath() {
    return Application::persistentDataPath + "/PlayerPrefs.json";
}

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
    auto* v = Get<int>(key);
    return v ? *v : defaultValue;
}
void PlayerPrefs::SetInt(std::string_view key, int value) {
    Set(key, value);
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
    auto* v = Get<float>(key);
    return v ? *v : defaultValue;
}
void PlayerPrefs::SetFloat(std::string_view key, float value) {
    Set(key, value);
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    auto* v = Get<std::string>(key);
    return v ? *v : std::string(defaultValue);
}
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    Set(key, std::string(value));
}

// True for a value of any kind, so GetInt can still return its default for a key that exists.
bool PlayerPrefs::HasKey(std::string_view key) {
    Load();
    return P().entries.find(key) != P().entries.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    Load();
    auto& p = P();
    auto it = p.entries.find(key);
    // Deleting an absent key leaves the dirty flag alone and so causes no write.
    if (it != p.entries.end()) {
        p.entries.erase(it);
        p.dirty = true;
    }
}

void PlayerPrefs::DeleteAll() {
    Load();
    P().entries.clear();
    P().dirty = true;
}

bool PlayerPrefs::Save() {
    auto& p = P();
    // Nothing loaded or nothing changed counts as success, and the file is not touched.
    if (!p.loaded || !p.dirty) {
        return true;
    }
    boost::json::object root;
    for (auto& [key, value] : p.entries) {
        boost::json::object e;
        if (auto* i = std::get_if<int>(&value)) {
            e["t"] = "int";
            e["v"] = *i;
        } else if (auto* f = std::get_if<float>(&value)) {
            e["t"] = "float";
            e["v"] = static_cast<double>(*f);
        } else {
            e["t"] = "string";
            e["v"] = std::get<std::string>(value);
        }
        root[key] = std::move(e);
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(p.path);
    if (target.has_parent_path()) {
        // The error code is not checked here: if the folder cannot be made, opening the temp file
        // below fails and is reported there.
        fs::create_directories(target.parent_path(), ec);
    }
    fs::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << boost::json::serialize(root);
        out.flush();
        // Checked after the flush, so a failed open, write or flush all end here, with the old
        // file intact and the dirty flag still set. The enclosing block closes the stream before
        // the rename.
        if (!out) {
            Debug::LogError("PlayerPrefs: cannot write " + temp.string());
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        Debug::LogError("PlayerPrefs: cannot replace " + target.string() + ": " + ec.message());
        // Reuses ec, so the message above has to be built first.
        fs::remove(temp, ec);
        return false;
    }
    p.dirty = false;
    return true;
}

void PlayerPrefs::Unload() {
    auto& p = P();
    p.loaded = false;
    p.dirty = false;
    p.entries.clear();
}

} // namespace engine
