#pragma once
// Waits between repeated attempts against the content server: 1 s, then doubling up to
// 30 s, without a limit on attempts.
namespace kest {

class RetryBackoff {
public:
    static constexpr double kFirstSeconds = 1.0;
    static constexpr double kMaxSeconds = 30.0;

    // The wait before the next attempt; each call doubles the following one.
    double Next() {
        const double wait = next_;
        next_ = next_ * 2 > kMaxSeconds ? kMaxSeconds : next_ * 2;
        ++attempts_;
        return wait;
    }
    void Reset() {
        next_ = kFirstSeconds;
        attempts_ = 0;
    }
    int attempts() const { return attempts_; }

private:
    double next_ = kFirstSeconds;
    int attempts_ = 0;
};

} // namespace kest
