/*
 * Checks that web requests finish when only engine frames are stepped, with no direct call to the
 * request pump. A local content server supplies one small file, which is fetched twice with an
 * engine reset in between.
 */
#include "engine/web/WebRequestFrameHook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WebTestSupport.h"
#include "engine/core/Engine.h"
#include "pack/serve/ContentServer.h"

namespace {

using engine::WebRequest;
using namespace webtest;

// Steps frames (and nothing else) until the request is done or time runs out.
bool StepUntilDone(const WebRequest& request) {
    // The steady clock keeps the ten-second limit independent of changes to the system time.
    // Finish is no substitute here: it ticks the pump itself and would hide a hook that does
    // nothing.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request.isDone() && std::chrono::steady_clock::now() < deadline) {
        engine::Engine::Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return request.isDone();
}

TEST(WebRequestFrameHook, FramesAloneCompleteRequestsAlsoAfterReset) {
    fs::path root = MakeTempDir("hook");
    WriteFile(root / "config.xml", "<Resource></Resource>");
    kest::ContentServer server(kest::ContentServer::Options{root.string()});
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/config.xml";

    // The reset at the end of the first round makes the second round the real check that the hook
    // is still attached.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto request = WebRequest::Get(url);
        request->SendWebRequest();
        ASSERT_TRUE(StepUntilDone(*request));
        EXPECT_EQ(request->result(), engine::WebRequestResult::Success);
        EXPECT_EQ(request->text(), "<Resource></Resource>");
        engine::Engine::Reset(); // the hook must outlive a reset
    }
    engine::WebRequestPump::CloseIdleConnections();
    server.Stop();
    fs::remove_all(root);
}

} // namespace
