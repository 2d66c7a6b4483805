// A real API server in the test process, on a free loopback port, over a
// fresh store and recordings root, with a client for it.
#pragma once

#include <httplib.h>

#include <memory>
#include <thread>

#include "api/api_server.h"
#include "api/json_codec.h"
#include "support/temporary_directory.h"

namespace VelmoraSchedulerTest {

using VelmoraScheduler::Json;

// Runs a complete API server inside the test process and hands out clients for it. The constructor
// starts the runner, binds the server and serves it on a thread of its own; the destructor undoes
// this in reverse. Status changes from the runner go to the hub as JSON. Tests can work over HTTP
// or reach the store and the hub directly.
class ApiFixture {
public:
    explicit ApiFixture(bool loopback = true, std::chrono::milliseconds heartbeat = std::chrono::seconds(15))
        : root_(dir_.Path() / "Radio"),
          store_(dir_.Path() / "scheduler.db"),
          roots_({root_}),
          runner_(store_, {[this](const VelmoraScheduler::Recording& r) {
                      hub_.Publish("status", VelmoraScheduler::RecordingToJson(r).dump());
                  }, {}}) {
        runner_.Start();
        VelmoraScheduler::ApiOptions options;
        options.security.listenHost = "127.0.0.1";
        // Zero lets the system choose a free port. Bind returns the one chosen, so port_ is known
        // before the constructor ends.
        options.security.port = 0;
        // Changes only which rules apply. The server listens on the loopback host even when this
        // is false.
        options.security.loopback = loopback;
        options.security.token = "secret-token";
        options.threads = 8;
        server_ = std::make_unique<VelmoraScheduler::ApiServer>(
            VelmoraScheduler::ApiContext{store_, runner_, hub_, roots_, heartbeat}, options);
        port_ = server_->Bind();
        serving_ = std::thread([this] { server_->Serve(); });
    }
    ~ApiFixture() {
        // Stop must come before join, because the thread stays inside Serve until the server is
        // stopped.
        server_->Stop();
        serving_.join();
        runner_.Shutdown();
    }

    int Port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& Root() const { return root_; }
    const std::filesystem::path& Dir() const { return dir_.Path(); }
    VelmoraScheduler::Store& Store() { return store_; }
    VelmoraScheduler::EventHub& Hub() { return hub_; }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        return client;
    }
    httplib::Result Post(const std::string& path, const Json& body) const {
        return Client().Post(path.c_str(), body.dump(), "application/json");
    }
    httplib::Result Get(const std::string& path) const { return Client().Get(path.c_str()); }

private:
    // The order of these members matters. The paths are built from dir_, and the runner's callback
    // uses hub_, so both are constructed earlier and destroyed later than their users.
    VelmoraTest::TemporaryDirectory dir_;
    std::filesystem::path root_;
    VelmoraScheduler::Store store_;
    VelmoraScheduler::RecordingsRoots roots_;
    VelmoraScheduler::EventHub hub_;
    VelmoraScheduler::Runner runner_;
    std::unique_ptr<VelmoraScheduler::ApiServer> server_;
    int port_ = 0;
    std::thread serving_;
};

// Malformed JSON gives a discarded value instead of an exception. The result must hold a response,
// since it is dereferenced unchecked.
inline Json Body(const httplib::Result& result) { return Json::parse(result->body, nullptr, false); }

}  // namespace VelmoraSchedulerTest
