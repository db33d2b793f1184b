#pragma once
// Listeners of the content update's progress, besides the splash view: the shell
// subscribes a terminal printer when it runs in a terminal. Main thread only.
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace kest {

class UpdateProgressHub {
public:
    // cur and total in bytes for state 1 (download), line counts for state 2 (list).
    using Listener = std::function<void(double cur, double total, int state)>;

    static int Subscribe(Listener listener);
    static void Unsubscribe(int token);
    static void Publish(double cur, double total, int state);
    // Called once when the version check has finished (ends a terminal line).
    static void PublishFinished();

    // The splash view's text for a progress report: "1.75M/3.50M" in state 1, "42%"
    // otherwise, with the splash's default patterns.
    static std::string ProgressText(double cur, double total, int state);

    // A listener that rewrites one line of out ("\r" + text) when out is a terminal, and
    // prints nothing otherwise; force prints to any stream (tests, logs).
    static Listener TerminalPrinter(std::FILE* out = stderr, bool force = false);
    // Subscribes TerminalPrinter(stderr) once; what kest-shell calls at start-up.
    static void EnableTerminalProgress();

private:
    static inline std::map<int, Listener> listeners_;
    static inline std::map<int, std::function<void()>> finishers_;
    static inline int nextToken_ = 1;
    static inline int terminalToken_ = 0;
};

} // namespace kest
