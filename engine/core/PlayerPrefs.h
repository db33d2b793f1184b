#pragma once
// Persistent key-value preferences in Application::persistentDataPath + "/PlayerPrefs.json"
// (a JSON object of key -> {"t": "int"|"float"|"string", "v": value}). Loaded on first
// use, written by Save (temp file and rename) and at engine shutdown. A key holds one kind:
// reading it as another kind gives the default.
#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
public:
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetInt(std::string_view key, int value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetFloat(std::string_view key, float value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = "");
    static void SetString(std::string_view key, std::string_view value);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Writes the file when something changed; false (and an error line) on failure.
    static bool Save();

    // The file path in use.
    static std::string FilePath();
    // Forgets the in-memory state without saving (the next call reloads the file).
    static void Unload();
};

} // namespace engine
