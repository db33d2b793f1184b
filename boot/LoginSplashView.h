#pragma once
// The splash view with the download progress bar shown during the content update.
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

#include <string>

namespace kest {

class LoginSplashView : public engine::Behaviour {
public:
    std::string hint = "{0}M/{1}M";
    std::string hint2 = "{0}%";
    engine::Ref<engine::GameObject> updateRoot;
    engine::Ref<engine::GameObject> startTxt;
    engine::Ref<engine::Image> updateProgress;
    engine::Ref<engine::Text> updateProgressTxt;

    // Shows the progress area, hides the start text, empties the bar and its text.
    void InitProgress();
    // cur and total in bytes. State 1 shows megabytes ("1.75M/3.50M"); any other state a
    // whole percentage ("42%").
    void ShowProgressValue(double cur, double total, int state);

    // Replaces "{0}", "{1}", ... in a pattern.
    static std::string Format(const std::string& pattern, const std::string& a0,
                              const std::string& a1 = {});
};

KEST_TYPE(LoginSplashView, (engine::Behaviour),
          (hint, hint2, updateRoot, startTxt, updateProgress, updateProgressTxt))

} // namespace kest
