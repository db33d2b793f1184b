/*
 * Loads resources through one loader per normalised path, kept in a map for reuse. LoadAsset
 * shortens the path, reads an optional type from the JSON parameter, finds or creates the loader,
 * and runs its Load on each call, cached or not. A static slot holds the manager constructed last.
 */
#include "resources/ResMgr.h"

#include <boost/json.hpp>

namespace kest {
namespace {

ResMgr*& MainSlot() {
    static ResMgr* main = nullptr;
    return main;
}

std::string SpecifyType(const std::string& param) {
    if (param.empty()) {
        return {};
    }
    std::error_code ec;
    // The error_code overload reports malformed text through ec instead of throwing, so bad JSON
    // simply yields an empty type.
    const boost::json::value v = boost::json::parse(param, ec);
    if (ec || !v.is_object()) {
        return {};
    }
    const boost::json::value* t = v.get_object().if_contains("specifytype");
    return t != nullptr && t->is_string() ? std::string(t->get_string()) : std::string();
}

} // namespace

ResMgr::ResMgr() {
    MainSlot() = this;
}

ResMgr::~ResMgr() {
    // An older manager destroyed late must not clear the slot of a newer one.
    if (MainSlot() == this) {
        MainSlot() = nullptr;
    }
}

ResMgr* ResMgr::Main() {
    return MainSlot();
}

std::string ResMgr::toRelatePath(const std::string& full_path) {
    static const std::string kPrefix = "Assets/Resources/";
    if (!full_path.starts_with(kPrefix)) {
        return full_path;
    }
    std::string path = full_path;
    const auto dot = path.rfind('.');
    // Only the last dot cuts: "Assets/Resources/ui/a.b.png" becomes "ui/a.b".
    if (dot != std::string::npos && dot >= kPrefix.size()) {
        path.erase(dot);
    }
    return path.substr(kPrefix.size());
}

std::string ResMgr::LoadAsset(const std::string& respath, bool needCheck,
                              const std::string& param) {
    const std::string path = toRelatePath(respath);
    const std::string type = SpecifyType(param);
    AssetLoader* loader = GetAssetLoader(path);
    if (loader == nullptr) {
        loader = CreateAssetLoader(path, param);
    }
    loader->Load(path, needCheck, type);
    return loader->assetPath;
}

AssetLoader* ResMgr::GetAssetLoader(const std::string& assetPath) const {
    auto it = assetloaders.find(assetPath);
    return it != assetloaders.end() ? it->second.get() : nullptr;
}

AssetLoader* ResMgr::CreateAssetLoader(const std::string& assetPath, const std::string&) {
    auto loader = std::make_unique<ResourceLoader>();
    loader->assetPath = assetPath;
    AssetLoader* raw = loader.get();
    // An existing loader under this key is destroyed here; raw stays valid because the move
    // transfers only ownership.
    assetloaders[assetPath] = std::move(loader);
    return raw;
}

} // namespace kest
