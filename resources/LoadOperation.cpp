/*
 * Holds what all load operations share: firing the callback once, handing Release and Preserve on
 * to ResourceManager, and waiting.
 */
#include "resources/LoadOperation.h"

#include <exception>

#include "boot/LogTool.h"
#include "resources/ResourceManager.h"

namespace kest {

void LoadOperation::FireCallback() {
    if (!m_Callback) {
        return;
    }
    // Cleared before the call, so a callback that releases or reloads cannot fire twice.
    auto callback = std::move(m_Callback);
    // A moved-from std::function has an unspecified value; the assignment makes sure HasCallback
    // is false.
    m_Callback = nullptr;
    try {
        callback(m_Asset);
    } catch (const std::exception& e) {
        LogTool::LogError(e.what());
    } catch (...) {
        LogTool::LogError(std::string_view("unknown exception in a load callback"));
    }
}

void LoadOperation::Release() {
    ResourceManager::ReleaseOperation(this);
}

void LoadOperation::Preserve() {
    ResourceManager::Preserve(m_BundleName);
}

engine::WaitWhile LoadOperation::Wait() const {
    // A weak pointer, so waiting does not keep the operation alive; if it is destroyed, the wait
    // ends.
    std::weak_ptr<const LoadOperation> weak = weak_from_this();
    return engine::WaitWhile{[weak] {
        auto self = weak.lock();
        return self && self->MoveNext();
    }};
}

} // namespace kest
