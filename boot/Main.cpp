/*
 * Drives start-up as a chain in which each step hands on to the next, partly through asynchronous
 * answers, and supplies the loader that finds script text. The answer to the channel request leads
 * through CheckUpdate and CheckLuaUpdate to NowStartGame, which gameStarted_ limits to one run.
 * Callbacks hold a Ref to Main, so an answer that arrives after the component is gone ends the
 * chain there. The decoding helpers at the top serve the loader's last resort, a plain file in one
 * of several Unicode encodings.
 */
#include "boot/Main.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/GlobalManager.h"
#include "boot/LogTool.h"
#include "boot/MainStages.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestFrameHook.h"
#include "net/SocketManager.h"
#include "resources/ResourceManager.h"
#include "script/LuaDataManager.h"
#include "script/LuaManager.h"
#include "script/LuaScriptsSheet.h"

namespace kest {
namespace {

// Puts the top bits in the lead byte and six bits in each following byte: U+20AC becomes E2 82 AC.
// It does not check its input, so the decoders replace surrogates and values above 0x10FFFF before
// calling it.
void AppendUtf8(std::vector<std::uint8_t>& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// These values are halves of UTF-16 pairs, not characters, so every decoder refuses them as a
// finished code point.
bool IsSurrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// UTF-8 as a decoder reads it: each byte that starts no valid sequence becomes U+FFFD.
void DecodeUtf8(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The lead byte's high bits give the sequence length: E2 means 3. A stray continuation
        // byte such as 82 gives 0, which marks it invalid.
        int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the input fails here, before the loop could read past
        // n.
        bool ok = len != 0 && i + static_cast<std::size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            std::uint8_t c = p[i + static_cast<std::size_t>(k)];
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point that needs each length, indexed by len; the first two entries are
        // padding. This rejects overlong forms: C0 80 yields 0, which is below 0x80.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !IsSurrogate(cp);
        if (!ok) {
            AppendUtf8(out, kReplacement);
            // Skips one byte only, so the following bytes are judged afresh: E2 82 41 gives two
            // replacement characters and then the letter A.
            ++i;
            continue;
        }
        out.insert(out.end(), p + i, p + i + len);
        i += static_cast<std::size_t>(len);
    }
}

// Joins surrogate pairs and re-encodes each result as UTF-8. D83D DE00 becomes 0x10000 + (0x3D <<
// 10) + 0x200 = U+1F600.
void DecodeUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian,
                 std::vector<std::uint8_t>& out) {
    auto unit = [&](std::size_t i) -> char32_t {
        return bigEndian ? (char32_t(p[i]) << 8) | p[i + 1] : (char32_t(p[i + 1]) << 8) | p[i];
    };
    std::size_t i = 0;
    while (i + 1 < n) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char32_t low = unit(i);
            // The second unit is consumed only when it completes the pair. Otherwise the lone high
            // surrogate is replaced and the next pass decodes that unit on its own.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        AppendUtf8(out, IsSurrogate(u) ? kReplacement : u);
    }
    if (i < n) {
        AppendUtf8(out, kReplacement); // an odd trailing byte
    }
}

void DecodeUtf32(const std::uint8_t* p, std::size_t n, bool bigEndian,
                 std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    for (; i + 3 < n; i += 4) {
        // The bytes are widened before shifting, since a plain byte would be promoted to int and a
        // shift by 24 could reach its sign bit.
        char32_t cp = bigEndian ? (char32_t(p[i]) << 24) | (char32_t(p[i + 1]) << 16) |
                                      (char32_t(p[i + 2]) << 8) | p[i + 3]
                                : (char32_t(p[i + 3]) << 24) | (char32_t(p[i + 2]) << 16) |
                                      (char32_t(p[i + 1]) << 8) | p[i];
        AppendUtf8(out, cp > 0x10FFFF || IsSurrogate(cp) ? kReplacement : cp);
    }
    // One to three leftover bytes together give a single replacement character.
    if (i < n) {
        AppendUtf8(out, kReplacement);
    }
}

