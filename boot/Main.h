#pragma once
// The start-up component of the start scene. Its Start runs the whole start-up chain in
// order: configuration and locale, log file, frame rate, root paths, GlobalManager.Init,
// the channel file, the version check, the script library update, and finally the Lua
// environment with the script loader and the scripts' Main. Each frame it pumps the
// connection manager; when destroyed it shuts the connection down.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace kest {

class Main : public engine::Behaviour {
public:
    // Prefix of script paths in the content packages.
    static constexpr const char* LUA_PATH = "assets/lua/";
    static constexpr const char* kChannelFileName = "channel_id.txt";
    // Scene objects and component types of the stages the content update provides
    // (boot/MainStages.h).
    static constexpr const char* kUpdateObjectName = "UPDATE";
    static constexpr const char* kUpdateLuaObjectName = "UPDATE_LUA";
    static inline std::string versionCheckType = "AssetsUpdater";
    static inline std::string luaUpdateType = "LuaUpdate";
    // Exit code when start-up cannot go on (no configuration asset).
    static constexpr int kExitNoConfiguration = 3;

    // The one Main component.
    static inline engine::Ref<Main> Instance;
    // The duration of the last frame, seconds.
    float cacheDeltaTime = 0;

    // A plain file read; nothing (and a console line) when it is missing or unreadable.
    static std::optional<std::vector<std::uint8_t>> ReadFileToBytes(const std::string& path);
    // The file's text re-encoded as UTF-8 without byte order mark (the mark selects
    // UTF-8, UTF-16 LE/BE or UTF-32 LE/BE; default UTF-8).
    static std::optional<std::vector<std::uint8_t>> TryLoadLuaFromFile(const std::string& fullpath);
    // Text decoding with byte-order-mark detection (exposed for tests).
    static std::vector<std::uint8_t> DecodeToUtf8(const std::vector<std::uint8_t>& bytes);

    // The script loader: data store, then content, then a plain file. May rewrite name to
    // the content path (the chunk name).
    static std::optional<std::vector<std::uint8_t>> LoadLua(std::string& name);
    // "Battle.Skill.Fire" -> "assets/lua/battle/skill/fire.txt".
    static std::string ContentPathOf(std::string_view moduleName);

    // The chain's steps after the log system (public: the channel request and the stages
    // continue through them).
    void OnLoadChannelSucceed(const std::string& content);
    void CheckUpdate();
    void CheckLuaUpdate();
    void NowStartGame();
    void OnBeforeEnterGame();
    void StarMainLogic();

    // Parses the channel file's content: trimmed decimal integer, or nothing.
    static std::optional<std::int32_t> ParseChannel(std::string_view content);

    bool gameStarted() const { return gameStarted_; }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void RequestChannelFile();

    bool gameStarted_ = false;
};

KEST_TYPE(Main, (engine::Behaviour), (cacheDeltaTime))

} // namespace kest
