#pragma once
// Step-wise routines as C++20 coroutines. A routine is a function returning Routine; a
// Behaviour starts it with StartCoroutine and the frame loop resumes it. Inside a routine:
//
//     co_await nullptr;                      // or NextFrame{}: resume next frame
//     co_await WaitForSeconds{0.5f};         // scaled time (Time::time)
//     co_await WaitForSecondsRealtime{1.0f}; // unscaled (Time::realtimeSinceStartup)
//     co_await WaitForEndOfFrame{};          // after LateUpdate of this frame
//     co_await OtherRoutine(args);           // run a nested routine to its end
//     co_await operation;                    // an AsyncOperation (or shared_ptr to one)
//     co_await WaitUntil{[&] { return ready; }};
//     co_await startedCoroutine;             // a Coroutine handle: until it ends
//
// Timed and frame waits are checked in the routine phase of each frame, after Update,
// and never in the frame in which they were started. An operation that is already done
// does not suspend; otherwise the routine resumes in the routine phase of the frame in
// which the operation completed (or the next one when it completes later in a frame).
// A routine stops when its owner is destroyed, when the owner's scene object is
// deactivated, or by StopCoroutine/StopAllCoroutines; stopping destroys the coroutine
// frames (nested ones included) at once or, while the routine is running, right after it
// suspends. An exception escaping a routine is logged and ends it.
#include "engine/core/AsyncOperation.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Behaviour;

struct NextFrame {};
struct WaitForSeconds {
    float seconds = 0;
};
struct WaitForSecondsRealtime {
    float seconds = 0;
};
struct WaitForEndOfFrame {};
struct WaitUntil {
    std::function<bool()> predicate;
};
struct WaitWhile {
    std::function<bool()> predicate;
};

namespace detail {
struct RoutineRecord;
}

// A handle of a started routine; empty when the routine could not start.
class Coroutine {
public:
    Coroutine() = default;
    explicit Coroutine(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const { return id_; }
    // Still running (not finished, not stopped).
    bool IsRunning() const;
    explicit operator bool() const { return id_ != 0; }
    bool operator==(const Coroutine&) const = default;

private:
    std::uint64_t id_ = 0;
};

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        detail::RoutineRecord* record = nullptr;
        std::coroutine_handle<> continuation;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        template <class T>
        decltype(auto) await_transform(T&& value);
    };

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }
    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }

private:
    Handle handle_;
};

namespace detail {

enum class WaitKind { None, NextFrame, Seconds, Realtime, EndOfFrame, Flag, Predicate, Other };

struct RoutineRecord {
    std::uint64_t id = 0;
    Behaviour* owner = nullptr;
    Routine root;
    // The innermost suspended frame (resumed by the scheduler).
    std::coroutine_handle<> current;
    WaitKind wait = WaitKind::None;
    int setFrame = 0;
    std::uint64_t setSerial = 0;
    double until = 0;
    std::shared_ptr<bool> flag;
    std::function<bool()> predicate;
    bool predicateWhile = false;
    std::uint64_t other = 0;
    bool running = false;
    bool stopped = false;
    bool failed = false;
};

// The routine scheduler driven by the frame loop (main thread only).
class Scheduler {
public:
    static Coroutine Start(Behaviour* owner, Routine routine);
    static void Stop(std::uint64_t id);
    static void StopAll(const Behaviour* owner);
    static bool IsRunning(std::uint64_t id);
    // The routine phase (after Update) and the end-of-frame phase.
    static void RunFramePhase();
    static void RunEndOfFramePhase();
    // Stops and frees every routine.
    static void Reset();
    static std::size_t Count();

    // Used by the awaiters.
    static void SetWait(RoutineRecord* r, WaitKind kind);
};

template <class Promise>
inline RoutineRecord* RecordOf(std::coroutine_handle<Promise> h) {
    return h.promise().record;
}

struct SimpleWait {
    WaitKind kind;
    double until = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        auto* r = RecordOf(h);
        r->current = h;
        Scheduler::SetWait(r, kind);
        r->until = until;
    }
    void await_resume() const noexcept {}
};

