#pragma once
// An HTTP(S), file:// or archive ("jar:file://<archive>!/<entry>") request, sent with
// SendWebRequest and advanced by WebRequestPump::Tick once per frame without blocking.
// The returned operation completes in the frame in which the transfer ends.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/web/DownloadHandler.h"

namespace engine {

enum class WebRequestResult {
    InProgress,
    Success,
    ConnectionError,     // no answer: refused, unresolved, timed out, cut mid-body, aborted
    ProtocolError,       // an answer with an HTTP status of 400 or above
    DataProcessingError, // the download handler refused the body
};

class WebRequest;

class WebRequestAsyncOperation : public AsyncOperation {
public:
    explicit WebRequestAsyncOperation(std::shared_ptr<WebRequest> request)
        : webRequest(std::move(request)) {}
    const std::shared_ptr<WebRequest> webRequest;

private:
    friend class WebRequest;
    friend class WebRequestPump;
    void Done() { Finish(); }
    void Progress(float p) { SetProgress(p); }
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Head(std::string url);
    // A form body, sent as application/x-www-form-urlencoded.
    static std::shared_ptr<WebRequest> Post(std::string url, const Fields& form);
    // A raw body with its content type.
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                            std::string contentType);

    WebRequest(std::string url, std::string method);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }

    // Seconds for the whole transfer; 0 waits without limit.
    int timeout = 0;
    int redirectLimit = 32;
    // Receives the body; a DownloadHandlerBuffer unless replaced before sending.
    std::shared_ptr<DownloadHandler> downloadHandler = std::make_shared<DownloadHandlerBuffer>();

    // False (and logged) for names or values that would break the header block.
    bool SetRequestHeader(std::string_view name, std::string_view value);
    std::optional<std::string> GetRequestHeader(std::string_view name) const;

    // Starts the transfer; a request is sent once. The operation keeps the request alive.
    std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();
    // Stops a running transfer; it completes with "Request aborted".
    void Abort();

    bool isDone() const { return result_ != WebRequestResult::InProgress; }
    WebRequestResult result() const { return result_; }
    // Empty on success.
    const std::string& error() const { return error_; }
    // The HTTP status, 0 before an answer and for local files.
    long responseCode() const { return responseCode_; }
    // True once the status and headers of the final answer are in.
    bool headersReceived() const { return headersReceived_; }
    std::optional<std::string> GetResponseHeader(std::string_view name) const;
    const Fields& GetResponseHeaders() const { return responseHeaders_; }
    std::uint64_t downloadedBytes() const {
        return downloadHandler ? downloadHandler->receivedBytes() : 0;
    }
    float downloadProgress() const;

    // The body kept by a DownloadHandlerBuffer (empty for other handlers).
    std::string text() const;
    const std::vector<std::uint8_t>& data() const;

    // Transfer callbacks (called by the transfer library from inside Tick).
    std::size_t OnBody(const char* data, std::size_t size);
    void OnHeader(std::string_view line);

private:
    friend class WebRequestPump;
    void SetUpTransfer();

    // Pump side.
    void Fail(WebRequestResult result, std::string error);
    void Succeed();
    void Finalize();
    void OnHeaderLine(std::string_view line);
    void RunLocal();

    std::string url_;
    std::string method_;
    std::string body_;
    Fields requestHeaders_;
    Fields responseHeaders_;
    std::string statusLine_;
    long responseCode_ = 0;
    bool headersReceived_ = false;
    bool sent_ = false;
    bool abortRequested_ = false;
    bool handlerRefused_ = false;
    WebRequestResult result_ = WebRequestResult::InProgress;
    std::string error_;
    std::weak_ptr<WebRequestAsyncOperation> operation_;
    // A failure found while sending; reported in the next frame like any other result.
    std::optional<std::pair<WebRequestResult, std::string>> earlyFailure_;
    void* easy_ = nullptr;       // CURL*
    void* headerList_ = nullptr; // curl_slist*
    char errorBuffer_[256] = {};
    bool paused_ = false;
};

} // namespace engine
