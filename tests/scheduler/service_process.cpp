/*
 * Runs the scheduler program as a child process against a live sound server and talks to it over
 * HTTP. A test first makes a null sink, then plays a sine tone into it and starts the service with
 * a source name to record from; the sink must outlive both. JSON requests then go to the port the
 * service announced, and WaitFor polls until an answer meets a condition. If pactl or sox exits
 * with an error, the constructor does not throw but leaves its member empty.
 */
#include "service_process.h"

#include <unistd.h>

#include "model/local_time.h"

namespace VelmoraSchedulerTest {

using namespace std::chrono;

// The process id keeps parallel test programs apart and the counter keeps sinks within one program
// apart: label a in process 4711 first gives velmora_sched_a_4711_1.
OwnSink::OwnSink(const std::string& label) {
    static int made = 0;
    name_ = "velmora_sched_" + label + "_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    ProcessResult loaded = VelmoraTest::RunProgram(
        {"pactl", "load-module", "module-null-sink", "sink_name=" + name_,
         "sink_properties=device.description=" + name_},
        {}, seconds(20));
    // On success pactl prints the module's index. It is kept for unloading, without the trailing
    // newline, so that it can be passed back as an argument.
    if (loaded.exitStatus == 0) {
        module_ = loaded.out;
        while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
    }
}

OwnSink::~OwnSink() {
    // An empty index means that loading failed, so there is nothing to unload.
    if (!module_.empty()) VelmoraTest::RunProgram({"pactl", "unload-module", module_}, {}, seconds(20));
}

// The tone lasts 120 seconds at half amplitude, which bounds how long a test can record it. The
// file name keeps only whole hertz, so 440.5 writes tone440.wav.
TonePlayer::TonePlayer(const OwnSink& sink, const std::filesystem::path& folder, double hz) {
    const std::string file = (folder / ("tone" + std::to_string(static_cast<int>(hz)) + ".wav")).string();
    ProcessResult made = VelmoraTest::RunProgram(
        {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", "120", "sine", std::to_string(hz), "vol",
         "0.5"},
        {}, seconds(60));
    if (made.exitStatus != 0) return;
    player_ = std::make_unique<ChildProcess>(std::vector<std::string>{"paplay", "--latency-msec=20", "-d", sink.Name(), file});
}

ServiceProcess::ServiceProcess(const std::filesystem::path& state, const std::filesystem::path& root,
                               const std::string& source, std::vector<std::string> extra,
                               std::map<std::string, std::string> environment) {
    std::vector<std::string> argv{VELMORA_SCHEDULER_PROGRAM, "serve",          "--listen", "127.0.0.1:0",
                                  "--state",                 state.string(),   "--root",   root.string(),
                                  "--web",                   (state / "no-web").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    VelmoraTest::ProcessOptions options;
    options.environment = std::move(environment);
    // Set after the caller's environment is moved in, so this value wins over one passed there.
    options.environment["PULSE_SOURCE"] = source;  // the default device records the test's own sink
    process_ = std::make_unique<ChildProcess>(argv, options);
    if (auto line = process_->FirstLine(seconds(30))) {
        url_ = *line;
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    }
}

httplib::Client ServiceProcess::Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client;
}

// No answer gives a null value and a body that is not JSON gives a discarded one, both without
// throwing. The HTTP status is not looked at, so an error reply with a JSON body comes back like
// any other.
json ServiceProcess::Get(const std::string& path) const {
    auto result = Client().Get(path.c_str());
    return result ? json::parse(result->body, nullptr, false) : json();
}

json ServiceProcess::Post(const std::string& path, const json& body) const {
    auto result = Client().Post(path.c_str(), body.dump(), "application/json");
    return result ? json::parse(result->body, nullptr, false) : json();
}

// Asks every 50 milliseconds and returns the first answer that satisfies the condition, or null
// once the guard time is over. The deadline is tested only between requests, so a slow one can run
// past it.
json WaitFor(const ServiceProcess& service, const std::string& path, const std::function<bool(const json&)>& condition,
             std::chrono::seconds guard) {
    const auto deadline = steady_clock::now() + guard;
    while (steady_clock::now() < deadline) {
        json answer = service.Get(path);
        // The condition sees only parsed, non-null answers and need not handle a failed request.
        if (!answer.is_discarded() && !answer.is_null() && condition(answer)) return answer;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return json();
}

std::string LocalStartIn(int seconds) {
    // Rounds up to a whole second so that the start is never sooner than asked: at 12:00:00.4 with
    // 2 seconds it gives 12:00:03, where rounding down would leave only 1.6 seconds.
    auto at = ceil<std::chrono::seconds>(system_clock::now()) + std::chrono::seconds(seconds);
    return VelmoraScheduler::FormatLocalDateTime(VelmoraScheduler::ToLocal(at));
}

}  // namespace VelmoraSchedulerTest
