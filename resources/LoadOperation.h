#pragma once
// The handle every load request returns. It carries the bundle name (after locale variant
// mapping), the loaded asset once it is there, a state and an optional one-shot callback.
// An unreleased operation is what keeps its bundle and the bundle's dependencies loaded:
// the holder calls Release exactly once. A step-wise routine can wait on it
// (co_await op->Wait()) as it waits on an enumerator.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Coroutine.h"
#include "engine/core/Object.h"

namespace kest {

enum class LoadState : std::int32_t { WaitAssetBundle = 0, WaitMainAsset = 1, AllDone = 2 };

using LoadCallback = std::function<void(const std::shared_ptr<engine::Object>& asset)>;

class LoadOperation : public std::enable_shared_from_this<LoadOperation> {
public:
    virtual ~LoadOperation() = default;
    LoadOperation(const LoadOperation&) = delete;
    LoadOperation& operator=(const LoadOperation&) = delete;

    virtual std::string ToString() const = 0;
    // The enumerator face: MoveNext is true while the operation is not done, Current is
    // always null, Reset does nothing.
    bool MoveNext() const { return m_State != LoadState::AllDone; }
    std::shared_ptr<engine::Object> Current() const { return nullptr; }
    void Reset() {}
    // Advances the state; true when the callback is due.
    virtual bool Update() = 0;
    // Makes the operation inert: no callback, no asset, AllDone, no request.
    virtual void Destroy() = 0;

    void SetCallback(LoadCallback action) { m_Callback = std::move(action); }
    // Invokes the callback (at most once); an exception it throws is logged.
    void FireCallback();

    bool IsAsync() const { return m_IsAsync; }
    const std::string& BundleName() const { return m_BundleName; }
    LoadState State() const { return m_State; }
    bool IsAllDone() const { return m_State == LoadState::AllDone; }
    bool HasCallback() const { return static_cast<bool>(m_Callback); }

    // Hands the operation back to the resource manager (once).
    void Release();
    // Keeps the operation's bundle through GC and Clear.
    void Preserve();

    // Waits frame by frame until the operation is done.
    engine::WaitWhile Wait() const;

protected:
    LoadOperation() = default;

    std::string m_BundleName;
    std::shared_ptr<engine::Object> m_Asset;
    LoadState m_State = LoadState::WaitAssetBundle;
    LoadCallback m_Callback;
    bool m_IsAsync = false;
};

} // namespace kest
