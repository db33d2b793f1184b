/*
 * Exercises WebRequest from sending to result against a local content server, scripted raw
 * sockets, a small echo server, local files and zip entries. A request is created, configured and
 * sent, and then moves forward as the test ticks the pump, usually through Finish or PumpUntil.
 * The tests then compare the result kind, response code, error text and body. The fixture gives
 * each test a fresh folder and server, and its teardown closes pooled connections before stopping
 * the server.
 */
#include "engine/web/WebRequest.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <array>

#include "WebTestSupport.h"
#include "engine/web/WebRequestPump.h"
#include "pack/serve/ContentServer.h"

namespace {

using engine::DownloadHandlerStream;
using engine::WebRequest;
using engine::WebRequestResult;
using namespace webtest;

// Serves a temporary folder with a tiny XML file and a body of over a megabyte, which is kept in
// big_ for comparison with what was downloaded.
class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempDir("req");
        WriteFile(root_ / "android" / "config.xml", "<Resource></Resource>");
        big_.resize(1'234'567);
        for (size_t i = 0; i < big_.size(); ++i) {
            // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but
            // byte 256 is 36. Swapped or repeated blocks therefore show up in a comparison.
            big_[i] = static_cast<char>((i * 31 + i / 7) & 0xff);
        }
        WriteFile(root_ / "big.bin", big_);
        server_ =
            std::make_unique<kest::ContentServer>(kest::ContentServer::Options{root_.string()});
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }
    void TearDown() override {
        engine::WebRequestPump::CloseIdleConnections(); // lets the server stop at once
        // The server goes before the folder, so it is not serving files while they are being
        // deleted.
        server_.reset();
        fs::remove_all(root_);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    }

    fs::path root_;
    std::string big_;
    std::unique_ptr<kest::ContentServer> server_;
};

// Sending only queues the work; completion and its callback come from a later tick. By the time
// the callback runs, both the operation and the request must already report done.
TEST_F(WebRequestTest, GetCompletesInTheFrameTheTransferEnds) {
    auto request = WebRequest::Get(Url("/android/config.xml?p=5"));
    auto operation = request->SendWebRequest();
    bool insideTick = false;
    bool doneWhenCalled = false;
    operation->OnCompleted([&](engine::AsyncOperation& op) {
        insideTick = true;
        doneWhenCalled = op.isDone() && request->isDone();
    });
    EXPECT_FALSE(request->isDone()); // nothing happens before a frame
    ASSERT_TRUE(Finish(*request));
    EXPECT_TRUE(insideTick);
    EXPECT_TRUE(doneWhenCalled);
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "<Resource></Resource>");
    EXPECT_EQ(request->error(), "");
    // The lower-case name checks that header lookup ignores case, as the server's header is ETag.
    EXPECT_TRUE(request->GetResponseHeader("etag").has_value());
    EXPECT_EQ(engine::WebRequestPump::ActiveCount(), 0u);
}

