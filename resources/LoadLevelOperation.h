#pragma once
// Loading the first scene of a scene bundle, additively or replacing the current scenes.
// The callback receives null.
#include <memory>
#include <string>

#include "engine/core/AsyncOperation.h"
#include "resources/LoadOperation.h"

namespace kest {

class LoadLevelOperation : public LoadOperation {
public:
    // Waits for the bundle (name is mapped through the locale variants).
    LoadLevelOperation(const std::string& name, bool isAdditive);
    // A scene load already running.
    LoadLevelOperation(std::shared_ptr<engine::AsyncOperation> request, const std::string& name);

    std::string ToString() const override { return m_BundleName; }
    bool Update() override;
    void Destroy() override;

    // 1 when done, else the running scene load's progress, else 0.
    float progress() const;
    const std::shared_ptr<engine::AsyncOperation>& request() const { return m_Request; }
    bool IsAdditive() const { return m_IsAdditive; }

private:
    std::shared_ptr<engine::AsyncOperation> m_Request;
    bool m_IsAdditive = false;
};

} // namespace kest