// The size check comes first, so an input shorter than the prefix is never indexed past its end.
bool StartsWith(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> prefix) {
    if (b.size() < prefix.size()) {
        return false;
    }
    std::size_t i = 0;
    for (std::uint8_t c : prefix) {
        if (b[i++] != c) {
            return false;
        }
    }
    return true;
}

// Runs one step of the chain on Main, which may be gone by the time a stage answers.
std::function<void()> Continue(Main* main, void (Main::*step)()) {
    // Copies of a std::function copy its captures, so the flag lives behind a shared pointer to be
    // common to all copies of the continuation.
    auto called = std::make_shared<bool>(false);
    engine::Ref<Main> self(main);
    return [self, step, called] {
        if (*called) {
            return; // a stage that answers twice continues the chain once
        }
        *called = true;
        if (Main* m = self.get()) {
            (m->*step)();
        }
    };
}

} // namespace

// Picks the decoder by the byte order mark and passes on only the bytes after it, so the mark
// never reaches the output. The reserve is just a starting size: a two-byte UTF-16 unit can grow
// to three bytes.
std::vector<std::uint8_t> Main::DecodeToUtf8(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
        DecodeUtf32(p + 4, n - 4, false, out);
    } else if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
        DecodeUtf32(p + 4, n - 4, true, out);
    } else if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        DecodeUtf8(p + 3, n - 3, out);
    } else if (StartsWith(bytes, {0xFF, 0xFE})) {
        DecodeUtf16(p + 2, n - 2, false, out);
    } else if (StartsWith(bytes, {0xFE, 0xFF})) {
        DecodeUtf16(p + 2, n - 2, true, out);
    } else {
        DecodeUtf8(p, n, out);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Main::ReadFileToBytes(const std::string& path) {
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // queried is reported like an absent one.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        engine::Debug::LogWarning("[warning] 文件不存在: " + path);
        return std::nullopt;
    }
    try {
        // Some platforms let a directory be opened as a stream, so it is turned down explicitly;
        // the throw lands in the handler below.
        if (std::filesystem::is_directory(path)) {
            throw std::runtime_error("is a directory");
        }
        std::ifstream in(path, std::ios::binary);
        // If the open failed, the stream's fail bit is already set and this call throws at once,
        // so one handler covers open, seek and read errors.
        in.exceptions(std::ios::failbit | std::ios::badbit);
        in.seekg(0, std::ios::end);
        auto size = static_cast<std::size_t>(in.tellg());
        in.seekg(0, std::ios::beg);
        std::vector<std::uint8_t> bytes(size);
        // An empty file skips the read and returns an empty vector, which callers can tell apart
        // from nullopt.
        if (size > 0) {
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        }
        return bytes;
    } catch (const std::exception& e) {
        engine::Debug::LogError(path + "[error] 读取文件错误: " + e.what());
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> Main::TryLoadLuaFromFile(const std::string& fullpath) {
    auto bytes = ReadFileToBytes(fullpath);
    if (!bytes) {
        return std::nullopt;
    }
    return DecodeToUtf8(*bytes);
}

// Every dot becomes a slash, so the name must come without an extension: "a.txt" would turn into
// "assets/lua/a/txt.txt".
std::string Main::ContentPathOf(std::string_view moduleName) {
    std::string path(moduleName);
    for (char& c : path) {
        if (c == '.') {
            c = '/';
        }
    }
    return LUA_PATH + ToLowerAscii(path) + ".txt";
}

// Tries the three sources in turn and returns the first hit; nullopt means that none had the
// module. A hit in the data store leaves name as the caller gave it.
std::optional<std::vector<std::uint8_t>> Main::LoadLua(std::string& name) {
    if (auto* store = GlobalManager::mLuaDataManager.get()) {
        if (const auto* bytes = store->GetBytes(ToLowerAscii(name), false)) {
            return *bytes;
        }
    }
    // From here on name holds the path, and the caller sees the change even when both remaining
    // lookups find nothing.
    name = ContentPathOf(name);
    if (ResourceManager::IsInitialized()) {
        auto op = ResourceManager::LoadAssetSync(name, std::string(engine::TextAsset::kTypeName));
        std::shared_ptr<engine::TextAsset> asset;
        if (op) {
            // The asset pointer is taken before the handle is released, and the bytes are read
            // through that pointer afterwards.
            asset = op->GetAsset<engine::TextAsset>();
            op->Release();
        }
        if (asset) {
            return asset->bytes();
        }
    }
    // Only this source goes through DecodeToUtf8; bytes from the store or an asset are returned
    // without decoding.
    return TryLoadLuaFromFile(name);
}

// Strips a UTF-8 mark, then blanks at both ends, then one plus sign, and requires the rest to be a
// number: " +12\r\n" is cut to "12" and gives 12.
std::optional<std::int32_t> Main::ParseChannel(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!content.empty() && blank(content.front())) {
        content.remove_prefix(1);
    }
    while (!content.empty() && blank(content.back())) {
        content.remove_suffix(1);
    }
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (content.starts_with('+')) {
        content.remove_prefix(1);
    }
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(content.data(), content.data() + content.size(), value);
    // The whole text must be consumed, so "12a" gives nothing. So does "3000000000", which does
    // not fit in 32 bits.
    if (content.empty() || ec != std::errc() || end != content.data() + content.size()) {
        return std::nullopt;
    }
    return value;
}

void Main::Awake() {
    engine::Screen::sleepTimeout = engine::Screen::NeverSleep;
    engine::Application::runInBackground = true;
    Instance = engine::Ref<Main>(this);
    engine::DontDestroyOnLoad(gameObject());
}

void Main::Start() {
    if (!AppConfig::Initialize()) {
        // Nothing can run without the configuration (frame rate, environments): stop.
        engine::Application::Quit(kExitNoConfiguration);
        return;
    }
    std::string logPath =
        engine::Application::persistentDataPath + "/" + std::string(LogTool::Name);
    engine::Screen::sleepTimeout = engine::Screen::NeverSleep;
    // A log that cannot be opened is reported, and start-up goes on without it.
    try {
        LogTool::Init(logPath);
    } catch (const std::exception& e) {
        LogTool::LogError("RunLogTool", e.what());
    }
    // Reads the configuration, so it must stay after the check above that returns when Initialize
    // fails.
    engine::Application::targetFrameRate = GlobalManager::mAppConfig()->StartupFPS;
    ConfigTool::InitRootPath();
    GlobalManager::Init();
    // Comes last because its answer drives the rest of the chain, which relies on the root paths
    // and managers set up above.
    RequestChannelFile();
}

void Main::RequestChannelFile() {
    std::string location = engine::Application::streamingAssetsPath + "/" + kChannelFileName;
    std::string url = location.find("://") == std::string::npos ? "file://" + location : location;
    auto request = engine::WebRequest::Get(url);
    auto operation = request->SendWebRequest();
    engine::WebRequestFrameHook::Ensure();
    engine::Ref<Main> self(this);
    operation->OnCompleted([self, request, location](engine::AsyncOperation&) {
        Main* main = self.get();
        if (main == nullptr) {
            return;
        }
        if (request->result() != engine::WebRequestResult::Success) {
            LogTool::Log("OnLoadChannel is error:", location);
            // A failed request counts as empty content, so the chain continues without a channel
            // from the file.
            main->OnLoadChannelSucceed("");
        } else {
            main->OnLoadChannelSucceed(request->text());
        }
    });
}

// Empty, unreadable and valid content all end in CheckUpdate; only a valid number changes
// channelID.
void Main::OnLoadChannelSucceed(const std::string& content) {
    LogTool::Log("OnLoadChannelSucceed:", content);
    if (!content.empty()) {
        if (auto channel = ParseChannel(content)) {
            ConfigTool::channelID = *channel;
        } else {
            // Keeps 0, so the configured environment's channel applies.
            LogTool::LogError("OnLoadChannelSucceed: not a decimal integer:", content);
        }
    }
    CheckUpdate();
}

// Continues in one of three ways. An unregistered type moves straight on, a component that is not
// a version check stage is logged and its object destroyed before moving on, and a proper stage
// decides when the chain resumes.
void Main::CheckUpdate() {
    if (engine::TypeRegistry::Find(versionCheckType) != nullptr) {
        engine::GameObject* go = engine::GameObject::Create(kUpdateObjectName);
        auto* stage = dynamic_cast<IVersionCheckStage*>(go->AddComponent(versionCheckType));
        if (stage != nullptr) {
            stage->CheckVersion(Continue(this, &Main::CheckLuaUpdate));
            // Without this return the next step would run at once as well as when the stage
            // answers.
            return;
        }
        LogTool::LogError("CheckUpdate: ", versionCheckType, " is not a version check stage");
        engine::Object::Destroy(go);
    }
    CheckLuaUpdate();
}

// Follows the pattern of CheckUpdate, with NowStartGame as the continuation.
void Main::CheckLuaUpdate() {
    if (engine::TypeRegistry::Find(luaUpdateType) != nullptr) {
        engine::GameObject* go = engine::GameObject::Create(kUpdateLuaObjectName);
        auto* stage = dynamic_cast<ILuaUpdateStage*>(go->AddComponent(luaUpdateType));
        if (stage != nullptr) {
            stage->StartUpdateAsset(Continue(this, &Main::NowStartGame));
            return;
        }
        LogTool::LogError("CheckLuaUpdate: ", luaUpdateType,
                          " is not a script library update stage");
        engine::Object::Destroy(go);
    }
    NowStartGame();
}

void Main::NowStartGame() {
    // This step is public and can be reached by several routes; a second run would add the loader
    // and load the entry module again.
    if (gameStarted_) {
        return;
    }
    gameStarted_ = true;
    LogTool::Log("NowStartGame");
    LogTool::sbFileLog = ConfigTool::bPrintLog();
    // Must precede StarMainLogic: the entry module can be found through LoadLua only once the
    // loader has been added.
    OnBeforeEnterGame();
    StarMainLogic();
}

void Main::OnBeforeEnterGame() {
    LogTool::Log("OnBeforeEnterGame");
    LuaManager::Initialize();
    LogTool::Log("OnBeforeEnterGame Initialize over");
    // The lambda takes name by reference, so the path that LoadLua writes into it reaches the
    // caller. Being static, one loader object serves every call and outlives this function.
    static const LuaManager::Loader loader = [](std::string& name) { return LoadLua(name); };
    LuaManager::AddLoader(loader);
    LogTool::Log("OnBeforeEnterGame AddLoader over");
}

void Main::StarMainLogic() {
    // A failing entry module is the scripts' fault: report it and keep the shell running
    // (the log console and the connection stay usable).
    try {
        LuaManager::LoadLuaModule();
    } catch (const std::exception& e) {
        LogTool::LogError(e.what());
    }
}

void Main::Update() {
    cacheDeltaTime = engine::Time::deltaTime;
    // Frames can run while no connection manager is set, hence the check.
    if (GlobalManager::mSocketManager) {
        GlobalManager::mSocketManager->Update();
    }
}

void Main::OnDestroy() {
    if (GlobalManager::mSocketManager) {
        GlobalManager::mSocketManager->OnDestroy();
    }
    // Clears Instance when it refers to this component or to nothing live, so destroying a second
    // Main leaves a reference to another live one alone.
    if (Instance.get() == this || !Instance) {
        Instance.reset();
    }
}

} // namespace kest
