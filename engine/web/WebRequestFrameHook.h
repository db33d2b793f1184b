#pragma once
// Ties the web request pump to the frame loop, so that requests advance once per frame
// without anyone calling WebRequestPump::Tick by hand.

namespace engine {

class WebRequestFrameHook {
public:
    // Registers WebRequestPump::Tick as an EarlyUpdate hook unless it is registered
    // already (also after someone removed it). Cheap enough to call on every request.
    static void Ensure();
};

} // namespace engine
