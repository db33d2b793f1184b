/*
 * Builds two texts from the same data, a Markdown reference and a Lua definitions file, and writes
 * them to disk or compares them with what is there. Generate reads the introduction, takes a copy
 * of the registry from a Lua environment set up the shell's way, and feeds both to Markdown and
 * Annotations. The hand-kept lists come from ScriptInterface, and small file-local helpers turn
 * them into table rows and type texts. Write and Differences take the finished LuaDocs and work on
 * exact bytes, so a change in a single space counts as a difference.
 */
#include "pack/luadoc/LuaDocWriter.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/lua/LuaApiDocs.h"
#include "pack/luadoc/ScriptInterface.h"
#include "script/LuaManager.h"

namespace kest {
namespace {

// An empty cell shows a dash.
std::string Cell(const std::string& text) {
    std::string out = engine::lua::LuaApiDocs::TableCell(text);
    return out.empty() ? "—" : out;
}

std::string ValueList(const std::vector<ScriptValue>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ScriptValue& v = values[i];
        // The inner parentheses make a std::string first; without them the separator and the
        // backtick would be two C strings, which + cannot join. An int named id that means "slot",
        // then a string called name, come out as id: int slot; name: string, with each name and
        // type pair in backticks.
        out += (i > 0 ? "; " : "") + ("`" + v.name + ": " + v.type + "`");
        if (!v.meaning.empty()) {
            out += " " + v.meaning;
        }
    }
    return out;
}

// The generated reference sits one level below the page title.
std::string Demoted(const std::string& markdown) {
    std::istringstream in(markdown);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first character is looked at, so "# Reference" becomes "## Reference" and
        // deeper headings move down by one too.
        if (!line.empty() && line[0] == '#') {
            out += '#';
        }
        out += line + "\n";
    }
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void EntryPointsSection(std::ostringstream& out) {
    out << "## Script entry points\n\n"
           "The shell calls these global functions of the scripts (and reads these global "
           "tables). Each name is looked up once, after `Main` was required, as one key of "
           "the global table: the dots are part of the key, the shell does not walk a path. "
           "Define `_G[\"NetManager.receiveNetState\"]` directly, or give the global table an "
           "`__index` metamethod that resolves dotted names. A missing function is skipped "
           "(`LoadLuaModule` and `Main` log \"LoadLuaModule is error\" and \"main is error\"); "
           "errors raised inside them reach the shell.\n\n"
           "| Name | Kind | Arguments, in order | Called by | When |\n|---|---|---|---|---|\n";
    for (const ScriptEntryPoint& e : ScriptInterface::EntryPoints()) {
        // A table takes no arguments, and its empty text turns into a dash, while a function
        // without parameters says "none".
        out << "| \"" << e.name << "\" | " << (e.isTable ? "table" : "function") << " | "
            << Cell(e.isTable ? "" : (e.params.empty() ? "none" : ValueList(e.params))) << " | "
            << Cell(e.calledBy) << " | " << Cell(e.when) << " |\n";
    }
    out << "\n";
}

void LifecycleSection(std::ostringstream& out) {
    out << "## Script component functions\n\n"
           "A `LuaScript` component runs its chunk in a private table whose reads fall back to "
           "the global table; global assignments in the chunk land in that table. Before the "
           "chunk runs the table holds `self` (the component), the component's variables (engine "
           "objects) and its parameters (texts) by name; a parameter overrides a variable of the "
           "same name. The chunk may define these functions; each is called without arguments "
           "and an error inside one is logged, not raised.\n\n"
           "| Function | Called |\n|---|---|\n";
    for (const LifecycleFunction& f : ScriptInterface::LifecycleFunctions()) {
        out << "| \"" << f.name << "\" | " << Cell(f.when) << " |\n";
    }
    out << "\n";
}

void EventsSection(std::ostringstream& out) {
    out << "## Events\n\n"
           "`GlobalManager.AddEventListener(id, function(varStore) ... end)` subscribes to an "
           "event of the shell's dispatcher; the ids are the constants of `DefineConst`. The "
           "bank goes back to its pool once the handlers ran: read its values during the call "
           "and do not keep it.\n\n"
           "| Id | `DefineConst` | Dispatched by | Bank contents, in order |\n|---|---|---|---|\n";
    for (const ScriptEvent& e : ScriptInterface::Events()) {
        // An event the shell does not dispatch leaves this empty and shows a dash. One sent
        // without a bank and one sent with an empty bank get different texts, since a handler must
        // not expect a bank in the first case.
        std::string payload;
        if (!e.dispatched) {
            payload = "";
        } else if (!e.hasBank) {
            payload = "none (no bank)";
        } else {
            payload = e.payload.empty() ? "none" : ValueList(e.payload);
        }
        out << "| " << e.id << " | `" << e.constName << "` | "
            << Cell(e.dispatched ? e.dispatchedBy : "not dispatched by the shell") << " | "
            << Cell(payload) << " |\n";
    }
    out << "\n";
}

std::string LuaParams(const std::vector<ScriptValue>& params) {
    std::string out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        out += (i > 0 ? ", " : "") + params[i].name + ": " + params[i].type;
    }
    return out;
}

