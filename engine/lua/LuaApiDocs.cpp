/*
 * Renders the contents of a LuaApiRegistry as text in two forms: a Markdown reference for readers
 * and a Lua definition file with annotations for a language server. Both walk classes, then
 * enumerations, then free functions, in the registry's order, and share the helpers that turn
 * types, parameters and results into text. The Markdown side puts class members in table rows, so
 * signatures and descriptions pass through TableCell. The annotation side depends on line order,
 * since an annotation applies to the declaration that follows it.
 */
#include "engine/lua/LuaApiDocs.h"

#include <set>
#include <sstream>

namespace engine::lua {
namespace {

// Types are held as functions that produce their Lua name, called only when text is generated. A
// null one gives "any".
std::string TypeText(LuaTypeFn fn) {
    return fn != nullptr ? fn() : std::string("any");
}

std::string Cell(const std::string& text) {
    return LuaApiDocs::TableCell(text);
}

std::string ParamList(const LuaApiSignature& sig) {
    std::string out;
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += sig.params[i].name + ": " + TypeText(sig.params[i].type);
    }
    return out;
}

std::string ResultList(const LuaApiSignature& sig) {
    std::string out;
    for (std::size_t i = 0; i < sig.results.size(); ++i) {
        out += (i > 0 ? ", " : "") + TypeText(sig.results[i]);
    }
    return out;
}

// Without results the arrow is left out: "obj:Stop()" as against "obj:Find(name: string) ->
// boolean".
std::string Signature(const std::string& callee, const LuaApiSignature& sig) {
    std::string out = callee + "(" + ParamList(sig) + ")";
    if (!sig.results.empty()) {
        out += " -> " + ResultList(sig);
    }
    return out;
}

const char* KindText(LuaApiMemberKind kind) {
    switch (kind) {
    case LuaApiMemberKind::Static:
        return "static";
    case LuaApiMemberKind::Method:
        return "method";
    case LuaApiMemberKind::Field:
        return "field";
    case LuaApiMemberKind::Property:
        return "property";
    case LuaApiMemberKind::Constant:
        return "constant";
    }
    return "";
}

// Tells members described by overloads from those described by a single type, which Markdown
// renders differently.
bool IsFunction(LuaApiMemberKind kind) {
    return kind == LuaApiMemberKind::Static || kind == LuaApiMemberKind::Method;
}

// Every line needs its own prefix, or the rest of a multi-line text would be read as Lua code. A
// blank line inside the text stays as a bare "---", and a final newline adds no extra line.
void DocLines(std::ostringstream& out, const std::string& doc) {
    if (doc.empty()) {
        return;
    }
    std::istringstream lines(doc);
    std::string line;
    while (std::getline(lines, line)) {
        out << "---" << line << "\n";
    }
}

// A parameter name usable in Lua source: a binding may call one "function" or "end".
std::string ParamName(const std::string& name) {
    static const std::set<std::string> keywords = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    return keywords.count(name) != 0 ? name + "_" : name;
}

// A Lua function is declared once, so the first overload supplies the parameter and return lines
// and the stub itself, and the later ones become overload lines above it. A second overload taking
// a: number and returning string gives "---@overload fun(a: number): string". With no overloads
// known, the stub takes "...".
void FunctionAnnotation(std::ostringstream& out, const std::string& callee, const LuaApiMember& m) {
    DocLines(out, m.doc);
    if (m.overloads.empty()) {
        out << "function " << callee << "(...) end\n\n";
        return;
    }
    const LuaApiSignature& first = m.overloads.front();
    for (const auto& p : first.params) {
        out << "---@param " << ParamName(p.name) << " " << TypeText(p.type) << "\n";
    }
    for (auto r : first.results) {
        out << "---@return " << TypeText(r) << "\n";
    }
    for (std::size_t i = 1; i < m.overloads.size(); ++i) {
        const auto& sig = m.overloads[i];
        out << "---@overload fun(" << ParamList(sig) << ")";
        if (!sig.results.empty()) {
            out << ": " << ResultList(sig);
        }
        out << "\n";
    }
    out << "function " << callee << "(";
    for (std::size_t i = 0; i < first.params.size(); ++i) {
        // Must use the same ParamName spelling as the param lines above, or the annotations would
        // not match the stub's parameters: "end" becomes "end_" in both.
        out << (i > 0 ? ", " : "") << ParamName(first.params[i].name);
    }
    out << ") end\n\n";
}

// Declares the parent tables of a dotted name once.
void Parents(std::ostringstream& out, const std::string& name, std::set<std::string>& declared) {
    // Stops at each dot, so "a.b.c" declares "a" and then "a.b" but not the full name, which the
    // caller declares. A name without dots writes nothing.
    for (std::size_t dot = name.find('.'); dot != std::string::npos;
         dot = name.find('.', dot + 1)) {
        std::string parent = name.substr(0, dot);
        // insert reports whether the name is new, so a parent shared by several names is written
        // the first time only.
        if (declared.insert(parent).second) {
            out << parent << " = " << parent << " or {}\n";
        }
    }
}

} // namespace

