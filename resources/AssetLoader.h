#pragma once
// Legacy loaders: one per asset path, holding the loaded asset and a use count.
// ResourceLoader loads from the engine's built-in resources.
#include <memory>
#include <string>

#include "engine/core/Object.h"

namespace kest {

class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    // The asset (loading it when not held yet), or null when nothing could be loaded.
    virtual std::shared_ptr<engine::Object> Load(const std::string& path, bool needForce,
                                                 const std::string& specifyType) = 0;
    virtual bool Unload() = 0;

    std::string assetPath;
    std::shared_ptr<engine::Object> asset;
    int objid = 0;
    int useCount = 0;
};

class ResourceLoader : public AssetLoader {
public:
    std::shared_ptr<engine::Object> Load(const std::string& path, bool needForce,
                                         const std::string& specifyType) override;
    // One use less (not below 0); the asset stays held.
    bool Unload() override;

    // The engine type name for a script-given type name: the shell's own type of that
    // name first, then any registered type; the name itself when none is known.
    static std::string ResolveTypeName(const std::string& specifyType);
};

} // namespace kest