// The registry as the definitions file needs it: each static getter get_X also appears as
// the field X that scripts read.
engine::lua::LuaApiRegistry ForAnnotations(const engine::lua::LuaApiRegistry& registry) {
    using engine::lua::LuaApiMemberKind;
    // The new fields go into a copy, so the registry passed in stays as it was and can be walked
    // while the copy's classes change.
    engine::lua::LuaApiRegistry out = registry;
    for (const auto& source : registry.classes()) {
        engine::lua::LuaApiClass& c = out.GetClass(source.name);
        std::set<std::string> setters;
        std::set<std::string> names;
        for (auto& m : c.members) {
            names.insert(m.name);
            // rfind from position 0 is a prefix test. Names and setters are gathered in a pass of
            // their own because a setter may be listed after its getter.
            if (m.kind == LuaApiMemberKind::Static && m.name.rfind("set_", 0) == 0) {
                setters.insert(m.name.substr(4));
            }
        }
        std::vector<engine::lua::LuaApiMember> properties;
        for (const auto& m : c.members) {
            // Only a getter that can be read like a field qualifies: something must follow the
            // prefix, and its first overload must take no parameters and return a result.
            if (m.kind != LuaApiMemberKind::Static || m.name.rfind("get_", 0) != 0 ||
                m.name.size() == 4 || m.overloads.empty() || !m.overloads.front().params.empty() ||
                m.overloads.front().results.empty()) {
                continue;
            }
            std::string field = m.name.substr(4);
            // A member that already has this name wins, so no name is declared twice.
            if (names.count(field) != 0) {
                continue;
            }
            engine::lua::LuaApiMember p;
            p.name = field;
            p.kind = LuaApiMemberKind::Property;
            p.doc = m.doc;
            p.type = m.overloads.front().results.front();
            // get_curThreadRunSign has a matching set_ and gives a writable field; get_sendIndex
            // has none and gives a read-only one.
            p.writable = setters.count(field) != 0;
            properties.push_back(std::move(p));
        }
        // The fields were collected apart because inserting into members during the loop would
        // invalidate its iterators.
        c.members.insert(c.members.begin(), properties.begin(), properties.end());
    }
    return out;
}

} // namespace

engine::lua::LuaApiRegistry LuaDocWriter::ShellRegistry() {
    // The environment the shell itself builds, so the documents follow its registrations.
    const bool owned = LuaManager::LuaEnv() == nullptr;
    // owned is settled before this call, since afterwards an environment exists either way. Only
    // one that was made here is torn down below, so a running shell keeps its own.
    LuaManager::Initialize();
    // This has to be a copy, taken before Deinitialize ends the environment that holds the
    // original.
    engine::lua::LuaApiRegistry registry = LuaManager::LuaEnv()->Api();
    if (owned) {
        LuaManager::Deinitialize();
        engine::Engine::Reset();
    }
    return registry;
}

