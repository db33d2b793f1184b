#include "engine/web/WebRequestFrameHook.h"

#include "engine/core/Engine.h"
#include "engine/web/WebRequestPump.h"

namespace engine {

void WebRequestFrameHook::Ensure() {
    // Registered on first use rather than at static initialisation, which would race the
    // frame loop's own statics. Hooks survive Engine::Reset, so one token is enough.
    static int token = 0;
    if (!Engine::HasFrameHook(token)) {
        token = Engine::AddFrameHook(
            FramePhase::EarlyUpdate, Engine::kWebRequestHookOrder, [] { WebRequestPump::Tick(); },
            "WebRequestPump");
    }
}

} // namespace engine
