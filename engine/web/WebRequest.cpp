/*
 * Carries one web request from its settings to its result. SendWebRequest prepares the download
 * handler, configures a curl handle for http and https, and passes the request to WebRequestPump;
 * local URLs and requests that failed early get no handle and are settled by RunLocal. During a
 * transfer, curl's callbacks lead to OnHeader and OnBody, which feed the status, headers and
 * download handler. Fail or Succeed then fixes the result, and Finalize must come after them
 * because it passes that result on to the handler.
 */
#include "engine/web/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/core/Debug.h"
#include "engine/web/LocalUrlReader.h"
#include "engine/web/WebRequestPump.h"

namespace engine {

namespace {

// The size check comes first because std::equal reads as many characters from `b` as `a` has. The
// casts keep tolower defined for bytes above 127.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Line ends are stripped at the back, since curl delivers header lines with their CRLF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// A line break would let one header turn into several, and a NUL would cut the C string given to
// curl. Names must also be non-empty and free of colons and spaces; values may be empty.
bool ValidHeaderPart(std::string_view s, bool isName) {
    if (isName && s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0' || (isName && (c == ':' || c == ' '))) {
            return false;
        }
    }
    return true;
}

std::string FormEncode(const WebRequest::Fields& form) {
    std::string body;
    for (const auto& [name, value] : form) {
        // The body is empty just before the first pair, as each pair adds at least "=". The pairs
        // a="1 2" and b="x&y" give "a=1%202&b=x%26y".
        if (!body.empty()) {
            body += '&';
        }
        char* n = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
        body += n ? n : "";
        body += '=';
        body += v ? v : "";
        curl_free(n);
        curl_free(v);
    }
    return body;
}

// Returning the full byte count tells curl to go on; another count aborts the transfer, except for
// the special pause value that OnBody may return.
size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    return request->OnBody(data, size * count);
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    static_cast<WebRequest*>(user)->OnHeader(std::string_view(data, size * count));
    return size * count;
}

} // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(std::move(url), "GET");
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::make_shared<WebRequest>(std::move(url), "HEAD");
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const Fields& form) {
    auto request = std::make_shared<WebRequest>(std::move(url), "POST");
    request->body_ = FormEncode(form);
    request->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body,
                                             std::string contentType) {
    auto request = std::make_shared<WebRequest>(std::move(url), "POST");
    request->body_ = std::move(body);
    // With an empty type no header is set here, and curl sends its own default type for a POST.
    if (!contentType.empty()) {
        request->SetRequestHeader("Content-Type", contentType);
    }
    return request;
}

WebRequest::WebRequest(std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)) {}

WebRequest::~WebRequest() {
    // The handle still refers to the header list, so it is cleaned up before the list is freed.
    if (easy_ != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(easy_));
    }
    if (headerList_ != nullptr) {
        curl_slist_free_all(static_cast<curl_slist*>(headerList_));
    }
}

bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (!ValidHeaderPart(name, true) || !ValidHeaderPart(value, false)) {
        Debug::LogError("WebRequest: invalid request header refused: " +
                        std::string(name.substr(0, 64)));
        return false;
    }
    // A repeated name, compared without case, replaces the value and keeps the first spelling.
    // Headers set after SendWebRequest do not reach curl, as its list is built there.
    for (auto& [n, v] : requestHeaders_) {
        if (EqualsNoCase(n, name)) {
            v = std::string(value);
            return true;
        }
    }
    requestHeaders_.emplace_back(std::string(name), std::string(value));
    return true;
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
    for (const auto& [n, v] : requestHeaders_) {
        if (EqualsNoCase(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

// Returns the first match when the response repeats a header.
std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    for (const auto& [n, v] : responseHeaders_) {
        if (EqualsNoCase(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

// Gives 1 for a finished request, even a failed one, and 0 while the length is unknown or zero.
// With 250 of 1000 bytes received it gives 0.25; the cap covers bodies longer than announced.
float WebRequest::downloadProgress() const {
    if (isDone()) {
        return 1.0f;
    }
    if (!downloadHandler || downloadHandler->contentLength() <= 0) {
        return 0.0f;
    }
    return std::min(1.0f, static_cast<float>(downloadHandler->receivedBytes()) /
                              static_cast<float>(downloadHandler->contentLength()));
}

std::string WebRequest::text() const {
    auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(downloadHandler.get());
    return buffer ? buffer->text() : std::string();
}

const std::vector<std::uint8_t>& WebRequest::data() const {
    // Static, so the returned reference stays valid when the handler is no buffer.
    static const std::vector<std::uint8_t> empty;
    auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(downloadHandler.get());
    return buffer ? buffer->data() : empty;
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    // Needs the request to be owned by a shared_ptr, as the factory functions arrange.
    auto self = shared_from_this();
    if (auto existing = operation_.lock()) {
        Debug::LogError("WebRequest: a request can be sent only once: " + url_);
        return existing;
    }
    auto operation = std::make_shared<WebRequestAsyncOperation>(self);
    operation_ = operation;
    sent_ = true;

    std::string reason;
    if (!downloadHandler) {
        downloadHandler = std::make_shared<DownloadHandlerBuffer>();
    }
    // Runs before any transfer is set up, so a file that cannot be created fails the request
    // without touching the network.
    if (!downloadHandler->Prepare(reason)) {
        earlyFailure_ = {WebRequestResult::DataProcessingError, reason};
    } else if (!LocalUrlReader::IsLocal(url_)) {
        // Without "://" the whole URL is taken as the scheme and is refused as unsupported.
        std::string_view scheme = std::string_view(url_).substr(0, url_.find("://"));
        if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
            earlyFailure_ = {WebRequestResult::ConnectionError, "Unsupported URL: " + url_};
        } else {
            SetUpTransfer();
        }
    }
    // Everything completes inside a Tick, even a request that failed at once.
    WebRequestPump::Start(self, operation);
    return operation;
}

void WebRequest::SetUpTransfer() {
    CURL* easy = curl_easy_init();
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    // Stores a raw pointer back to this request, so the request must outlive the use of its
    // handle.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Only web schemes, also after redirects: a server must not make us read files.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With a limit of 0 curl does not follow redirects, and OnHeader treats a 3xx answer as final.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, redirectLimit > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(redirectLimit));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (timeout > 0) {
        // The timeout is in seconds: 30 becomes 30000 ms. Zero sets no limit.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout) * 1000L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (method_ == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method_ == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // curl does not copy this body, so body_ must stay unchanged until the transfer ends. The
        // explicit size lets it contain NUL bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    } else if (method_ != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    curl_slist* list = nullptr;
    // curl would otherwise add "Expect: 100-continue" to larger bodies.
    list = curl_slist_append(list, "Expect:");
    for (const auto& [name, value] : requestHeaders_) {
        // In curl's list syntax "Name;" sends a header with an empty value, whereas "Name:" would
        // remove it. The append copies the line, so a local string will do.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // curl keeps using the list without copying it, so it is held until the destructor.
    headerList_ = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
}

void WebRequest::Abort() {
    if (sent_ && !isDone()) {
        // Set before Cancel so that the flag is already visible there. Aborting an unsent or
        // finished request does nothing.
        abortRequested_ = true;
        WebRequestPump::Cancel(*this);
    }
}

size_t WebRequest::OnBody(const char* data, size_t size) {
    // Must be checked before any byte is consumed: after a pause curl delivers the same block
    // again, so taking part of it would duplicate data.
    if (downloadHandler->WantsPause()) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Body bytes show that the headers are over, even if OnHeader has not marked a final block.
    if (!headersReceived_) {
        headersReceived_ = true;
    }
    if (!downloadHandler->ReceiveData(
            std::span(reinterpret_cast<const std::uint8_t*>(data), size))) {
        // Records that the handler caused the abort, since curl itself just reports a write error
        // for the returned 0.
        handlerRefused_ = true;
        return 0;
    }
    return size;
}

// Called once per header line. A status line starts a new answer, an empty line ends the block,
// and other lines are stored as name and value.
void WebRequest::OnHeader(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect or an interim 100) replaces the last one.
        responseHeaders_.clear();
        statusLine_ = std::string(Trim(line));
        long status = 0;
        auto space = statusLine_.find(' ');
        if (space != std::string::npos) {
            // Parsing stops at the first non-digit, so "HTTP/1.1 404 Not Found" gives 404. Without
            // a number the code stays 0.
            std::from_chars(statusLine_.data() + space + 1, statusLine_.data() + statusLine_.size(),
                            status);
        }
        responseCode_ = status;
        return;
    }
    std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
        // End of a header block. Interim answers and followed redirects are not final.
        bool redirect = responseCode_ >= 300 && responseCode_ < 400 && responseCode_ != 304 &&
                        redirectLimit > 0 && GetResponseHeader("Location").has_value();
        // Holds back the length of an answer that will be replaced: a 302 with a Location is
        // skipped while redirects are allowed. A 304 counts as final.
        if (responseCode_ >= 200 && !redirect) {
            std::int64_t length = -1;
            auto value = GetResponseHeader("Content-Length");
            auto chunked = GetResponseHeader("Transfer-Encoding");
            if (value && !(chunked && chunked->find("chunked") != std::string::npos)) {
                std::int64_t parsed = 0;
                auto [end, ec] =
                    std::from_chars(value->data(), value->data() + value->size(), parsed);
                // The entire value must be a non-negative number: "1000" is accepted, while
                // "12abc" leaves the length at -1, meaning unknown.
                if (ec == std::errc() && end == value->data() + value->size() && parsed >= 0) {
                    length = parsed;
                }
            }
            downloadHandler->ReceiveContentLength(length);
            headersReceived_ = true;
        }
        return;
    }
    auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    // Splits at the first colon, so "X-Node: a:80" keeps "a:80" as its value.
    responseHeaders_.emplace_back(std::string(Trim(trimmed.substr(0, colon))),
                                  std::string(Trim(trimmed.substr(colon + 1))));
}

// Settles a request without curl, either by reporting the stored early failure or by reading the
// local content whole and passing it on in one piece.
void WebRequest::RunLocal() {
    if (earlyFailure_) {
        Fail(earlyFailure_->first, std::move(earlyFailure_->second));
        return;
    }
    auto target = LocalUrlReader::Parse(url_);
    std::string reason;
    auto bytes = target ? LocalUrlReader::Read(*target, reason) : std::nullopt;
    if (!bytes) {
        Fail(WebRequestResult::ConnectionError, target ? reason : "Unsupported URL: " + url_);
        return;
    }
    downloadHandler->ReceiveContentLength(static_cast<std::int64_t>(bytes->size()));
    headersReceived_ = true;
    // An empty file skips ReceiveData and still succeeds, with an announced length of 0.
    if (!bytes->empty() && !downloadHandler->ReceiveData(*bytes)) {
        Fail(WebRequestResult::DataProcessingError, "The download handler refused the data");
        return;
    }
    Succeed();
}

// The first outcome stands; once the request is done, a later Fail or Succeed is ignored.
void WebRequest::Fail(WebRequestResult result, std::string error) {
    if (isDone()) {
        return;
    }
    result_ = result;
    error_ = std::move(error);
}

void WebRequest::Succeed() {
    if (isDone()) {
        return;
    }
    // A completed transfer with a status of 400 or above is still an error. Its body has reached
    // the handler by then, but Finalize reports failure, so a file handler with removeFileOnAbort
    // deletes its file.
    if (responseCode_ >= 400) {
        result_ = WebRequestResult::ProtocolError;
        error_ = statusLine_.empty() ? "HTTP " + std::to_string(responseCode_) : statusLine_;
    } else {
        result_ = WebRequestResult::Success;
    }
}

void WebRequest::Finalize() {
    // The isDone check keeps CompleteContent to a single call. It comes before operation->Done(),
    // so whatever that sets off finds the content complete.
    if (downloadHandler && !downloadHandler->isDone()) {
        downloadHandler->CompleteContent(result_ == WebRequestResult::Success);
    }
    if (auto operation = operation_.lock()) {
        operation->Done();
    }
}

} // namespace engine
