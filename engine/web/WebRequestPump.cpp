/*
 * Keeps the sent requests in one table and moves their transfers on through a shared curl multi
 * handle. Start enters a request in the table and, if it has an easy handle, in the multi handle
 * too. Tick first settles requests without an easy handle and resumes held ones, then lets curl
 * work, and last turns curl's completion messages into results. Tick and Cancel both take a
 * request out of the table before they finalize it.
 */
#include "engine/web/WebRequestPump.h"

#include <curl/curl.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestFrameHook.h"

namespace engine {

namespace {

// Shares ownership of both objects, so the raw pointer used as the table key stays valid as long
// as its entry exists.
struct Running {
    std::shared_ptr<WebRequest> request;
    std::shared_ptr<WebRequestAsyncOperation> operation;
};

struct PumpState {
    CURLM* multi = nullptr;
    std::unordered_map<WebRequest*, Running> running;

    PumpState() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
    }
    ~PumpState() {
        // Cleaning up an easy handle detaches it from the multi handle first.
        running.clear();
        curl_multi_cleanup(multi);
    }
};

PumpState& State() {
    static PumpState state;
    return state;
}

} // namespace

// Requests whose callbacks are being run no longer count, since their entries are gone by then.
std::size_t WebRequestPump::ActiveCount() {
    return State().running.size();
}

void WebRequestPump::CloseIdleConnections() {
    auto& state = State();
    if (!state.running.empty()) {
        return;
    }
    // The multi handle owns the connection cache, so replacing it closes the idle connections.
    // Running transfers are attached to it, hence the check above.
    curl_multi_cleanup(state.multi);
    state.multi = curl_multi_init();
}

void WebRequestPump::Start(std::shared_ptr<WebRequest> request,
                           std::shared_ptr<WebRequestAsyncOperation> operation) {
    WebRequestFrameHook::Ensure();
    auto& state = State();
    // Taken before the move below, which leaves request empty.
    WebRequest* key = request.get();
    if (request->easy_ != nullptr) {
        curl_multi_add_handle(state.multi, static_cast<CURL*>(request->easy_));
    }
    state.running[key] = Running{std::move(request), std::move(operation)};
}

void WebRequestPump::Cancel(WebRequest& request) {
    auto& state = State();
    auto it = state.running.find(&request);
    if (it == state.running.end()) {
        return;
    }
    // Holds the request and its operation past the erase, until Finalize has returned at the end
    // of this call.
    Running entry = std::move(it->second);
    state.running.erase(it);
    if (request.easy_ != nullptr) {
        curl_multi_remove_handle(state.multi, static_cast<CURL*>(request.easy_));
    }
    request.Fail(WebRequestResult::ConnectionError, "Request aborted");
    request.Finalize();
}

void WebRequestPump::Tick() {
    auto& state = State();
    if (state.running.empty()) {
        return;
    }
    // Owns the ended requests until the last loop. A callback that sends a request inserts into
    // the table, which could rehash it and invalidate an iterator still in use.
    std::vector<Running> finished;

    // Local files and requests that failed before any transfer complete on their
    // first frame; held streams resume once their consumer has caught up.
    for (auto it = state.running.begin(); it != state.running.end();) {
        WebRequest& request = *it->second.request;
        if (request.easy_ == nullptr) {
            if (!request.isDone()) {
                // One bad request must not stall the pump for every other request.
                try {
                    request.RunLocal();
                } catch (const std::exception& e) {
                    request.Fail(WebRequestResult::ConnectionError, e.what());
                }
            }
            finished.push_back(std::move(it->second));
            it = state.running.erase(it);
            continue;
        }
        if (request.paused_ && !request.downloadHandler->WantsPause()) {
            // Cleared before the call because curl may deliver held data from inside
            // curl_easy_pause; a new pause set there would be lost if the flag were cleared
            // afterwards.
            request.paused_ = false;
            curl_easy_pause(static_cast<CURL*>(request.easy_), CURLPAUSE_CONT);
        }
        if (it->second.operation) {
            // Runs before this frame's curl_multi_perform, so the bytes that call receives show up
            // in the next frame's progress.
            it->second.operation->Progress(request.downloadProgress());
        }
        ++it;
    }

    int stillRunning = 0;
    curl_multi_perform(state.multi, &stillRunning);

    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(state.multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        // Both values are copied first because msg does not outlive curl_multi_remove_handle.
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        WebRequest* key = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&key));
        auto it = state.running.find(key);
        curl_multi_remove_handle(state.multi, easy);
        if (it == state.running.end()) {
            continue;
        }
        WebRequest& request = *key;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Stored before the result is set; it stays 0 if no answer arrived.
        request.responseCode_ = status;
        if (code == CURLE_OK) {
            request.Succeed();
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            // A write error alone does not show who stopped the transfer; the flag singles out a
            // refusal by the handler.
            request.Fail(WebRequestResult::ConnectionError, "Request timeout");
        } else if (code == CURLE_WRITE_ERROR && request.handlerRefused_) {
            request.Fail(WebRequestResult::DataProcessingError,
                         "The download handler refused the data");
        } else {
            // The request's own buffer holds the more specific message; if curl left it empty, the
            // general text for the code is used.
            std::string detail = request.errorBuffer_[0] != '\0'
                                     ? std::string(request.errorBuffer_)
                                     : std::string(curl_easy_strerror(code));
            request.Fail(WebRequestResult::ConnectionError, detail);
        }
        finished.push_back(std::move(it->second));
        state.running.erase(it);
    }

    // Callbacks run last, so that they may send new requests freely.
    for (auto& entry : finished) {
        entry.request->Finalize();
    }
}

} // namespace engine
