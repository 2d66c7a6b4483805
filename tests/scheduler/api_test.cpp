// The API as a client sees it: every endpoint, every error, and the
// security rules, against a real server on loopback.
#include <gtest/gtest.h>

#include <fstream>

#include "api_fixture.h"

namespace VelmoraSchedulerTest {
namespace {

using VelmoraScheduler::Recording;
using VelmoraScheduler::RecordingStatus;

// Exercises the HTTP API from the client's side, with a fresh ApiFixture in each test so that no
// saved data carries over. Most requests start from the reservation built here, which With and
// Without alter by one field. Finished recordings are put straight into the store and the root, as
// no audio is captured for them. Event tests read the open stream through ReadEvents while another
// thread makes changes. Starts lie in 2030 or a few hours from now, so they are still ahead when
// the test runs.
Json Programme(const std::string& name = "Morning Show") {
    return {{"name", name},
            {"start", "2030-01-07T06:00:00"},
            {"duration", 5400},
            {"days", {false, true, true, true, true, true, false}}};
}

// A finished recording with a file in the root, as the runner leaves one.
int64_t FinishedRecording(ApiFixture& api, int64_t reservation, const std::string& content, const char* start) {
    Recording r;
    r.reservation = reservation;
    r.scheduledStart = VelmoraScheduler::ResolveLocal(*VelmoraScheduler::ParseLocalDateTime(start));
    r.scheduledEnd = r.scheduledStart + std::chrono::hours(1);
    // The recording is stored first because its id is part of the file name. The update below then
    // fills in the file and the final state.
    r.id = *api.Store().BeginRecording(r, {"status", r.scheduledStart, "starting"});
    r.file = (api.Root() / ("rec" + std::to_string(r.id) + ".mp3")).string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before anything reads it.
    std::ofstream(r.file, std::ios::binary) << content;
    r.bytes = content.size();
    r.started = r.scheduledStart;
    r.stopped = r.scheduledEnd;
    r.status = RecordingStatus::Complete;
    // Adds a second event to the one from BeginRecording; the listing test counts both.
    api.Store().UpdateRecording(r, {"status", r.scheduledEnd, "complete"});
    return r.id;
}

TEST(ApiReservations, CreateReadListReplaceChangeDelete) {
    ApiFixture api;
    auto created = api.Post("/api/reservations", Programme());
    ASSERT_EQ(created->status, 201) << created->body;
    Json body = Body(created);
    const int64_t id = body["id"];
    EXPECT_EQ(body["name"], "Morning Show");
    // Programme sends no template, bit rate or save location, so these checks pin the defaults.
    // The save location falls back to the fixture's root.
    EXPECT_EQ(body["template"], "%file%_yyyymmdd");
    EXPECT_EQ(body["bitrate"], 128);
    EXPECT_EQ(body["night_programme"], true);
    EXPECT_EQ(body["save_location"], api.Root().string());
    EXPECT_TRUE(body["overlaps"].empty());

    const std::string path = "/api/reservations/" + std::to_string(id);
    EXPECT_EQ(Body(api.Get(path))["start"], "2030-01-07T06:00:00");
    EXPECT_EQ(Body(api.Get("/api/reservations")).size(), 1u);

    auto changed = api.Client().Patch(path.c_str(), R"({"enabled": false, "post_roll": 60})", "application/json");
    ASSERT_EQ(changed->status, 200) << changed->body;
    EXPECT_EQ(Body(changed)["enabled"], false);
    EXPECT_EQ(Body(changed)["name"], "Morning Show") << "a change keeps the fields it does not name";

    // Names neither enabled nor post_roll. The values set by the PATCH must therefore go back to
    // their defaults: post_roll from 60 to 0 and enabled from false to true.
    Json replacement = Programme("Evening");
    auto replaced = api.Client().Put(path.c_str(), replacement.dump(), "application/json");
    ASSERT_EQ(replaced->status, 200) << replaced->body;
    EXPECT_EQ(Body(replaced)["post_roll"], 0) << "a replacement starts from the defaults";
    EXPECT_EQ(Body(replaced)["enabled"], true);

    EXPECT_EQ(api.Client().Delete(path.c_str())->status, 204);
    EXPECT_EQ(api.Get(path)->status, 404);
    // Deleting twice is reported as not found, not as a second success.
    EXPECT_EQ(api.Client().Delete(path.c_str())->status, 404);
}

TEST(ApiReservations, ASaveAnswersWithTheOccurrencesItOverlaps) {
    ApiFixture api;
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The start is relative to the clock so that both occurrences are still to come.
    auto start = VelmoraScheduler::FormatLocalDateTime(VelmoraScheduler::ToLocal(now + std::chrono::hours(2)));
    Json first = {{"name", "First"}, {"start", start}, {"duration", 3600}};
    ASSERT_EQ(api.Post("/api/reservations", first)->status, 201);
    // Begins with First and ends after 600 of its 3600 seconds, so the two overlap. The overlap is
    // reported in the answer but does not prevent the save.
    Json second = {{"name", "Second"}, {"start", start}, {"duration", 600}};
    auto saved = api.Post("/api/reservations", second);
    ASSERT_EQ(saved->status, 201);
    Json overlaps = Body(saved)["overlaps"];
    ASSERT_EQ(overlaps.size(), 1u) << saved->body;
    EXPECT_EQ(overlaps[0]["name"], "First");
}

// One request body with a single fault. The name becomes part of the test's name, so it must be
// unique and made of letters and digits; field is what the error must blame.
struct BadBody {
    const char* name;
    Json body;
    const char* field;
};

void PrintTo(const BadBody& c, std::ostream* out) { *out << c.name; }

class ApiInvalidReservation : public ::testing::TestWithParam<BadBody> {};

TEST_P(ApiInvalidReservation, Is400NamingTheField) {
    ApiFixture api;
    auto result = api.Post("/api/reservations", GetParam().body);
    ASSERT_EQ(result->status, 400) << result->body;
    Json error = Body(result);
    EXPECT_EQ(error["field"], GetParam().field);
    EXPECT_FALSE(error["error"].get<std::string>().empty());
    // A refused reservation must leave the list empty, which holds because each case has its own
    // server and store.
    EXPECT_TRUE(Body(api.Get("/api/reservations")).empty()) << "nothing is saved";
}

// Overwrites the field or adds it, so it can also produce a body with a field the API does not
// know.
Json With(const char* key, Json value) {
    Json body = Programme();
    body[key] = std::move(value);
    return body;
}

Json Without(const char* key) {
    Json body = Programme();
    body.erase(key);
    return body;
}

// Each body differs from a valid one in one field, so the error can only be about that field. The
// duration of 86401 is one second more than a day, and the days list has six flags instead of
// seven. The last location passes through /tmp but resolves to /etc.
INSTANTIATE_TEST_SUITE_P(
    Fields, ApiInvalidReservation,
    ::testing::Values(BadBody{"EmptyName", With("name", ""), "name"}, BadBody{"NoName", Without("name"), "name"},
                      BadBody{"NoStart", Without("start"), "start"},
                      BadBody{"NoDuration", Without("duration"), "duration"},
                      BadBody{"StartNotATime", With("start", "next monday"), "start"},
                      BadBody{"DurationAsText", With("duration", "1h"), "duration"},
                      BadBody{"ZeroDuration", With("duration", 0), "duration"},
                      BadBody{"LongerThanADay", With("duration", 86401), "duration"},
                      BadBody{"SixDays", With("days", {true, true, true, true, true, true}), "days"},
                      BadBody{"BitRate", With("bitrate", 129), "bitrate"}, BadBody{"Mode", With("mode", 7), "mode"},
                      BadBody{"Device", With("device", "default"), "device"},
                      BadBody{"TemplateEscapes", With("template", "../x"), "template"},
                      BadBody{"UnknownField", With("colour", "red"), "colour"},
                      BadBody{"OutsideTheRoots", With("save_location", "/etc"), "save_location"},
                      BadBody{"RelativeLocation", With("save_location", "Radio"), "save_location"},
                      BadBody{"DotDotOutOfTheRoot", With("save_location", "/tmp/../etc"), "save_location"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ApiReservations, SaveLocationsAreResolvedThroughDotDotAndSymbolicLinks) {
    ApiFixture api;
    // A real directory, so that a path through it and back can be resolved.
    std::filesystem::create_directories(api.Root() / "Jazz");
    // The link itself lies inside the root while its target does not. A comparison of path text
    // alone would accept it.
    std::filesystem::create_directory_symlink("/etc", api.Root() / "escape");
    auto inside = api.Post("/api/reservations", With("save_location", (api.Root() / "Jazz" / ".." / "Jazz").string()));
    ASSERT_EQ(inside->status, 201) << inside->body;
    // The resolved form is what gets saved: Jazz/../Jazz comes back as Jazz.
    EXPECT_EQ(Body(inside)["save_location"], (api.Root() / "Jazz").string());
    auto link = api.Post("/api/reservations", With("save_location", (api.Root() / "escape").string()));
    EXPECT_EQ(link->status, 400) << "a link out of the root is refused";
    // Resolves to a sibling of the root inside the temporary directory.
    auto up = api.Post("/api/reservations", With("save_location", (api.Root() / ".." / "x").string()));
    EXPECT_EQ(up->status, 400);
}

TEST(ApiReservations, ExportThenImportRecreatesThemAll) {
    ApiFixture api;
    api.Post("/api/reservations", Programme("One"));
    api.Post("/api/reservations", With("keep", 4));
    auto exported = api.Get("/api/export");
    ASSERT_EQ(exported->status, 200);
    Json dump = Body(exported);
    ASSERT_EQ(dump["reservations"].size(), 2u);
    auto imported = api.Post("/api/import", dump);
    ASSERT_EQ(imported->status, 201) << imported->body;
    auto all = Body(api.Get("/api/reservations"));
    // An import adds to what is there, so two existing and two imported reservations make four.
    // The last one has the keep value of the second export entry, so the order is kept too.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3]["keep"], 4);
    Json broken = dump;
    // Only the second entry is spoiled. If entries were saved as they were read, the first would
    // remain and the count below would be five.
    broken["reservations"][1]["bitrate"] = 1;
    auto refused = api.Post("/api/import", broken);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(Body(refused)["field"], "bitrate");
    EXPECT_EQ(Body(api.Get("/api/reservations")).size(), 4u) << "all or nothing";
}

TEST(ApiUpcoming, ListsTheOccurrencesOfTheNextHours) {
    ApiFixture api;
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Three hours ahead puts the first occurrence outside a window of two hours and inside one of
    // four.
    auto soon = VelmoraScheduler::FormatLocalDateTime(VelmoraScheduler::ToLocal(now + std::chrono::hours(3)));
    Json daily = {{"name", "Daily"}, {"start", soon}, {"duration", 60},
                  {"days", {true, true, true, true, true, true, true}}};
    ASSERT_EQ(api.Post("/api/reservations", daily)->status, 201);
    EXPECT_EQ(Body(api.Get("/api/upcoming?hours=2")).size(), 0u);
    EXPECT_EQ(Body(api.Get("/api/upcoming?hours=4")).size(), 1u);
    // The daily occurrences fall about 3 and 27 hours from now; the next, at about 51, is beyond
    // the window.
    auto two = Body(api.Get("/api/upcoming?hours=48"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]["name"], "Daily");
    // Zero, text and a value above the upper limit are all refused, not clamped or replaced by a
    // default.
    for (const char* bad : {"/api/upcoming?hours=0", "/api/upcoming?hours=x", "/api/upcoming?hours=100000"}) {
        auto result = api.Get(bad);
        EXPECT_EQ(result->status, 400) << bad;
        EXPECT_EQ(Body(result)["field"], "hours");
    }
}

TEST(ApiRecordings, ListOnePagesAndDeletesWithTheFile) {
    ApiFixture api;
    const int64_t reservation = Body(api.Post("/api/reservations", Programme()))["id"];
    std::vector<int64_t> ids;
    for (const char* start : {"2030-01-07T06:00", "2030-01-08T06:00", "2030-01-09T06:00"})
        ids.push_back(FinishedRecording(api, reservation, "ID3 data", start));
    auto list = Body(api.Get("/api/recordings?limit=2"));
    ASSERT_EQ(list.size(), 2u);
    // The newest comes first, so a page of two holds ids[2] and ids[1].
    EXPECT_EQ(list[0]["id"], ids[2]);
    EXPECT_EQ(list[0]["status"], "complete");
    // The length of the text written as the file's content.
    EXPECT_EQ(list[0]["bytes"], 8);
    EXPECT_EQ(list[0]["events"].size(), 2u);
    // The id given as before is itself left out. Passing the last id of the first page therefore
    // continues with ids[0], with no repeat and no gap.
    auto rest = Body(api.Get("/api/recordings?limit=2&before=" + std::to_string(ids[1])));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["id"], ids[0]);
    EXPECT_EQ(Body(api.Get("/api/recordings?reservation=999")).size(), 0u);
    EXPECT_EQ(api.Get("/api/recordings?limit=0")->status, 400);

    Json one = Body(api.Get("/api/recordings/" + std::to_string(ids[0])));
    // The expected instant goes through the same local time conversion as the stored one, so the
    // check does not depend on the machine's time zone.
    EXPECT_EQ(one["scheduled_start"], VelmoraScheduler::FormatInstant(
                                          VelmoraScheduler::ResolveLocal(*VelmoraScheduler::ParseLocalDateTime(
                                              "2030-01-07T06:00"))));
    // Read before the deletion, since the recording can no longer be fetched afterwards.
    const std::string file = one["file"];
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(api.Client().Delete(("/api/recordings/" + std::to_string(ids[0])).c_str())->status, 204);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(api.Get("/api/recordings/" + std::to_string(ids[0]))->status, 404);
    EXPECT_EQ(api.Client().Delete("/api/recordings/12345")->status, 404);
}

TEST(ApiRecordings, AudioIsServedWithByteRanges) {
    ApiFixture api;
    const int64_t reservation = Body(api.Post("/api/reservations", Programme()))["id"];
    std::string content;
    // A repeating alphabet makes a wrong offset visible. Byte 70000 is an I, because 70000 % 26 is
    // 8, while the content starts with A.
    for (int i = 0; i < 100000; ++i) content += static_cast<char>('A' + i % 26);
    const int64_t id = FinishedRecording(api, reservation, content, "2030-01-07T06:00");
    const std::string path = "/api/recordings/" + std::to_string(id) + "/audio";
    auto whole = api.Get(path);
    ASSERT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/mpeg");
    EXPECT_EQ(whole->body, content);
    // A range without an end runs to the last byte, here 70000 to 99999, which is 30000 bytes.
    auto part = api.Client().Get(path.c_str(), {{"Range", "bytes=70000-"}});
    ASSERT_EQ(part->status, 206);
    EXPECT_EQ(part->body, content.substr(70000));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 70000-99999/100000");
    // Both ends of a range are included, so 10-19 is ten bytes.
    auto middle = api.Client().Get(path.c_str(), {{"Range", "bytes=10-19"}});
    ASSERT_EQ(middle->status, 206);
    EXPECT_EQ(middle->body, content.substr(10, 10));
    EXPECT_EQ(api.Get("/api/recordings/999/audio")->status, 404);
}

TEST(ApiRecordings, StoppingOneThatIsNotRunningIsAConflict) {
    ApiFixture api;
    const int64_t reservation = Body(api.Post("/api/reservations", Programme()))["id"];
    const int64_t id = FinishedRecording(api, reservation, "x", "2030-01-07T06:00");
    auto stop = api.Post("/api/recordings/" + std::to_string(id) + "/stop", Json::object());
    // The recording exists but has finished, which is a conflict. An id that does not exist gives
    // 404 instead.
    EXPECT_EQ(stop->status, 409) << stop->body;
    EXPECT_EQ(api.Post("/api/recordings/999/stop", Json::object())->status, 404);
}

TEST(ApiStatus, DevicesStatusAndRecordNowAnswer) {
    ApiFixture api;
    auto devices = Body(api.Get("/api/devices"));
    ASSERT_TRUE(devices.is_array());
    ASSERT_FALSE(devices.empty()) << "the default device is always listed";
    EXPECT_EQ(devices[0]["id"], "{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(devices[0].contains("description"));
    EXPECT_TRUE(devices[0].contains("system_name"));

    auto status = Body(api.Get("/api/status"));
    EXPECT_TRUE(status["recording"].is_array());
    // Nothing has been reserved yet, so next is null. The same field names the reservation once
    // one is saved below.
    EXPECT_TRUE(status["next"].is_null());
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto soon = VelmoraScheduler::FormatLocalDateTime(VelmoraScheduler::ToLocal(now + std::chrono::hours(2)));
    api.Post("/api/reservations", {{"name", "Soon"}, {"start", soon}, {"duration", 60}});
    EXPECT_EQ(Body(api.Get("/api/status"))["next"]["name"], "Soon");

    auto missing = api.Post("/api/record-now", {{"duration", 60}});
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(Body(missing)["field"], "name");
    // Recording now leaves no start to choose, so a start is refused and not silently ignored.
    auto withStart = api.Post("/api/record-now", {{"name", "x"}, {"duration", 60}, {"start", "2030-01-01T00:00"}});
    EXPECT_EQ(Body(withStart)["field"], "start") << withStart->body;
    // 90000 seconds is more than the 86400 of a day, the limit that reservations have too.
    auto tooLong = api.Post("/api/record-now", {{"name", "x"}, {"duration", 90000}});
    EXPECT_EQ(Body(tooLong)["field"], "duration");
}

TEST(ApiErrors, UnknownPathsAndBadJsonAreJsonErrors) {
    ApiFixture api;
    auto unknown = api.Get("/api/nothing-here");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_TRUE(Body(unknown).contains("error"));
    auto bad = api.Client().Post("/api/reservations", "{not json", "application/json");
    EXPECT_EQ(bad->status, 400);
    // A body that cannot be parsed has no field to blame, so the field is present but null.
    EXPECT_TRUE(Body(bad)["field"].is_null());
    // Valid JSON of the wrong shape: an array where an object is needed.
    auto notObject = api.Client().Post("/api/reservations", "[1,2]", "application/json");
    EXPECT_EQ(notObject->status, 400);
}

// One request and the status it must get. PORT inside a header value stands for the server's port,
// which is not known when the table is written. The body and content type are used for POST only.
struct SecurityCase {
    const char* name;
    std::string method;
    httplib::Headers headers;
    std::string body;
    std::string contentType;
    int status;
};

void PrintTo(const SecurityCase& c, std::ostream* out) { *out << c.name; }

class ApiSecurity : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(ApiSecurity, RefusesWhatAPageElsewhereCouldSend) {
    const auto& c = GetParam();
    ApiFixture api;
    httplib::Headers headers = c.headers;
    // The headers are a copy of the case's own, so the substitution does not alter the shared
    // parameter.
    for (auto& [key, value] : headers)
        if (value.find("PORT") != std::string::npos) value.replace(value.find("PORT"), 4, std::to_string(api.Port()));
    auto client = api.Client();
    httplib::Result result = c.method == "GET"
                                 ? client.Get("/api/reservations", headers)
                                 : client.Post("/api/reservations", headers, c.body, c.contentType.c_str());
    // Separates a failed connection from an answer, as the lines below dereference the result.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.status >= 400) {
        EXPECT_TRUE(Body(result).contains("error")) << result->body;
        // This request carries the client's normal headers and is let through, so it can show that
        // the refused one saved nothing.
        EXPECT_TRUE(Body(api.Get("/api/reservations")).empty());
    }
}

// Acceptable by itself, so a request that carries it and is refused was refused for its headers or
// content type.
const std::string kGoodBody = Programme().dump();

// A foreign Host or Origin gives 403, a body not declared as JSON gives 415, and one that is too
// large gives 413. The large body is only spaces and not valid JSON, so getting 413 and not 400
// shows that the size is judged before the content. The accepted cases guard against rules that
// refuse everything.
INSTANTIATE_TEST_SUITE_P(
    Rules, ApiSecurity,
    ::testing::Values(
        SecurityCase{"RebindingHost", "GET", {{"Host", "attacker.example:PORT"}}, "", "", 403},
        SecurityCase{"RebindingHostWithoutPort", "GET", {{"Host", "attacker.example"}}, "", "", 403},
        SecurityCase{"WrongPort", "GET", {{"Host", "127.0.0.1:1"}}, "", "", 403},
        SecurityCase{"LocalhostIsFine", "GET", {{"Host", "localhost:PORT"}}, "", "", 200},
        SecurityCase{"CrossOriginChange", "POST", {{"Origin", "http://attacker.example"}}, kGoodBody,
                     "application/json", 403},
        SecurityCase{"SameOriginChange", "POST", {{"Origin", "http://127.0.0.1:PORT"}}, kGoodBody, "application/json",
                     201},
        SecurityCase{"FormPost", "POST", {}, "name=x", "application/x-www-form-urlencoded", 415},
        SecurityCase{"TextPlainPost", "POST", {}, kGoodBody, "text/plain", 415},
        SecurityCase{"BodyTooLarge", "POST", {}, std::string(70000, ' '), "application/json", 413}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ApiSecurityOffLoopback, ATokenIsRequired) {
    // Turns the off-loopback rules on while the server still listens on loopback, so the test
    // needs no other network interface.
    ApiFixture api(false);
    auto client = api.Client();
    EXPECT_EQ(client.Get("/api/status")->status, 401);
    // The wrong token is as long as the right one, so a comparison of lengths alone would be
    // caught.
    EXPECT_EQ(client.Get("/api/status", {{"Authorization", "Bearer wrong-token!"}})->status, 401);
    EXPECT_EQ(client.Get("/api/status", {{"Authorization", "Bearer secret-token"}})->status, 200);
    auto noToken = client.Post("/api/reservations", kGoodBody, "application/json");
    EXPECT_EQ(noToken->status, 401);
    // The page's files load without it (the page then asks for the token), but nothing under /api/ does.
    EXPECT_NE(client.Get("/")->status, 401);
    EXPECT_EQ(client.Get("/api/recordings/1/audio")->status, 401);
    // The exemption covers loading pages, not changes: a POST needs the token even on a path
    // outside /api/.
    EXPECT_EQ(client.Post("/index.html", kGoodBody, "application/json")->status, 401);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character after each match, so overlapping matches are counted too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Reads the event stream until `until` appears in it `times` times, doing
// `action` once the stream is open.
std::string ReadEvents(ApiFixture& api, httplib::Headers headers, const std::string& until,
                       const std::function<void()>& action = {}, size_t times = 1) {
    std::string received;
    std::thread acting;
    auto client = api.Client();
    // Bounds the wait. If the expected text does not come, the read ends and the caller's checks
    // fail on what was received.
    client.set_read_timeout(10, 0);
    // The receiver runs for each piece of the stream, and returning false cancels the request. A
    // cancelled request is the normal way out, so the result of Get is not looked at.
    client.Get("/api/events", headers, [&](const char* data, size_t length) {
        received.append(data, length);
        // Waiting for the connected line ensures the stream is open before the action causes
        // events. The action needs its own thread because reading cannot go on until this callback
        // returns. A started thread stays joinable until it is joined, so the action starts once.
        if (action && !acting.joinable() && received.find(": connected") != std::string::npos)
            acting = std::thread(action);
        // Counts in everything received so far, since a piece may end in the middle of the text
        // looked for.
        return Count(received, until) < times;
    });
    // The action refers to the caller's variables, so it must finish before this returns.
    // Destroying a joinable thread would also end the process.
    if (acting.joinable()) acting.join();
    return received;
}

TEST(ApiEvents, StatusChangesArriveWithGrowingIds) {
    ApiFixture api;
    std::string stream = ReadEvents(
        api, {}, "event: reservations",
        [&] {
            // Each saved reservation publishes one event, so two posts give the two that
            // ReadEvents waits for.
            api.Post("/api/reservations", Programme("First"));
            api.Post("/api/reservations", Programme("Second"));
        },
        2);
    EXPECT_EQ(Count(stream, "event: reservations"), 2u) << stream;
    EXPECT_NE(stream.find("event: reservations"), std::string::npos) << stream;
    auto first = stream.find("id: ");
    ASSERT_NE(first, std::string::npos);
    // Starts one character later so that the first id is not found again.
    auto second = stream.find("id: ", first + 1);
    ASSERT_NE(second, std::string::npos) << stream;
    // stoull stops at the first character that is not a digit, so the rest of the stream after the
    // id does no harm.
    EXPECT_LT(std::stoull(stream.substr(first + 4)), std::stoull(stream.substr(second + 4)));
}

TEST(ApiEvents, LastEventIdReplaysWhatWasMissedAndTooOldMeansResync) {
    ApiFixture api;
    api.Hub().Publish("status", R"({"n":1})");
    // The id of the first event. A client that reports it has seen n 1 and is owed n 2 only.
    const uint64_t seen = api.Hub().Latest();
    api.Hub().Publish("status", R"({"n":2})");
    std::string replay = ReadEvents(api, {{"Last-Event-ID", std::to_string(seen)}}, R"({"n":2})");
    EXPECT_EQ(replay.find(R"({"n":1})"), std::string::npos) << replay;
    EXPECT_NE(replay.find(R"({"n":2})"), std::string::npos);

    // Pushes the events that followed seen out of the hub. A replay would now have a gap, so the
    // client is told to resync.
    for (int i = 0; i < 300; ++i) api.Hub().Publish("status", "{}");  // more than the hub keeps
    std::string resync = ReadEvents(api, {{"Last-Event-ID", std::to_string(seen)}}, "event: resync");
    EXPECT_NE(resync.find("event: resync"), std::string::npos);
    // An id that is not a number gives no point to replay from and is answered with a resync as
    // well.
    std::string foreign = ReadEvents(api, {{"Last-Event-ID", "not-a-number"}}, "event: resync");
    EXPECT_NE(foreign.find("event: resync"), std::string::npos);
}

TEST(ApiEvents, AQuietStreamSendsHeartbeats) {
    // A short interval replaces the fixture's default of 15 seconds, which is longer than the
    // client's read timeout of 10.
    ApiFixture api(true, std::chrono::milliseconds(50));
    // Two heartbeats back to back, with nothing between them, show that they repeat while no
    // events are published.
    std::string stream = ReadEvents(api, {}, ": heartbeat\n\n: heartbeat");
    EXPECT_NE(stream.find(": heartbeat\n\n: heartbeat"), std::string::npos);
}

}  // namespace
}  // namespace VelmoraSchedulerTest
