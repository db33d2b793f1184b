#pragma once
// The asynchronous operations of the asset layer. They complete in a later frame, when
// the frame loop calls AssetLoadQueue::Update; reading a result early finishes the
// operation at once.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

namespace engine {

class AssetBundle;

class AssetBundleCreateRequest : public AsyncOperation {
public:
    explicit AssetBundleCreateRequest(std::function<std::shared_ptr<AssetBundle>()> load)
        : load_(std::move(load)) {}
    // The loaded bundle, or null when the load failed.
    std::shared_ptr<AssetBundle> assetBundle();
    void Complete() override;

private:
    std::function<std::shared_ptr<AssetBundle>()> load_;
    std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AsyncOperation {
public:
    explicit AssetBundleRequest(std::function<std::vector<std::shared_ptr<Object>>()> load)
        : load_(std::move(load)) {}
    // The first loaded asset, or null.
    std::shared_ptr<Object> asset();
    std::vector<std::shared_ptr<Object>> allAssets();
    void Complete() override;

private:
    std::function<std::vector<std::shared_ptr<Object>>()> load_;
    std::vector<std::shared_ptr<Object>> assets_;
};

// An operation whose whole work is one function, run when it completes.
class DeferredOperation : public AsyncOperation {
public:
    explicit DeferredOperation(std::function<void()> work) : work_(std::move(work)) {}
    void Complete() override;

private:
    std::function<void()> work_;
};

// Pending operations in start order. An operation started in frame N completes in the
// first Update of a frame after N.
class AssetLoadQueue {
public:
    static void Add(std::shared_ptr<AsyncOperation> op);
    // Completes every operation started before the current frame; the frame loop calls it
    // once per frame.
    static void Update();
    // Completes everything pending (shutdown, tests).
    static void CompleteAll();
    static int PendingCount();
    // Installs the per-frame pump and the engine-reset clean-up (once).
    static void EnsureHooked();
};

} // namespace engine
