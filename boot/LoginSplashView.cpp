/*
 * Shows download progress by filling a bar and writing a label built from a pattern. InitProgress
 * puts the widgets in their starting state, and ShowProgressValue then sets bar and label from one
 * ratio. Each widget is checked on its own, so an unset one is skipped while the others still
 * change.
 */
#include "boot/LoginSplashView.h"

#include <cmath>
#include <cstdio>

namespace kest {
namespace {

std::string TwoDecimals(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

} // namespace

// Scans the pattern once, so braces inside an inserted argument are not expanded again. Only {0}
// and {1} are replaced; {2} or an unclosed brace is copied as it stands.
std::string LoginSplashView::Format(const std::string& pattern, const std::string& a0,
                                    const std::string& a1) {
    std::string out;
    out.reserve(pattern.size() + a0.size() + a1.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            (pattern[i + 1] == '0' || pattern[i + 1] == '1')) {
            out += pattern[i + 1] == '0' ? a0 : a1;
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

void LoginSplashView::InitProgress() {
    if (auto* root = updateRoot.get()) {
        root->SetActive(true);
    }
    if (auto* start = startTxt.get()) {
        start->SetActive(false);
    }
    if (auto* bar = updateProgress.get()) {
        bar->set_fillAmount(0.0f);
    }
    if (auto* text = updateProgressTxt.get()) {
        text->text.clear();
    }
}

void LoginSplashView::ShowProgressValue(double cur, double total, int state) {
    // A zero total (nothing to download yet) shows an empty bar rather than 0/0.
    double ratio = total > 0 ? cur / total : 0.0;
    std::string label;
    if (state == 1) {
        constexpr double kMegabyte = 1.0 / 1048576.0; // 2^-20
        double curMb = cur * kMegabyte;
        double totalMb = total * kMegabyte;
        ratio = totalMb > 0 ? curMb / totalMb : 0.0;
        label = Format(hint, TwoDecimals(curMb), TwoDecimals(totalMb));
    } else {
        // Floor holds 100% back until cur reaches total: 1 of 8 gives 0.125, then 12.5, shown as
        // 12%.
        label = Format(hint2, std::to_string(static_cast<long long>(std::floor(ratio * 100.0))));
    }
    if (auto* bar = updateProgress.get()) {
        bar->set_fillAmount(static_cast<float>(ratio));
    }
    if (auto* text = updateProgressTxt.get()) {
        text->text = label;
    }
}

} // namespace kest
