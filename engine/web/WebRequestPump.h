#pragma once
// Drives every running web request: one non-blocking step per frame on the main thread.
// The frame loop calls Tick once per frame (registered with the first request); tests
// may also call it directly.
#include <cstddef>
#include <memory>

namespace engine {

class WebRequest;
class WebRequestAsyncOperation;

class WebRequestPump {
public:
    // Moves transfers on, hands received bytes to their handlers, and completes the
    // requests whose transfers ended (their operations' callbacks run here).
    static void Tick();
    // Requests sent and not yet completed.
    static std::size_t ActiveCount();
    // Closes the kept-alive connections when no request is running (shutdown, tests).
    static void CloseIdleConnections();

private:
    friend class WebRequest;
    static void Start(std::shared_ptr<WebRequest> request,
                      std::shared_ptr<WebRequestAsyncOperation> operation);
    static void Cancel(WebRequest& request);
};

} // namespace engine
