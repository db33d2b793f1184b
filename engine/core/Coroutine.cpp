/*
 * Runs routines step by step, each kept as a record whose wait field says what it is waiting for.
 * An awaiter stores the wait through SetWait as the coroutine suspends; RunFramePhase and
 * RunEndOfFramePhase test it and call Resume once it is met. Finish only marks a record as
 * stopped, and Sweep erases it after the phase's loop, because that loop works on raw pointers. A
 * nested routine shares its parent's record, where current points at the innermost frame.
 */
#include "engine/core/Coroutine.h"

#include "engine/core/Component.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"

#include <algorithm>
#include <string>
#include <vector>

namespace engine {
namespace detail {
namespace {

struct SchedulerState {
    // Held by unique_ptr so that a record keeps its address when the vector grows; promises and
    // snapshots point to it.
    std::vector<std::unique_ptr<RoutineRecord>> records;
    // Incremented before use, so the first id is 1 and 0 is left for the empty handle.
    std::uint64_t nextId = 0;
    std::uint64_t endOfFrameSerial = 0;
};

SchedulerState& S() {
    static SchedulerState state;
    return state;
}

RoutineRecord* FindRecord(std::uint64_t id) {
    for (auto& r : S().records) {
        if (r->id == id) {
            return r.get();
        }
    }
    return nullptr;
}

// A coroutine must not be destroyed while it is executing. If the routine is stopped from within,
// root is kept, and Resume calls this again after the suspension to free the frames.
void Finish(RoutineRecord* r) {
    r->stopped = true;
    r->wait = WaitKind::None;
    r->flag.reset();
    r->predicate = nullptr;
    if (!r->running) {
        r->root.reset();
    }
}

void Resume(RoutineRecord* r) {
    // Cleared before resuming, because the coroutine may set its next wait before resume()
    // returns.
    r->wait = WaitKind::None;
    r->running = true;
    r->current.resume();
    r->running = false;
    // failed needs its own test: when a nested routine throws, the root is still suspended and not
    // done.
    if (r->stopped || r->failed || r->root.done()) {
        Finish(r);
    }
}

// The owner's enabled flag plays no part: routines of a disabled behaviour go on while its object
// is active in the hierarchy.
bool OwnerCanRun(RoutineRecord* r) {
    Behaviour* owner = r->owner;
    return owner != nullptr && !owner->IsDestroyed() && owner->gameObject() != nullptr &&
           owner->gameObject()->activeInHierarchy();
}

void Sweep() {
    auto& records = S().records;
    std::erase_if(records, [](const auto& r) { return r->stopped && !r->running; });
}

// A resumed routine may start others and so grow the list during the loop. Records added meanwhile
// are not visited until a later phase.
std::vector<RoutineRecord*> Snapshot() {
    std::vector<RoutineRecord*> out;
    out.reserve(S().records.size());
    for (auto& r : S().records) {
        out.push_back(r.get());
    }
    return out;
}

} // namespace

double NowScaled() {
    return Time::time;
}
double NowRealtime() {
    return Time::realtimeSinceStartup;
}

Coroutine Scheduler::Start(Behaviour* owner, Routine routine) {
    if (!routine.valid()) {
        return {};
    }
    if (owner == nullptr || owner->IsDestroyed() || owner->gameObject() == nullptr ||
        !owner->gameObject()->activeInHierarchy()) {
        Debug::LogError("Coroutine couldn't be started because the game object '" +
                        (owner != nullptr ? owner->name() : std::string()) + "' is inactive!");
        return {};
    }
    auto& s = S();
    auto record = std::make_unique<RoutineRecord>();
    RoutineRecord* r = record.get();
    r->id = ++s.nextId;
    r->owner = owner;
    r->root = std::move(routine);
    // Must be set before Resume, since the awaiters reach the record through the promise.
    r->root.handle().promise().record = r;
    r->current = r->root.handle();
    s.records.push_back(std::move(record));
    Coroutine handle(r->id);
    // Runs to its first wait now; a finished record is swept at the next phase.
    Resume(r);
    return handle;
}

void Scheduler::Stop(std::uint64_t id) {
    if (RoutineRecord* r = FindRecord(id); r != nullptr && !r->stopped) {
        Finish(r);
    }
}

void Scheduler::StopAll(const Behaviour* owner) {
    for (auto& r : S().records) {
        if (r->owner == owner && !r->stopped) {
            Finish(r.get());
        }
    }
}

bool Scheduler::IsRunning(std::uint64_t id) {
    RoutineRecord* r = FindRecord(id);
    return r != nullptr && !r->stopped;
}

void Scheduler::SetWait(RoutineRecord* r, WaitKind kind) {
    r->wait = kind;
    r->setFrame = Time::frameCount;
    r->setSerial = S().endOfFrameSerial;
}

void Scheduler::RunFramePhase() {
    for (RoutineRecord* r : Snapshot()) {
        if (r->stopped || r->running) {
            continue;
        }
        if (!OwnerCanRun(r)) {
            Finish(r);
            continue;
        }
        bool later = r->setFrame < Time::frameCount;
        bool ready = false;
        switch (r->wait) {
        case WaitKind::NextFrame:
            ready = later;
            break;
        case WaitKind::Seconds:
            // A wait of 0.5 s set at time 2.0 has until 2.5; with frames at 2.2, 2.4 and 2.6 the
            // routine resumes at 2.6.
            ready = later && Time::time >= r->until;
            break;
        case WaitKind::Realtime:
            ready = later && Time::realtimeSinceStartup >= r->until;
            break;
        // This kind and the two below don't test later, so they can be met in the very frame in
        // which they were set.
        case WaitKind::Flag:
            ready = r->flag && *r->flag;
            break;
        case WaitKind::Predicate:
            try {
                // One comparison serves both kinds: WaitUntil stores false and is ready when the
                // predicate returns true, WaitWhile stores true and is ready when it returns
                // false.
                ready = r->predicate && (r->predicate() != r->predicateWhile);
            } catch (const std::exception& e) {
                Debug::LogError(std::string("Routine condition: ") + e.what());
                Finish(r);
            }
            break;
        case WaitKind::Other:
            // An id whose record was already swept counts as ended. If the other routine ends
            // earlier in this loop, the waiting one resumes in the same phase.
            ready = !IsRunning(r->other);
            break;
        case WaitKind::EndOfFrame:
        case WaitKind::None:
            break;
        }
        if (ready && !r->stopped) {
            Resume(r);
        }
    }
    Sweep();
}

void Scheduler::RunEndOfFramePhase() {
    // Raised before the loop to tell old waits from new ones. When it goes from 4 to 5, a wait set
    // earlier carries 4 and resumes, while one set during this phase carries 5 and is held for the
    // next.
    auto serial = ++S().endOfFrameSerial;
    for (RoutineRecord* r : Snapshot()) {
        if (r->stopped || r->running || r->wait != WaitKind::EndOfFrame) {
            continue;
        }
        if (!OwnerCanRun(r)) {
            Finish(r);
            continue;
        }
        if (r->setSerial < serial) {
            Resume(r);
        }
    }
    Sweep();
}

void Scheduler::Reset() {
    for (auto& r : S().records) {
        r->stopped = true;
        // A routine that is running now is only marked; Resume frees its frames once it has
        // suspended.
        if (!r->running) {
            r->root.reset();
        }
    }
    Sweep();
}

std::size_t Scheduler::Count() {
    std::size_t n = 0;
    for (auto& r : S().records) {
        n += r->stopped ? 0 : 1;
    }
    return n;
}

} // namespace detail

// Runs when a routine's body has ended. A nested routine hands control straight to its parent,
// without waiting for another phase, and current moves back to the parent. For a root, or after a
// failure or stop, the no-op coroutine returns control to Resume, which cleans up.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation && !(p.record != nullptr && (p.record->failed || p.record->stopped))) {
        if (p.record != nullptr) {
            p.record->current = p.continuation;
        }
        return p.continuation;
    }
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Exception in routine: ") + e.what());
    } catch (...) {
        Debug::LogError("Exception in routine");
    }
    // Ends the whole chain: FinalAwaiter then does not continue the parent, so a try block around
    // the parent's co_await never sees the exception.
    if (record != nullptr) {
        record->failed = true;
    }
}

} // namespace engine
