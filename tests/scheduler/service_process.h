// The service as a user runs it: `velmora-scheduler serve` in a process of
// its own on a free loopback port, recording from a null sink of the test's
// own on the private sound server, with a tone played into that sink.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"

namespace VelmoraSchedulerTest {

using nlohmann::json;
using VelmoraTest::ChildProcess;
using VelmoraTest::ProcessResult;

// A null sink loaded on the server the environment names, unloaded at the end.
class OwnSink {
public:
    explicit OwnSink(const std::string& label);
    ~OwnSink();
    OwnSink(const OwnSink&) = delete;
    OwnSink& operator=(const OwnSink&) = delete;
    bool Loaded() const { return !module_.empty(); }
    const std::string& Name() const { return name_; }
    std::string Monitor() const { return name_ + ".monitor"; }

private:
    std::string name_;
    std::string module_;
};

// A sine tone played into a sink until the object goes.
class TonePlayer {
public:
    TonePlayer(const OwnSink& sink, const std::filesystem::path& folder, double hz);
    bool Playing() const { return player_ && player_->Started(); }

private:
    std::unique_ptr<ChildProcess> player_;
};

class ServiceProcess {
public:
    ServiceProcess(const std::filesystem::path& state, const std::filesystem::path& root, const std::string& source,
                   std::vector<std::string> extra = {}, std::map<std::string, std::string> environment = {});
    // The address it printed once listening; empty when it never did.
    const std::string& Url() const { return url_; }
    int Port() const { return port_; }
    void Signal(int signal) { process_->Signal(signal); }
    ProcessResult Wait(std::chrono::milliseconds guard) { return process_->Wait(guard); }

    httplib::Client Client() const;
    json Get(const std::string& path) const;
    json Post(const std::string& path, const json& body) const;

private:
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
    int port_ = 0;
};

// Polls the service until `condition` holds for the answer of `path`; the
// last answer (null when the guard ran out first). A guard, not a timing.
json WaitFor(const ServiceProcess& service, const std::string& path, const std::function<bool(const json&)>& condition,
             std::chrono::seconds guard = std::chrono::seconds(30));

// The local time `seconds` from the next whole second, as the API takes it.
std::string LocalStartIn(int seconds);

}  // namespace VelmoraSchedulerTest