struct FlagWait {
    std::shared_ptr<bool> flag;
    bool await_ready() const noexcept { return *flag; }
    void await_suspend(Routine::Handle h) {
        auto* r = RecordOf(h);
        r->current = h;
        Scheduler::SetWait(r, WaitKind::Flag);
        r->flag = flag;
    }
    void await_resume() const noexcept {}
};

struct PredicateWait {
    std::function<bool()> predicate;
    bool isWhile;
    bool await_ready() const { return predicate() != isWhile; }
    void await_suspend(Routine::Handle h) {
        auto* r = RecordOf(h);
        r->current = h;
        Scheduler::SetWait(r, WaitKind::Predicate);
        r->predicate = std::move(predicate);
        r->predicateWhile = isWhile;
    }
    void await_resume() const noexcept {}
};

struct OtherWait {
    std::uint64_t other;
    bool await_ready() const { return !Scheduler::IsRunning(other); }
    void await_suspend(Routine::Handle h) {
        auto* r = RecordOf(h);
        r->current = h;
        Scheduler::SetWait(r, WaitKind::Other);
        r->other = other;
    }
    void await_resume() const noexcept {}
};

struct NestedWait {
    Routine child;
    bool await_ready() const noexcept { return !child.valid() || child.done(); }
    std::coroutine_handle<> await_suspend(Routine::Handle parent) {
        auto* r = RecordOf(parent);
        auto h = child.handle();
        h.promise().record = r;
        h.promise().continuation = parent;
        r->current = h;
        return h;
    }
    void await_resume() const noexcept {}
};

double NowScaled();
double NowRealtime();

template <class T>
auto MakeAwaiter(T&& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, NextFrame>) {
        return SimpleWait{WaitKind::NextFrame};
    } else if constexpr (std::is_same_v<D, WaitForSeconds>) {
        return SimpleWait{WaitKind::Seconds, NowScaled() + value.seconds};
    } else if constexpr (std::is_same_v<D, WaitForSecondsRealtime>) {
        return SimpleWait{WaitKind::Realtime, NowRealtime() + value.seconds};
    } else if constexpr (std::is_same_v<D, WaitForEndOfFrame>) {
        return SimpleWait{WaitKind::EndOfFrame};
    } else if constexpr (std::is_same_v<D, WaitUntil>) {
        return PredicateWait{std::forward<T>(value).predicate, false};
    } else if constexpr (std::is_same_v<D, WaitWhile>) {
        return PredicateWait{std::forward<T>(value).predicate, true};
    } else if constexpr (std::is_same_v<D, Coroutine>) {
        return OtherWait{value.id()};
    } else if constexpr (std::is_same_v<D, Routine>) {
        static_assert(std::is_rvalue_reference_v<T&&>, "co_await a routine by value");
        return NestedWait{std::move(value)};
    } else if constexpr (std::is_base_of_v<AsyncOperation, D>) {
        auto flag = std::make_shared<bool>(value.isDone());
        if (!*flag) {
            value.OnCompleted([flag](AsyncOperation&) { *flag = true; });
        }
        return FlagWait{flag};
    } else {
        // std::shared_ptr<Op> with Op derived from AsyncOperation.
        using E = typename D::element_type;
        static_assert(std::is_base_of_v<AsyncOperation, E>, "not awaitable in a Routine");
        auto flag = std::make_shared<bool>(!value || value->isDone());
        if (!*flag) {
            value->OnCompleted([flag](AsyncOperation&) { *flag = true; });
        }
        return FlagWait{flag};
    }
}

} // namespace detail

template <class T>
decltype(auto) Routine::promise_type::await_transform(T&& value) {
    return detail::MakeAwaiter(std::forward<T>(value));
}

inline bool Coroutine::IsRunning() const {
    return detail::Scheduler::IsRunning(id_);
}

} // namespace engine