std::string LuaApiDocs::Markdown(const LuaApiRegistry& registry, const std::string& title) {
    std::ostringstream out;
    out << "# " << title << "\n";
    if (!registry.classes().empty()) {
        out << "\n## Classes\n";
    }
    for (const auto& c : registry.classes()) {
        out << "\n### `" << c.name << "`";
        if (!c.base.empty()) {
            out << " : `" << c.base << "`";
        }
        out << "\n\n";
        if (!c.doc.empty()) {
            out << c.doc << "\n\n";
        }
        // Skips the table header too, so a class without members shows just its heading and
        // description.
        if (c.members.empty()) {
            continue;
        }
        out << "| Member | Kind | Signature or type | Description |\n|---|---|---|---|\n";
        for (const auto& m : c.members) {
            std::string shape;
            if (IsFunction(m.kind)) {
                std::string callee =
                    m.kind == LuaApiMemberKind::Method ? "obj:" + m.name : c.name + "." + m.name;
                if (m.overloads.empty()) {
                    shape = "`" + callee + "(...)`";
                }
                for (std::size_t i = 0; i < m.overloads.size(); ++i) {
                    // A table row must stay on one line, so overloads are separated by an HTML
                    // break instead of a newline.
                    shape +=
                        (i > 0 ? "<br>" : "") + ("`" + Signature(callee, m.overloads[i]) + "`");
                }
            } else {
                shape = "`" + TypeText(m.type) + "`";
                if (m.kind == LuaApiMemberKind::Constant) {
                    if (!m.value.empty()) {
                        shape += " = `" + m.value + "`";
                    }
                } else {
                    shape += m.writable ? " (read/write)" : " (read-only)";
                }
            }
            // The finished shape is escaped as a whole because a type's text may contain "|",
            // which would otherwise start a new column even inside backticks.
            out << "| `" << m.name << "` | " << KindText(m.kind) << " | " << Cell(shape) << " | "
                << Cell(m.doc) << " |\n";
        }
    }
    if (!registry.enums().empty()) {
        out << "\n## Enumerations\n";
    }
    for (const auto& e : registry.enums()) {
        out << "\n### `" << e.name << "`\n\n";
        if (!e.doc.empty()) {
            out << e.doc << "\n\n";
        }
        out << "| Name | Value |\n|---|---|\n";
        for (const auto& [name, value] : e.values) {
            out << "| `" << name << "` | " << value << " |\n";
        }
    }
    if (!registry.functions().empty()) {
        out << "\n## Functions\n\n";
    }
    // Functions form a bullet list with one entry per overload, each repeating the description.
    for (const auto& f : registry.functions()) {
        if (f.overloads.empty()) {
            out << "- `" << f.name << "(...)`" << (f.doc.empty() ? "" : ": " + f.doc) << "\n";
        }
        for (const auto& sig : f.overloads) {
            out << "- `" << Signature(f.name, sig) << "`";
            if (!f.doc.empty()) {
                out << ": " << f.doc;
            }
            out << "\n";
        }
    }
    return out.str();
}

std::string LuaApiDocs::Annotations(const LuaApiRegistry& registry) {
    std::ostringstream out;
    // Shared by the class, enumeration and function loops, so a parent table introduced by one is
    // not declared again by another.
    std::set<std::string> declared;
    out << "---@meta\n\n";
    for (const auto& c : registry.classes()) {
        Parents(out, c.name, declared);
        DocLines(out, c.doc);
        out << "---@class " << c.name;
        if (!c.base.empty()) {
            out << " : " << c.base;
        }
        out << "\n";
        // Field lines belong to the class annotation and must come before the table assignment
        // that ends the block. Constants and functions wait until after it, since they are
        // assigned into that table.
        for (const auto& m : c.members) {
            if (m.kind == LuaApiMemberKind::Field || m.kind == LuaApiMemberKind::Property) {
                out << "---@field " << m.name << " " << TypeText(m.type);
                std::string note = m.doc;
                if (!m.writable) {
                    // The leading space only separates the mark from existing text: "Speed"
                    // becomes "Speed (read-only)", an empty description just "(read-only)".
                    note += note.empty() ? "(read-only)" : " (read-only)";
                }
                if (!note.empty()) {
                    out << " " << note;
                }
                out << "\n";
            }
        }
        out << c.name << " = {}\n";
        // Records the class itself, so a later "A.B" does not declare "A" again after class "A"
        // has been written.
        declared.insert(c.name);
        for (const auto& m : c.members) {
            if (m.kind == LuaApiMemberKind::Constant) {
                DocLines(out, m.doc);
                out << "---@type " << TypeText(m.type) << "\n";
                out << c.name << "." << m.name << " = " << (m.value.empty() ? "nil" : m.value)
                    << "\n";
            }
        }
        out << "\n";
        for (const auto& m : c.members) {
            if (m.kind == LuaApiMemberKind::Static) {
                FunctionAnnotation(out, c.name + "." + m.name, m);
            } else if (m.kind == LuaApiMemberKind::Method) {
                // The colon form gives the stub an implicit self, so the parameter list does not
                // name the object; statics use a dot and have none.
                FunctionAnnotation(out, c.name + ":" + m.name, m);
            }
        }
    }
    for (const auto& e : registry.enums()) {
        Parents(out, e.name, declared);
        DocLines(out, e.doc);
        out << "---@enum " << e.name << "\n" << e.name << " = {\n";
        for (const auto& [name, value] : e.values) {
            out << "    " << name << " = " << value << ",\n";
        }
        out << "}\n\n";
    }
    for (const auto& f : registry.functions()) {
        // Dotted functions need their table first: "log.info" is preceded by "log = log or {}".
        Parents(out, f.name, declared);
        FunctionAnnotation(out, f.name, f);
    }
    return out.str();
}

// Keeps text within one table cell: "a|b" followed by a newline and "c" becomes "a\|b c". Other
// characters pass unchanged, so Markdown and HTML breaks in the text still work.
std::string LuaApiDocs::TableCell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') {
            out += "\\|";
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace engine::lua
