/*
 * Parses the command line, turns the chosen verb into an API request and prints the answer.
 * Options land in variables local to ClientMain; dates, durations, days and modes are checked and
 * converted into a JSON body before a request goes out, so a typo in them fails locally. Most
 * answers then go through one print helper, which writes raw JSON for --json or calls the verb's
 * own formatter. Results go to standard output, notes and errors to standard error. A ClientError
 * or JSON error after parsing ends in exit status 1.
 */
#include "cli/client_main.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/api_client.h"
#include "cli/human_input.h"
#include "cli/table.h"
#include "model/local_time.h"

namespace VelmoraScheduler {
namespace {

using nlohmann::json;

// The options add and change share; change sends only those given.
struct ReservationOptions {
    // An empty optional means the option was not given, which differs from an empty text or a 0:
    // --keep 0 is sent, a missing --keep is not.
    std::optional<std::string> name, start, duration, days, device, dir, fileTemplate, mode;
    std::optional<int> bitrate, keep;
    std::optional<std::string> preRoll, postRoll;
    // Plain flags can only be raised, so ReservationBody sends a false value when they are set and
    // nothing otherwise.
    bool disabled = false;
    bool noNight = false;
};

// Binds the options to the fields of o, so o must outlive the parse: CLI11 writes through these
// references when app.parse runs.
void AddReservationOptions(CLI::App* verb, ReservationOptions& o, bool adding) {
    auto* name = verb->add_option("--name", o.name, "The programme's name (%file% in the template)");
    auto* start = verb->add_option("--start", o.start, "Local start: \"YYYY-MM-DD HH:MM[:SS]\"");
    auto* duration = verb->add_option("--duration", o.duration, "Length: 1h30m, 90m, 45s or seconds");
    if (adding) {
        name->required();
        start->required();
        duration->required();
    }
    verb->add_option("--days", o.days, "Weekly on: mon-fri, sat,sun, daily, weekdays, weekends (none: once)");
    verb->add_option("--device", o.device, "Device identity {…} (see 'devices'); default: the default device");
    verb->add_option("--dir", o.dir, "Save location, inside a recordings root");
    verb->add_option("--template", o.fileTemplate, "File-name template (%file%, yyyy, mm, dd, ww)");
    verb->add_option("--bitrate", o.bitrate, "Bit rate in kbit/s (32 … 320)");
    verb->add_option("--mode", o.mode, "stereo, joint, dual or mono");
    verb->add_option("--pre-roll", o.preRoll, "Start this much earlier (e.g. 30s, 1m)");
    verb->add_option("--post-roll", o.postRoll, "Stop this much later");
    verb->add_option("--keep", o.keep, "Keep only the newest N recordings (0: all)");
    verb->add_flag("--disabled", o.disabled, "Saved but not recorded until enabled");
    verb->add_flag("--no-night", o.noNight, "Times before 05:00 are on the calendar day, not the previous day's");
}

// Takes the option's name for the error text, since several options share this parser: "90m" gives
// 5400, "90x" throws.
int64_t Seconds(const std::string& text, const char* option) {
    auto value = ParseHumanDuration(text);
    if (!value) throw ClientError(std::string(option) + ": '" + text + "' is not a duration like 1h30m, 90m or 45s");
    return value->count();
}

// Builds the body from the given options alone and throws at the first value it can't convert.
// With no options the result is an empty object, which the change verb tests for.
json ReservationBody(const ReservationOptions& o) {
    json body = json::object();
    if (o.name) body["name"] = *o.name;
    if (o.start) {
        // Reading the text and writing it back gives the service one date format, whether or not
        // seconds were typed.
        auto start = ParseLocalDateTime(*o.start);
        if (!start) throw ClientError("--start: '" + *o.start + "' is not \"YYYY-MM-DD HH:MM[:SS]\"");
        body["start"] = FormatLocalDateTime(*start);
    }
    if (o.duration) body["duration"] = Seconds(*o.duration, "--duration");
    if (o.days) {
        // Sent as seven booleans, Sunday first: "sat,sun" becomes true, five times false, true.
        // "once" parses to seven times false and is still sent, so it differs from leaving --days
        // out.
        auto days = ParseDays(*o.days);
        if (!days) throw ClientError("--days: '" + *o.days + "' names no days (try mon-fri or sat,sun)");
        body["days"] = *days;
    }
    if (o.device) body["device"] = *o.device;
    if (o.dir) {
        std::error_code ignored;
        // A relative path means the caller's current directory, which the service need not share,
        // so it is made absolute here; with /data as that directory, "a/../b" becomes "/data/b".
        body["save_location"] = std::filesystem::absolute(*o.dir, ignored).lexically_normal().string();
    }
    if (o.fileTemplate) body["template"] = *o.fileTemplate;
    if (o.bitrate) body["bitrate"] = *o.bitrate;
    if (o.mode) {
        auto mode = ParseMode(*o.mode);
        if (!mode) throw ClientError("--mode: '" + *o.mode + "' is not stereo, joint, dual or mono");
        body["mode"] = *mode;
    }
    if (o.preRoll) body["pre_roll"] = Seconds(*o.preRoll, "--pre-roll");
    if (o.postRoll) body["post_roll"] = Seconds(*o.postRoll, "--post-roll");
    if (o.keep) body["keep"] = *o.keep;
    if (o.disabled) body["enabled"] = false;
    if (o.noNight) body["night_programme"] = false;
    return body;
}

std::string Time(const json& value) {  // "2026-01-05T08:00:00+01:00" -> "2026-01-05 08:00"
    // A null or other non-string value shows as a dash instead of making get throw.
    if (!value.is_string()) return "-";
    std::string text = value.get<std::string>();
    // Index 10 holds the T, which a space replaces; seconds and offset are cut off. Text under 16
    // characters comes back unchanged, which also keeps substr in range.
    return text.size() >= 16 ? text.substr(0, 10) + " " + text.substr(11, 5) : text;
}

std::array<bool, 7> DaysOf(const json& r) {
    std::array<bool, 7> days{};
    // Bounded on both sides: missing entries stay false and extra ones are ignored.
    for (size_t i = 0; i < 7 && i < r["days"].size(); ++i) days[i] = r["days"][i].get<bool>();
    return days;
}

// A night programme (before 05:00) is listed under its broadcast day.
std::string Days(const json& r) {
    std::string days = FormatDays(DaysOf(r));
    const std::string start = r["start"];
    // Two-digit hours compare correctly as text: "04" is below "05", "10" is not. The size test
    // keeps substr inside the string, and a one-time reservation gets no suffix. With the flag
    // set, mon-fri at 01:30 reads "mon-fri nights".
    bool night = r["night_programme"].get<bool>() && days != "once" && start.size() >= 13 && start.substr(11, 2) < "05";
    return night ? days + " nights" : days;
}

void PrintReservations(const json& list) {
    Table table({"ID", "NAME", "START", "DAYS", "LENGTH", "ROLLS", "ON"});
    for (const json& r : list)
        table.Add({std::to_string(r["id"].get<int64_t>()), r["name"], Time(r["start"].get<std::string>() + "+"),
                   Days(r), FormatHumanDuration(std::chrono::seconds(r["duration"].get<int64_t>())),
                   std::to_string(r["pre_roll"].get<int64_t>()) + "/" + std::to_string(r["post_roll"].get<int64_t>()),
                   r["enabled"].get<bool>() ? "yes" : "no"});
    std::cout << table.Render();
}

void PrintReservation(const json& r) {
    for (const auto& [key, value] : r.items()) {
        // Left to PrintOverlaps, which words them for people.
        if (key == "overlaps") continue;
        std::cout << key << ": " << (value.is_string() ? value.get<std::string>() : value.dump()) << "\n";
    }
}

// An answer without the field gives no note. An overlap is only a note and leaves the exit status
// at 0.
void PrintOverlaps(const json& saved) {
    if (!saved.contains("overlaps")) return;
    for (const json& o : saved["overlaps"])
        std::cerr << "velmora-scheduler: note: overlaps \"" << o["name"].get<std::string>() << "\" at "
                  << Time(o["start"]) << " (both are recorded)\n";
}

void PrintOccurrences(const json& list) {
    Table table({"START", "END", "NAME", "RESERVATION"});
    for (const json& o : list)
        table.Add({Time(o["window_start"]), Time(o["window_end"]), o["name"],
                   std::to_string(o["reservation"].get<int64_t>())});
    std::cout << table.Render();
}

void PrintHistory(const json& list) {
    Table table({"ID", "NAME", "STATUS", "SCHEDULED", "STARTED", "STOPPED", "BYTES", "FILE"});
    for (const json& r : list)
        table.Add({std::to_string(r["id"].get<int64_t>()), r["name"], r["status"], Time(r["scheduled_start"]),
                   Time(r["started"]), Time(r["stopped"]), std::to_string(r["bytes"].get<uint64_t>()), r["file"]});
    std::cout << table.Render();
}

void PrintStatus(const json& status) {
    std::cout << "now: " << Time(status["now"]) << " (" << status["time_zone"].get<std::string>() << ")\n";
    if (status["recording"].empty()) std::cout << "recording: nothing\n";
    // Several recordings can run at once, each with its own line; elapsed loses its fraction, so
    // 12.9 prints as 12.
    for (const json& a : status["recording"])
        std::cout << "recording: " << a["name"].get<std::string>() << " (recording " << a["recording"]
                  << "), " << static_cast<int64_t>(a["elapsed"].get<double>()) << " s, " << a["bytes"]
                  << " bytes, until " << Time(a["window_end"]) << "\n";
    // The null test must come first, as the other branch reads fields of next.
    if (status["next"].is_null()) std::cout << "next: nothing in the coming week\n";
    else std::cout << "next: " << status["next"]["name"].get<std::string>() << " at " << Time(status["next"]["window_start"]) << "\n";
}

void PrintDevices(const json& list) {
    Table table({"IDENTITY", "DESCRIPTION", "SYSTEM NAME"});
    for (const json& d : list) table.Add({d["id"], d["description"], d["system_name"]});
    std::cout << table.Render();
}

std::string Id(int64_t id) { return std::to_string(id); }

}  // namespace

int ClientMain(int argc, char** argv) {
    CLI::App app{"Records reserved radio programmes: the service (serve) and its client", "velmora-scheduler"};
    // Exactly one verb must be given, which the chain of branches below relies on.
    app.require_subcommand(1);
    app.fallthrough();  // --json and --server after the verb too
    // Set before parsing, so --server replaces it only when given and the help can show the
    // default in force.
    std::string server = ApiClient::DefaultUrl();
    bool asJson = false;
    app.add_option("--server", server, "The service's URL (VELMORA_SCHEDULER_URL)")->capture_default_str();
    app.add_flag("--json", asJson, "Print JSON for scripts");
    // Listed here so the help names it; the branches below have no case for it.
    app.add_subcommand("serve", "Run the service (velmora-scheduler serve --help)");

    ReservationOptions addOptions, changeOptions;
    auto* add = app.add_subcommand("add", "Reserve a programme; prints its id");
    AddReservationOptions(add, addOptions, true);
    auto* list = app.add_subcommand("list", "List the reservations");
    // Shared by every verb that takes a number as its argument, stop included, which works because
    // just one verb is parsed.
    int64_t id = 0;
    auto* show = app.add_subcommand("show", "Show one reservation");
    show->add_option("id", id)->required();
    auto* change = app.add_subcommand("change", "Change some fields of a reservation");
    change->add_option("id", id)->required();
    AddReservationOptions(change, changeOptions, false);
    auto* remove = app.add_subcommand("remove", "Delete a reservation (its history stays)");
    remove->add_option("id", id)->required();
    auto* enable = app.add_subcommand("enable", "Record a reservation again");
    enable->add_option("id", id)->required();
    auto* disable = app.add_subcommand("disable", "Keep a reservation without recording it");
    disable->add_option("id", id)->required();
    int hours = 24;
    auto* upcoming = app.add_subcommand("upcoming", "What will be recorded in the next hours");
    upcoming->add_option("--hours", hours, "How far ahead")->capture_default_str();
    std::optional<int64_t> reservation;
    int limit = 50;
    auto* history = app.add_subcommand("history", "What was recorded, newest first");
    history->add_option("--reservation", reservation, "Only this reservation's recordings");
    history->add_option("--limit", limit, "How many")->capture_default_str();
    std::string nowName, nowDuration;
    std::optional<std::string> nowDevice, nowDir;
    auto* recordNow = app.add_subcommand("record-now", "Record from now on for a while");
    recordNow->add_option("--name", nowName)->required();
    recordNow->add_option("--duration", nowDuration, "1h, 30m, …")->required();
    recordNow->add_option("--device", nowDevice);
    recordNow->add_option("--dir", nowDir);
    auto* stop = app.add_subcommand("stop", "Stop a running recording now");
    stop->add_option("recording", id)->required();
    // Used by both export and import; the default counts for export only, because import requires
    // the argument.
    std::string file = "-";
    auto* exportVerb = app.add_subcommand("export", "Write all reservations as JSON (backup, moving house)");
    exportVerb->add_option("file", file, "Where to (- for standard output)");
    auto* importVerb = app.add_subcommand("import", "Add the reservations of an export");
    importVerb->add_option("file", file, "The export (- for standard input)")->required();
    auto* status = app.add_subcommand("status", "What is recording now and what is next");
    auto* devices = app.add_subcommand("devices", "The capture devices, with their identities");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help requests arrive here too: exit prints the help and returns 0, while for real errors
        // it prints the message and returns a nonzero code.
        return app.exit(error);
    }
    const char* token = std::getenv("VELMORA_SCHEDULER_TOKEN");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    ApiClient api(server, token ? token : "");
    auto print = [&](const json& value, const std::function<void(const json&)>& human) {
        if (asJson) std::cout << value.dump(2) << "\n";
        else human(value);
    };
    try {
        if (add->parsed()) {
            // ReservationBody runs first, so bad input throws before anything is sent.
            json saved = api.Post("/api/reservations", ReservationBody(addOptions));
            PrintOverlaps(saved);
            print(saved, [](const json& r) { std::cout << r["id"].get<int64_t>() << "\n"; });
        } else if (list->parsed()) {
            print(api.Get("/api/reservations"), PrintReservations);
        } else if (show->parsed()) {
            print(api.Get("/api/reservations/" + Id(id)), PrintReservation);
        } else if (change->parsed()) {
            json body = ReservationBody(changeOptions);
            // Caught here so that an id alone, with every option forgotten, is reported rather
            // than sent.
            if (body.empty()) throw ClientError("nothing to change: give the options to change");
            json saved = api.Patch("/api/reservations/" + Id(id), body);
            PrintOverlaps(saved);
            print(saved, PrintReservation);
        } else if (remove->parsed()) {
            api.Delete("/api/reservations/" + Id(id));
        } else if (enable->parsed() || disable->parsed()) {
            // One branch serves both verbs: parsed() is true for enable and false for disable,
            // which is the very value to send.
            json saved = api.Patch("/api/reservations/" + Id(id), {{"enabled", enable->parsed()}});
            print(saved, [](const json& r) {
                std::cout << r["name"].get<std::string>() << (r["enabled"].get<bool>() ? ": enabled\n" : ": disabled\n");
            });
        } else if (upcoming->parsed()) {
            print(api.Get("/api/upcoming?hours=" + std::to_string(hours)), PrintOccurrences);
        } else if (history->parsed()) {
            std::string path = "/api/recordings?limit=" + std::to_string(limit);
            if (reservation) path += "&reservation=" + Id(*reservation);
            print(api.Get(path), PrintHistory);
        } else if (recordNow->parsed()) {
            json body = {{"name", nowName}, {"duration", Seconds(nowDuration, "--duration")}};
            if (nowDevice) body["device"] = *nowDevice;
            if (nowDir) {
                std::error_code ignored;
                body["save_location"] = std::filesystem::absolute(*nowDir, ignored).lexically_normal().string();
            }
            print(api.Post("/api/record-now", body), [](const json& r) { std::cout << r["id"].get<int64_t>() << "\n"; });
        } else if (stop->parsed()) {
            // The answer is printed only with --json; otherwise success is silent.
            print(api.Post("/api/recordings/" + Id(id) + "/stop", json::object()), [](const json&) {});
        } else if (exportVerb->parsed()) {
            // Does not go through print: an export is JSON with or without --json, so that import
            // can read it back.
            std::string text = api.Get("/api/export").dump(2) + "\n";
            if (file == "-") {
                std::cout << text;
            } else {
                std::ofstream out(file);
                // Also catches a file that could not be opened, because writing to such a stream
                // fails.
                if (!(out << text)) throw ClientError("cannot write " + file);
            }
        } else if (importVerb->parsed()) {
            std::string text;
            if (file == "-") {
                text.assign(std::istreambuf_iterator<char>(std::cin), {});
            } else {
                std::ifstream in(file);
                if (!in) throw ClientError("cannot read " + file);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            // Parsed without exceptions so that a bad file is reported by name; a thrown
            // json::exception would end in the handler below, which speaks of the service's
            // answer.
            json body = json::parse(text, nullptr, false);
            if (body.is_discarded()) throw ClientError(file + " is not JSON");
            json answer = api.Post("/api/import", body);
            print(answer, [](const json& a) { std::cout << "imported " << a["imported"].size() << " reservations\n"; });
        } else if (status->parsed()) {
            print(api.Get("/api/status"), PrintStatus);
        } else if (devices->parsed()) {
            print(api.Get("/api/devices"), PrintDevices);
        }
    } catch (const ClientError& error) {
        std::fprintf(stderr, "velmora-scheduler: %s\n", error.what());
        return 1;
    } catch (const json::exception& error) {
        // Reached when an answer has a field of another type than a formatter expects, such as
        // text for an id.
        std::fprintf(stderr, "velmora-scheduler: unexpected answer from the service: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace VelmoraScheduler
