/*
 * Holds a material's state: a shader name beside a shared shader pointer, one map for each kind of
 * property, and a keyword list. Setters insert or overwrite by name without consulting the shader,
 * so the maps can hold names it does not use.
 */
#pragma once
// A shader with property values (floats, colours, vectors, textures) and keywords.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Shader.h"
#include "engine/assets/Texture2D.h"

namespace engine {

class Material : public Object {
public:
    static constexpr std::string_view kTypeName = "Material";
    using Vector4 = std::array<float, 4>; // colours are r, g, b, a

    explicit Material(std::string name = {}) : Object(std::move(name)) {}
    std::string_view TypeName() const override { return kTypeName; }

    // A new material with the same shader, values and keywords.
    std::shared_ptr<Material> Clone() const;

    const std::string& shaderName() const { return shaderName_; }
    const std::shared_ptr<Shader>& shader() const { return shader_; }
    // Name and pointer are stored independently, so the name is kept even when the pointer is
    // null.
    void SetShader(std::string name, std::shared_ptr<Shader> shader) {
        shaderName_ = std::move(name);
        shader_ = std::move(shader);
    }

    bool HasProperty(std::string_view name) const;
    float GetFloat(std::string_view name) const;
    void SetFloat(const std::string& name, float value) { floats_[name] = value; }
    Vector4 GetColor(std::string_view name) const;
    void SetColor(const std::string& name, Vector4 value) { colors_[name] = value; }
    Vector4 GetVector(std::string_view name) const;
    void SetVector(const std::string& name, Vector4 value) { vectors_[name] = value; }
    std::shared_ptr<Texture> GetTexture(std::string_view name) const;
    // A null texture still makes an entry: HasProperty then reports the name, while GetTexture
    // returns null just as for a missing one.
    void SetTexture(const std::string& name, std::shared_ptr<Texture> value) {
        textures_[name] = std::move(value);
    }

    void EnableKeyword(const std::string& keyword);
    void DisableKeyword(const std::string& keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    const std::vector<std::string>& shaderKeywords() const { return keywords_; }
    // Replaces the whole list as given, keeping its order and any duplicates; only EnableKeyword
    // filters them.
    void SetShaderKeywords(std::vector<std::string> keywords) { keywords_ = std::move(keywords); }

private:
    std::string shaderName_;
    std::shared_ptr<Shader> shader_;
    // The transparent std::less<> lets the getters search with a string_view without first
    // building a std::string.
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, Vector4, std::less<>> colors_;
    std::map<std::string, Vector4, std::less<>> vectors_;
    // Holding a shared_ptr keeps each texture in use for the unused-asset sweep as long as this
    // material lives.
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures_;
    std::vector<std::string> keywords_;
};

} // namespace engine
