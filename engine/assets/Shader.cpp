/*
 * Keeps a list of constructed shaders in construction order, which the constructor and destructor
 * maintain and lookup by name walks from the newest end.
 */
#include "engine/assets/Shader.h"

#include <algorithm>
#include <vector>

namespace engine {
namespace {

std::vector<Shader*>& Live() {
    static std::vector<Shader*> live;
    return live;
}

} // namespace

Shader::Shader(std::string name, bool supported) : Object(std::move(name)), supported_(supported) {
    Live().push_back(this);
}

Shader::~Shader() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    auto& live = Live();
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if ((*it)->name() == name && !(*it)->IsDestroyed()) {
            // The list holds raw pointers, so ownership is regained through the object's weak
            // self-reference. A shader that no shared_ptr owns gives null here, and the search
            // goes on to an older one.
            auto self = (*it)->weak_from_this().lock();
            if (self) {
                return std::static_pointer_cast<Shader>(self);
            }
        }
    }
    return nullptr;
}

} // namespace engine