// An HTTP error status is a ProtocolError that keeps its code and status line. When no response
// arrives at all, the result is ConnectionError, with code 0 for the refused connection.
TEST_F(WebRequestTest, FailuresAreReportedByKind) {
    auto missing = WebRequest::Get(Url("/android/none.xml"));
    missing->SendWebRequest();
    ASSERT_TRUE(Finish(*missing));
    EXPECT_EQ(missing->result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(missing->responseCode(), 404);
    EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");

    // ClosedPort returns a port number that was bound and released again, so the connection
    // attempt is refused quickly instead of hanging.
    auto refused = WebRequest::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x");
    refused->SendWebRequest();
    ASSERT_TRUE(Finish(*refused));
    EXPECT_EQ(refused->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(refused->responseCode(), 0);
    EXPECT_NE(refused->error(), "");

    auto unsupported = WebRequest::Get("ftp://127.0.0.1/x");
    unsupported->SendWebRequest();
    EXPECT_FALSE(unsupported->isDone()); // results arrive in a frame, failures too
    ASSERT_TRUE(Finish(*unsupported, 2));
    EXPECT_EQ(engine::WebRequestPump::ActiveCount(), 0u);
    EXPECT_EQ(unsupported->result(), WebRequestResult::ConnectionError);
}

// The server accepts and reads the request but never answers, so only the timeout can end it. With
// a limit of 1 second, ending in under 3 shows that the request's own limit acted and not the 5
// seconds allowed to Finish.
TEST_F(WebRequestTest, TimeoutEndsAHangingRequest) {
    RawServer silent("", /*hold=*/true);
    auto request = WebRequest::Get(silent.url());
    request->timeout = 1;
    request->SendWebRequest();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Finish(*request, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request timeout");
}

TEST_F(WebRequestTest, BodyCutShortIsAnErrorAndUnannouncedLengthIsNot) {
    // The head announces 1000 bytes but only 10 follow before the connection closes. The 200
    // already received stays readable, yet the result must be an error.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789", false);
    auto broken = WebRequest::Get(cut.url());
    broken->SendWebRequest();
    ASSERT_TRUE(Finish(*broken));
    EXPECT_EQ(broken->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(broken->responseCode(), 200);
    EXPECT_EQ(broken->downloadHandler->contentLength(), 1000);

    // Without a Content-Length the end of the connection marks the end of the body, so closing is
    // a normal finish here and the length is reported as -1.
    RawServer open("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", false);
    auto whole = WebRequest::Get(open.url());
    whole->SendWebRequest();
    ASSERT_TRUE(Finish(*whole));
    EXPECT_EQ(whole->result(), WebRequestResult::Success);
    EXPECT_EQ(whole->downloadHandler->contentLength(), -1);
    EXPECT_EQ(whole->text(), "until the end");
}

// The body of 1234567 bytes is far larger than the stream's 262144-byte buffer, so the transfer
// can only finish if it pauses and resumes as the reader drains it. At 100000 bytes per read, that
// takes at least 13 frames.
TEST_F(WebRequestTest, StreamingReadsAtMostOnePiecePerFrame) {
    constexpr size_t kPiece = 100'000;
    auto request = WebRequest::Get(Url("/big.bin?p=1"));
    auto stream = std::make_shared<DownloadHandlerStream>(256 * 1024);
    request->downloadHandler = stream;
    request->SendWebRequest();

    std::string received;
    std::vector<uint8_t> piece(kPiece);
    // Starts at -2 because -1 already means an unknown length; a value left at -2 shows that no
    // data ever arrived.
    int64_t lengthAtFirstByte = -2;
    size_t largestBuffered = 0;
    bool ended = false;
    ASSERT_TRUE(
        PumpUntil([&] { return ended; }, 20,
                  [&] {
                      // Measured before the read, when the buffer is at its fullest for this
                      // frame.
                      largestBuffered = std::max(largestBuffered, stream->buffered());
                      auto read = stream->Read(piece); // one read per frame, as the caller decides
                      if (read.state == DownloadHandlerStream::ReadState::Data) {
                          ASSERT_LE(read.bytes, kPiece);
                          if (received.empty()) {
                              lengthAtFirstByte = stream->contentLength();
                          }
                          received.append(reinterpret_cast<char*>(piece.data()), read.bytes);
                      }
                      // The loop ends on the stream's End state and not on isDone, since received
                      // data may still be waiting in the buffer when the transfer is over.
                      ended = read.state == DownloadHandlerStream::ReadState::End;
                  }));
    EXPECT_EQ(lengthAtFirstByte, static_cast<int64_t>(big_.size()));
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    // A plain boolean check, as EXPECT_EQ would print both bodies when they differ.
    EXPECT_TRUE(received == big_);
    // The transfer is held while the consumer lags, so memory stays bounded.
    EXPECT_LT(largestBuffered, big_.size() / 2);
}

// HEAD reports the size in its header but downloads nothing. Its tag is then sent back: a match
// gives 304 with no body, which counts as Success, and a mismatch gives the full body again.
TEST_F(WebRequestTest, ConditionalRequestsAndHead) {
    auto head = WebRequest::Head(Url("/big.bin"));
    head->SendWebRequest();
    ASSERT_TRUE(Finish(*head));
    EXPECT_EQ(head->responseCode(), 200);
    EXPECT_EQ(head->GetResponseHeader("Content-Length"), std::to_string(big_.size()));
    EXPECT_EQ(head->downloadedBytes(), 0u);
    auto etag = head->GetResponseHeader("ETag");
    ASSERT_TRUE(etag);

    auto fresh = WebRequest::Get(Url("/big.bin"));
    fresh->SetRequestHeader("If-None-Match", *etag);
    fresh->SendWebRequest();
    ASSERT_TRUE(Finish(*fresh));
    EXPECT_EQ(fresh->responseCode(), 304);
    EXPECT_EQ(fresh->result(), WebRequestResult::Success);
    EXPECT_EQ(fresh->downloadedBytes(), 0u);

    auto stale = WebRequest::Get(Url("/big.bin"));
    // The size part is right, as 12d687 is 1234567 in hex, but the time part is not, so a matching
    // size alone must not produce a 304.
    stale->SetRequestHeader("If-None-Match", "W/\"12d687-1\"");
    stale->SendWebRequest();
    ASSERT_TRUE(Finish(*stale));
    EXPECT_EQ(stale->responseCode(), 200);
    EXPECT_EQ(stale->GetResponseHeader("ETag"), etag);
    EXPECT_EQ(stale->downloadedBytes(), big_.size());

    // A line break in the value would begin a header of its own, and a colon would end the name
    // early.
    EXPECT_FALSE(stale->SetRequestHeader("X-Bad", "a\r\nInjected: 1"));
    EXPECT_FALSE(stale->SetRequestHeader("Bad:Name", "v"));
}

TEST_F(WebRequestTest, PostSendsFormAndRawBodies) {
    httplib::Server echo;
    // Replies with the content type, a bar and the body, so one string comparison covers both
    // parts of what was sent.
    echo.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    // Binding happens before the thread starts, so the port is known when the URL is built.
    int port = echo.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { echo.listen_after_bind(); });
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/echo";

    auto form = WebRequest::Post(url, {{"name", "a b&c"}, {"id", "7"}});
    form->SendWebRequest();
    auto raw = WebRequest::Post(url, std::string("{\"k\":1}"), "application/json");
    raw->SendWebRequest();
    // Not an ASSERT, because returning early would destroy a thread that is still joinable, which
    // terminates the program.
    EXPECT_TRUE(PumpUntil([&] { return form->isDone() && raw->isDone(); }));
    // Kept-alive connections would otherwise hold up the echo server's stop and the join after it.
    engine::WebRequestPump::CloseIdleConnections();
    echo.stop();
    thread.join();
    // Fields keep the order given, and their values are percent-encoded: the space becomes %20 and
    // the ampersand %26, so it cannot be taken for a field separator.
    EXPECT_EQ(form->text(), "application/x-www-form-urlencoded|name=a%20b%26c&id=7");
    EXPECT_EQ(raw->text(), "application/json|{\"k\":1}");
}

TEST_F(WebRequestTest, DownloadToFile) {
    fs::path target = root_ / "out" / "copy.bin";
    // The target's folder has to exist beforehand; the last case below shows that a missing one
    // makes the request fail.
    fs::create_directories(target.parent_path());
    auto request = WebRequest::Get(Url("/big.bin"));
    request->downloadHandler = std::make_shared<engine::DownloadHandlerFile>(target.string());
    request->SendWebRequest();
    ASSERT_TRUE(Finish(*request));
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    std::ifstream in(target, std::ios::binary);
    // The extra parentheses around the first argument stop this line from being parsed as a
    // function declaration.
    std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(copy == big_);

    auto failing = WebRequest::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x");
    auto handler = std::make_shared<engine::DownloadHandlerFile>((root_ / "out" / "gone").string());
    // With this flag set, a failed request must leave no file behind, not even an empty one.
    handler->removeFileOnAbort = true;
    failing->downloadHandler = handler;
    failing->SendWebRequest();
    ASSERT_TRUE(Finish(*failing));
    EXPECT_FALSE(fs::exists(root_ / "out" / "gone"));

    // The server can deliver this body, but the target's folder does not exist, so the failure is
    // DataProcessingError and not a connection error.
    auto unwritable = WebRequest::Get(Url("/big.bin"));
    unwritable->downloadHandler =
        std::make_shared<engine::DownloadHandlerFile>((root_ / "no" / "dir" / "f").string());
    unwritable->SendWebRequest();
    ASSERT_TRUE(Finish(*unwritable));
    EXPECT_EQ(unwritable->result(), WebRequestResult::DataProcessingError);
}

// Local URLs use the same send and tick path as HTTP ones. Files that are missing, folders, absent
// entries and absent archives are reported as ConnectionError with an error text and an empty
// body.
TEST_F(WebRequestTest, LocalFilesAndArchiveEntries) {
    fs::path file = root_ / "local dir" / "list.xml";
    WriteFile(file, "<Assets Version=\"1\"/>");
    fs::path apk = root_ / "app.apk";
    {
        int err = 0;
        zip_t* zip = zip_open(apk.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(zip, nullptr);
        static const char kChannel[] = "10086";
        // Subtracting 1 leaves out the terminating zero, so the entry holds exactly the 5 bytes of
        // 10086. libzip reads the buffer only in zip_close, so the array must live until then; the
        // final 0 tells it not to free the array.
        zip_source_t* src = zip_source_buffer(zip, kChannel, sizeof kChannel - 1, 0);
        ASSERT_GE(zip_file_add(zip, "assets/channel_id.txt", src, ZIP_FL_OVERWRITE), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    struct Case {
        std::string url;
        WebRequestResult result;
        std::string text;
    };
    // No folder has this literal name; the URL works only if %20 is decoded to the space in local
    // dir. The case before it in the table passes the space unescaped, with the scheme in mixed
    // case.
    const std::string escaped = (root_ / "local%20dir" / "list.xml").string();
    const Case cases[] = {
        {"File://" + file.string(), WebRequestResult::Success, "<Assets Version=\"1\"/>"},
        {"file://" + escaped, WebRequestResult::Success, "<Assets Version=\"1\"/>"},
        {"jar:file://" + apk.string() + "!/assets/channel_id.txt", WebRequestResult::Success,
         "10086"},
        {"file://" + (root_ / "missing.txt").string(), WebRequestResult::ConnectionError, ""},
        {"file://" + (root_ / "local dir").string(), WebRequestResult::ConnectionError, ""},
        {"jar:file://" + apk.string() + "!/assets/none.txt", WebRequestResult::ConnectionError, ""},
        {"jar:file://" + (root_ / "none.apk").string() + "!/assets/channel_id.txt",
         WebRequestResult::ConnectionError, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        request->SendWebRequest();
        ASSERT_TRUE(Finish(*request, 2));
        EXPECT_EQ(request->result(), c.result);
        EXPECT_EQ(request->text(), c.text);
        if (c.result != WebRequestResult::Success) {
            EXPECT_NE(request->error(), "");
        }
    }
}

// A local request that cannot be read fails alone; one sent in the same frame still ends.
TEST_F(WebRequestTest, UnreadableLocalFileDoesNotStallOtherRequests) {
    fs::path file = root_ / "ok.txt";
    WriteFile(file, "fine");
    auto folder = WebRequest::Get("file://" + root_.string());
    auto good = WebRequest::Get("file://" + file.string());
    // Both are sent before the first tick, so the failing one is pending together with the good
    // one.
    folder->SendWebRequest();
    good->SendWebRequest();
    ASSERT_TRUE(Finish(*folder, 2));
    ASSERT_TRUE(Finish(*good, 2));
    EXPECT_EQ(folder->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(good->result(), WebRequestResult::Success);
    EXPECT_EQ(good->text(), "fine");
}

TEST_F(WebRequestTest, AbortStopsARunningTransfer) {
    RawServer silent("", /*hold=*/true);
    auto request = WebRequest::Get(silent.url());
    auto operation = request->SendWebRequest();
    // One tick puts the request in progress, so Abort meets a started transfer and not one that is
    // merely queued.
    engine::WebRequestPump::Tick();
    request->Abort();
    // No tick follows Abort, so it must complete the operation and leave the pump's active list by
    // itself, unlike other failures, which arrive in a frame.
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_EQ(engine::WebRequestPump::ActiveCount(), 0u);
}

} // namespace
