/*
 * Stores one record for each registered type and enumeration and answers lookups by C++ type,
 * short name or full name. Registration runs during static initialisation; field access then goes
 * from an object's dynamic type to its record, up the base chain to the field, and through that
 * field's get or set function. Records hand out plain pointers, so their addresses must stay
 * fixed.
 */
#include "engine/core/TypeRegistry.h"

#include "engine/core/Debug.h"

#include <cctype>
#include <cxxabi.h>
#include <deque>
#include <unordered_map>

namespace engine {
namespace {

struct RegistryState {
    // A deque does not move its elements when it grows at the end, so the pointers held in the
    // maps and by callers remain valid.
    std::deque<TypeInfo> types; // stable addresses
    std::unordered_map<std::type_index, TypeInfo*> byType;
    std::unordered_map<std::string, TypeInfo*> byName;
    std::deque<EnumInfo> enums;
    std::unordered_map<std::type_index, EnumInfo*> enumByType;
    std::unordered_map<std::string, EnumInfo*> enumByName;
};

// Built on first use, because registrations run from static initialisers whose order across source
// files is not fixed.
RegistryState& R() {
    static RegistryState state;
    return state;
}

} // namespace

std::string_view EnumInfo::NameOf(std::int64_t v) const {
    for (auto& [n, value] : values) {
        if (value == v) {
            return n;
        }
    }
    return {};
}

bool EnumInfo::ValueOf(std::string_view n, std::int64_t& out) const {
    for (auto& [name, value] : values) {
        if (name == n) {
            out = value;
            return true;
        }
    }
    return false;
}

// Takes the nearest registered ancestor, skipping unregistered classes in between. It is looked up
// on each call, so a derived type may be registered before its base.
const TypeInfo* TypeInfo::base() const {
    for (auto& t : ancestors) {
        if (auto* info = TypeRegistry::Find(t)) {
            return info;
        }
    }
    return baseType == typeid(void) ? nullptr : TypeRegistry::Find(baseType);
}

bool TypeInfo::IsA(std::string_view typeName) const {
    for (const TypeInfo* t = this; t != nullptr; t = t->base()) {
        if (t->name == typeName || t->fullName == typeName) {
            return true;
        }
    }
    return false;
}

// Comparing addresses is enough, since each C++ type has a single record.
bool TypeInfo::IsSubclassOf(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t != nullptr; t = t->base()) {
        if (t == &other) {
            return true;
        }
    }
    return false;
}

// Searches from the derived type upwards, so a derived field hides a base field of the same name.
const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
    for (const TypeInfo* t = this; t != nullptr; t = t->base()) {
        for (auto& f : t->fields) {
            if (f.name == fieldName) {
                return &f;
            }
        }
    }
    return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = this; t != nullptr; t = t->base()) {
        chain.push_back(t);
    }
    std::vector<const FieldInfo*> out;
    // The chain was gathered from derived to base, so walking it backwards puts base fields first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (auto& f : (*it)->fields) {
            out.push_back(&f);
        }
    }
    return out;
}

TypeInfo& TypeRegistry::Register(TypeInfo info) {
    auto& r = R();
    auto it = r.byType.find(info.type);
    TypeInfo* slot;
    // A repeated registration overwrites the record in place, so pointers handed out earlier see
    // the new contents.
    if (it != r.byType.end()) {
        *it->second = std::move(info);
        slot = it->second;
    } else {
        r.types.push_back(std::move(info));
        slot = &r.types.back();
        r.byType.emplace(slot->type, slot);
    }
    // Short names may clash between namespaces: the first keeps the short name.
    if (auto [pos, inserted] = r.byName.emplace(slot->name, slot);
        !inserted && pos->second != slot) {
        // Reached only when a different type holds the short name; registering the same type again
        // stays silent.
        Debug::LogWarning("TypeRegistry: type name '" + slot->name + "' is taken; use '" +
                          slot->fullName + "'");
    }
    r.byName[slot->fullName] = slot;
    return *slot;
}

EnumInfo& TypeRegistry::RegisterEnum(std::type_index type, EnumInfo info) {
    auto& r = R();
    auto it = r.enumByType.find(type);
    EnumInfo* slot;
    if (it != r.enumByType.end()) {
        *it->second = std::move(info);
        slot = it->second;
    } else {
        r.enums.push_back(std::move(info));
        slot = &r.enums.back();
        r.enumByType.emplace(type, slot);
    }
    r.enumByName.emplace(slot->name, slot);
    r.enumByName[slot->fullName] = slot;
    return *slot;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    auto& r = R();
    auto it = r.byName.find(std::string(name));
    return it == r.byName.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
    auto& r = R();
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

// typeid on a reference to a polymorphic object gives its dynamic type, not Object.
const TypeInfo* TypeRegistry::Of(const Object& obj) {
    return Find(std::type_index(typeid(obj)));
}

const EnumInfo* TypeRegistry::FindEnum(std::string_view name) {
    auto& r = R();
    auto it = r.enumByName.find(std::string(name));
    return it == r.enumByName.end() ? nullptr : it->second;
}

const EnumInfo* TypeRegistry::FindEnum(std::type_index type) {
    auto& r = R();
    auto it = r.enumByType.find(type);
    return it == r.enumByType.end() ? nullptr : it->second;
}

std::shared_ptr<Object> TypeRegistry::Create(std::string_view typeName) {
    const TypeInfo* info = Find(typeName);
    return info != nullptr ? info->Create() : nullptr;
}

bool TypeRegistry::SetField(Object& obj, std::string_view field, const Value& value) {
    const TypeInfo* info = Of(obj);
    const FieldInfo* f = info != nullptr ? info->FindField(field) : nullptr;
    return f != nullptr && f->set(obj, value);
}

Value TypeRegistry::GetField(const Object& obj, std::string_view field) {
    const TypeInfo* info = Of(obj);
    const FieldInfo* f = info != nullptr ? info->FindField(field) : nullptr;
    return f != nullptr ? f->get(obj) : Value();
}

std::vector<const TypeInfo*> TypeRegistry::All() {
    std::vector<const TypeInfo*> out;
    for (auto& t : R().types) {
        out.push_back(&t);
    }
    return out;
}

// Each namespace part is capitalised and followed by a dot, and the last part is appended as
// written: "kest::boot::View" adds "Kest.", "Boot." and then "View".
std::string TypeRegistry::FullNameFromCpp(std::string_view qualified) {
    // Template arguments are kept as written.
    std::string out;
    size_t start = 0;
    size_t depth = 0;
    size_t lastSep = std::string_view::npos;
    for (size_t i = 0; i + 1 < qualified.size(); ++i) {
        char c = qualified[i];
        // Separators inside angle brackets do not split the name, so "engine::Box<std::string>"
        // becomes "Engine.Box<std::string>".
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth == 0 && c == ':' && qualified[i + 1] == ':') {
            lastSep = i;
            std::string part(qualified.substr(start, i - start));
            if (!part.empty()) {
                part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
                out += part;
                out += '.';
            }
            // The next part begins after both colons; the extra increment steps over the second
            // one.
            start = i + 2;
            ++i;
        }
    }
    (void)lastSep;
    out += qualified.substr(start);
    return out;
}

// Falls back to the mangled name when demangling fails. The returned buffer is allocated with
// malloc and belongs to the caller, so it is copied before being freed.
std::string TypeRegistry::Demangle(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = (status == 0 && d != nullptr) ? d : mangled;
    std::free(d);
    return out;
}

} // namespace engine