std::string LuaDocWriter::Markdown(const engine::lua::LuaApiRegistry& registry,
                                   const std::string& intro) {
    std::ostringstream out;
    out << intro;
    // Ends an unfinished last line, so the line break that starts the next text always gives a
    // blank line before the marker.
    if (!intro.empty() && intro.back() != '\n') {
        out << "\n";
    }
    out << "\n<!-- Everything below is generated by kest-luadoc: run scripts/gen-docs.sh. -->\n\n";
    EntryPointsSection(out);
    LifecycleSection(out);
    EventsSection(out);
    out << Demoted(engine::lua::LuaApiDocs::Markdown(registry, "Reference"));
    return out.str();
}

std::string LuaDocWriter::Annotations(const engine::lua::LuaApiRegistry& registry) {
    std::ostringstream out;
    out << "-- Generated by kest-luadoc from the shell's script bindings: run "
           "scripts/gen-docs.sh.\n"
        << engine::lua::LuaApiDocs::Annotations(ForAnnotations(registry));
    out << "-- Functions the scripts define and the shell calls. The shell reads each name as "
           "one\n-- key of the global table, dots included.\n\n";
    for (const ScriptEntryPoint& e : ScriptInterface::EntryPoints()) {
        if (e.isTable) {
            // A table is declared as a plain global, so its name must be a valid Lua identifier.
            // Function names may contain dots and are therefore written as keys of _G below.
            out << "---Read by the " << e.calledBy << ": " << e.when << ".\n---@type table\n"
                << e.name << " = nil\n\n";
            continue;
        }
        out << "---Called by " << e.calledBy << ": " << e.when << ".\n";
        for (const ScriptValue& p : e.params) {
            if (!p.meaning.empty()) {
                out << "---" << p.name << ": " << p.meaning << "\n";
            }
        }
        out << "---@type fun(" << LuaParams(e.params) << ")\n_G[\"" << e.name << "\"] = nil\n\n";
    }
    out << "---The functions a LuaScript chunk may define; the shell calls them without "
           "arguments.\n---@class LuaScriptChunk\n---@field self LuaScript the component\n";
    for (const LifecycleFunction& f : ScriptInterface::LifecycleFunctions()) {
        // The question mark makes the field optional, as a chunk may leave out any of these
        // functions.
        out << "---@field " << f.name << "? fun() " << f.when << "\n";
    }
    out << "LuaScriptChunk = nil\n";
    return out.str();
}

LuaDocs LuaDocWriter::Generate(const std::filesystem::path& sourceRoot) {
    // Read first, so a missing introduction throws before any Lua environment is built.
    std::string intro = ReadFile(sourceRoot / kIntroPath);
    engine::lua::LuaApiRegistry registry = ShellRegistry();
    return {Markdown(registry, intro), Annotations(registry)};
}

void LuaDocWriter::Write(const LuaDocs& docs, const std::filesystem::path& root) {
    for (auto [rel, text] : {std::pair{kMarkdownPath, &docs.markdown},
                             std::pair{kAnnotationsPath, &docs.annotations}}) {
        std::filesystem::path path = root / rel;
        std::error_code ec;
        // An error here is not reported on its own: without the folder the file cannot be opened,
        // and the check after close throws.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << *text;
        // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
        // seen by the test that follows.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
}

std::vector<std::string> LuaDocWriter::Differences(const LuaDocs& docs,
                                                   const std::filesystem::path& root) {
    std::vector<std::string> differ;
    for (auto [rel, text] : {std::pair{kMarkdownPath, &docs.markdown},
                             std::pair{kAnnotationsPath, &docs.annotations}}) {
        std::ifstream in(root / rel, std::ios::binary);
        std::ostringstream have;
        if (in) {
            have << in.rdbuf();
        }
        // A file that cannot be opened counts as different. An empty one sets the fail bit on
        // have, not on in, and is compared as empty text.
        if (!in || have.str() != *text) {
            differ.emplace_back(rel);
        }
    }
    return differ;
}

} // namespace kest
