/*
 * Runs deferred loads, either when the frame loop pumps the queue or as soon as a caller reads a
 * result. Both paths end in Complete, which does the work the first time and returns at once when
 * the operation is already done. An operation read early therefore stays queued harmlessly until a
 * later pump removes it.
 */
#include "engine/assets/AssetRequests.h"

#include <deque>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Resources.h"
#include "engine/core/Engine.h"
#include "engine/core/Time.h"

namespace engine {
namespace {

struct Pending {
    std::shared_ptr<AsyncOperation> op;
    int frame;
};

std::deque<Pending>& Queue() {
    static std::deque<Pending> queue;
    return queue;
}

} // namespace

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() {
    Complete();
    return bundle_;
}

void AssetBundleCreateRequest::Complete() {
    if (isDone()) {
        return;
    }
    // Moving the function out first keeps a nested Complete call from running the load twice, and
    // frees its captures when this call ends.
    auto load = std::move(load_);
    load_ = nullptr;
    if (load) {
        bundle_ = load();
    }
    Finish();
}

std::shared_ptr<Object> AssetBundleRequest::asset() {
    Complete();
    return assets_.empty() ? nullptr : assets_.front();
}

std::vector<std::shared_ptr<Object>> AssetBundleRequest::allAssets() {
    Complete();
    return assets_;
}

void AssetBundleRequest::Complete() {
    if (isDone()) {
        return;
    }
    auto load = std::move(load_);
    load_ = nullptr;
    if (load) {
        assets_ = load();
    }
    Finish();
}

void DeferredOperation::Complete() {
    if (isDone()) {
        return;
    }
    auto work = std::move(work_);
    work_ = nullptr;
    if (work) {
        work();
    }
    Finish();
}

// The static's initializer runs once per process, so repeated calls don't add a second hook or
// listener.
void AssetLoadQueue::EnsureHooked() {
    static const bool hooked = [] {
        Engine::AddFrameHook(FramePhase::EarlyUpdate, Engine::kAssetLoadHookOrder, Update,
                             "asset loads");
        // An engine reset (between tests, at shutdown) forgets pending loads and bundles.
        Engine::AddResetListener([] {
            // Pending operations are dropped without being completed, before the bundles they
            // might use are unloaded.
            Queue().clear();
            for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
                bundle->Unload(true);
            }
            Resources::ResetBuiltin();
            Resources::SweepUnusedAssets();
        });
        return true;
    }();
    (void)hooked;
}

void AssetLoadQueue::Add(std::shared_ptr<AsyncOperation> op) {
    EnsureHooked();
    Queue().push_back({std::move(op), Time::frameCount});
}

// With start frames 5, 5, 6 in frame 6, the first two complete and the third is stepped over and
// stays.
void AssetLoadQueue::Update() {
    auto& queue = Queue();
    // Completion may start new operations; those wait for the next frame.
    std::size_t n = queue.size();
    for (std::size_t i = 0; i < n && !queue.empty();) {
        if (queue[i].frame >= Time::frameCount) {
            ++i;
            continue;
        }
        // The entry leaves the queue before Complete runs, because Complete may add to the queue
        // and invalidate references into it.
        auto op = std::move(queue[i].op);
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        --n;
        op->Complete();
    }
}

// Unlike Update, this ignores start frames and also completes operations added along the way.
void AssetLoadQueue::CompleteAll() {
    auto& queue = Queue();
    while (!queue.empty()) {
        auto op = std::move(queue.front().op);
        queue.pop_front();
        op->Complete();
    }
}

int AssetLoadQueue::PendingCount() {
    int count = 0;
    for (const auto& p : Queue()) {
        count += p.op->isDone() ? 0 : 1;
    }
    return count;
}

} // namespace engine
