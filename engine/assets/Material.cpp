/*
 * Copies materials and looks up their properties and keywords. Each kind of property has its own
 * map, so a name set as a colour is not found by GetVector. Getters answer a missing name with
 * zeros or null and add no entry.
 */
#include "engine/assets/Material.h"

#include <algorithm>

namespace engine {

std::shared_ptr<Material> Material::Clone() const {
    // The maps are copied, so later sets on one material leave the other alone; the shader and
    // textures themselves stay shared.
    auto copy = std::make_shared<Material>(name());
    copy->shaderName_ = shaderName_;
    copy->shader_ = shader_;
    copy->floats_ = floats_;
    copy->colors_ = colors_;
    copy->vectors_ = vectors_;
    copy->textures_ = textures_;
    copy->keywords_ = keywords_;
    return copy;
}

// Tells a stored zero from a missing name, which the getters cannot.
bool Material::HasProperty(std::string_view name) const {
    return floats_.contains(name) || colors_.contains(name) || vectors_.contains(name) ||
           textures_.contains(name);
}

float Material::GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}

Material::Vector4 Material::GetColor(std::string_view name) const {
    auto it = colors_.find(name);
    return it == colors_.end() ? Vector4{0, 0, 0, 0} : it->second;
}

Material::Vector4 Material::GetVector(std::string_view name) const {
    auto it = vectors_.find(name);
    return it == vectors_.end() ? Vector4{0, 0, 0, 0} : it->second;
}

std::shared_ptr<Texture> Material::GetTexture(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second;
}

void Material::EnableKeyword(const std::string& keyword) {
    if (!IsKeywordEnabled(keyword)) {
        keywords_.push_back(keyword);
    }
}

void Material::DisableKeyword(const std::string& keyword) {
    // Removes every copy, since SetShaderKeywords may have stored duplicates.
    keywords_.erase(std::remove(keywords_.begin(), keywords_.end(), keyword), keywords_.end());
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

} // namespace engine
