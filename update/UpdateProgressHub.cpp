/*
 * Passes progress numbers to subscribed listeners and can show them on a terminal. Publish feeds
 * the listeners, and PublishFinished runs the finishers, which share their listener's token so
 * that Unsubscribe removes both.
 */
#include "update/UpdateProgressHub.h"

#include <unistd.h>

#include <cmath>
#include <memory>

#include "boot/LoginSplashView.h"

namespace kest {

int UpdateProgressHub::Subscribe(Listener listener) {
    // Tokens are not reused. 0 stands for "no terminal listener" in terminalToken_, so it must not
    // be handed out here.
    const int token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void UpdateProgressHub::Unsubscribe(int token) {
    listeners_.erase(token);
    finishers_.erase(token);
    if (token == terminalToken_) {
        // Lets EnableTerminalProgress subscribe again later.
        terminalToken_ = 0;
    }
}

void UpdateProgressHub::Publish(double cur, double total, int state) {
    // A listener may unsubscribe itself: iterate over a copy.
    auto copy = listeners_;
    // Because of the copy, a listener removed by another one during this round is still called
    // once more.
    for (auto& [token, listener] : copy) {
        if (listener) {
            listener(cur, total, state);
        }
    }
}

void UpdateProgressHub::PublishFinished() {
    auto copy = finishers_;
    for (auto& [token, finish] : copy) {
        finish();
    }
}

std::string UpdateProgressHub::ProgressText(double cur, double total, int state) {
    // State 1 shows megabytes: 1572864 of 3145728 bytes gives "1.50M/3.00M". Other states show a
    // percentage rounded down, so 999 of 1000 gives 99%, and a total of 0 gives 0%.
    if (state == 1) {
        constexpr double kMegabyte = 1.0 / 1048576.0;
        char a[64];
        char b[64];
        std::snprintf(a, sizeof a, "%.2f", cur * kMegabyte);
        std::snprintf(b, sizeof b, "%.2f", total * kMegabyte);
        return LoginSplashView::Format("{0}M/{1}M", a, b);
    }
    const double ratio = total > 0 ? cur / total : 0.0;
    return LoginSplashView::Format(
        "{0}%", std::to_string(static_cast<long long>(std::floor(ratio * 100.0))));
}

UpdateProgressHub::Listener UpdateProgressHub::TerminalPrinter(std::FILE* out, bool force) {
    if (out == nullptr || (!force && isatty(fileno(out)) == 0)) {
        // A listener that does nothing, so callers can subscribe the result without checking for a
        // terminal.
        return [](double, double, int) {};
    }
    return [out](double cur, double total, int state) {
        const std::string text = ProgressText(cur, total, state);
        // The carriage return overwrites the previous text, and the escape sequence clears what a
        // longer one left behind. No newline is sent, hence the explicit flush.
        std::fprintf(out, "\r%s %s\x1b[K", state == 1 ? "Downloading" : "Installing", text.c_str());
        std::fflush(out);
    };
}

void UpdateProgressHub::EnableTerminalProgress() {
    if (terminalToken_ != 0 || isatty(fileno(stderr)) == 0) {
        return;
    }
    // Shared by pointer because Publish and PublishFinished run copies of the lambdas. It limits
    // the closing newline to once per run of progress, and to none if nothing was shown.
    auto printed = std::make_shared<bool>(false);
    auto printer = TerminalPrinter(stderr);
    terminalToken_ = Subscribe([printer, printed](double cur, double total, int state) {
        *printed = true;
        printer(cur, total, state);
    });
    finishers_.emplace(terminalToken_, [printed] {
        if (*printed) {
            std::fputc('\n', stderr);
            *printed = false;
        }
    });
}

} // namespace kest
