/*
 * Keeps shared sprites in a map keyed by the name each had when it was added, so a later rename
 * does not move the entry. Names are listed in the map's sorted order.
 */
#pragma once
// Sprites packed into one texture, found by name.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Sprite.h"

namespace engine {

class SpriteAtlas : public Object {
public:
    static constexpr std::string_view kTypeName = "SpriteAtlas";
    using Object::Object;
    std::string_view TypeName() const override { return kTypeName; }

    // The sprite of that name, or null.
    std::shared_ptr<Sprite> GetSprite(std::string_view name) const {
        auto it = sprites_.find(std::string(name));
        return it == sprites_.end() ? nullptr : it->second;
    }
    int spriteCount() const { return static_cast<int>(sprites_.size()); }
    std::vector<std::string> GetSpriteNames() const {
        std::vector<std::string> names;
        for (const auto& [name, sprite] : sprites_) {
            names.push_back(name);
        }
        return names;
    }
    // The sprite must not be null, since its name is read first; the pointer is moved only in the
    // assignment itself. A second sprite of the same name replaces the first.
    void Add(std::shared_ptr<Sprite> sprite) { sprites_[sprite->name()] = std::move(sprite); }

private:
    std::map<std::string, std::shared_ptr<Sprite>, std::less<>> sprites_;
};

} // namespace engine
