#pragma once
// An engine operation that completes in a later frame (bundle and asset loads, scene
// loads, web requests). Routines can await it; callers may also poll isDone/progress.
#include <functional>

namespace engine {

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;

    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.0f : progress_; }
    // Lower values complete first when several operations finish in one frame.
    int priority = 0;
    // When false, a finished scene load waits before activating (engine semantics).
    bool allowSceneActivation = true;

    // Called once, on the main thread, when the operation completes.
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

    // Forces completion now (reading a result early finishes the operation at once).
    virtual void Complete() {}

protected:
    void SetProgress(float p) { progress_ = p; }
    // Marks the operation done and fires the completion callbacks.
    void Finish();

private:
    bool done_ = false;
    float progress_ = 0.0f;
    std::function<void(AsyncOperation&)> completed_;
};

inline void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (done_) {
        callback(*this);
        return;
    }
    if (completed_) {
        auto previous = std::move(completed_);
        completed_ = [previous = std::move(previous),
                      callback = std::move(callback)](AsyncOperation& op) {
            previous(op);
            callback(op);
        };
    } else {
        completed_ = std::move(callback);
    }
}

inline void AsyncOperation::Finish() {
    if (done_) {
        return;
    }
    done_ = true;
    progress_ = 1.0f;
    if (completed_) {
        auto callback = std::move(completed_);
        completed_ = nullptr;
        callback(*this);
    }
}

} // namespace engine
