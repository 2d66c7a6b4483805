// /api/recordings: the history, one recording, its audio, delete, stop.
#include <algorithm>
#include <fstream>
#include <memory>

#include "api/http_helpers.h"
#include "api/routes.h"
#include "common/log.h"

namespace VelmoraScheduler {
namespace {

// Turns a missing recording into a 404 by throwing, so the routes below can use the result
// unchecked.
Recording Find(ApiContext& context, int64_t id) {
    auto r = context.store.FindRecording(id);
    if (!r) throw ApiError(404, "no such recording");
    return *r;
}

// Asks the runner and not the stored status, so the answer reflects what is active at this moment.
bool Running(ApiContext& context, int64_t id) {
    auto active = context.runner.Active();
    return std::ranges::any_of(active, [&](const ActiveRecording& a) { return a.recording == id; });
}

}  // namespace

// The handlers hold `context` by reference and run long after this returns, so it must outlive the
// server.
void AddRecordingRoutes(httplib::Server& server, ApiContext& context) {
    server.Get("/api/recordings", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                   RecordingQuery query;
                   query.reservation = QueryInteger(req, "reservation", 1, INT64_MAX);
                   query.before = QueryInteger(req, "before", 1, INT64_MAX);
                   // Without a limit 50 recordings are asked for; 0 or 1001 gets a 400 rather than
                   // being clamped.
                   query.limit = static_cast<int>(QueryInteger(req, "limit", 1, 1000).value_or(50));
                   Json list = Json::array();
                   for (const Recording& r : context.store.Recordings(query)) list.push_back(RecordingToJson(r));
                   SendJson(res, 200, list);
               }));
    server.Get(R"(/api/recordings/(\d+))", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                   SendJson(res, 200, RecordingToJson(Find(context, PathId(req))));
               }));
    // By id only: the path comes from the store, never from the request, and
    // must still lie inside the roots.
    server.Get(R"(/api/recordings/(\d+)/audio)", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                   Recording r = Find(context, PathId(req));
                   std::error_code error;
                   // The order counts: an empty path or a missing file is sorted out first, and
                   // Contains then resolves the symbolic links of a file that exists. All three
                   // cases give the same 404.
                   if (r.file.empty() || !std::filesystem::is_regular_file(r.file, error) ||
                       !context.roots.Contains(r.file))
                       throw ApiError(404, "this recording has no file");
                   // The content provider runs after this handler has returned, so the stream is
                   // shared with it and closes when the provider is destroyed. The provider must
                   // also be copyable to be stored in a std::function, which a captured ifstream
                   // would prevent.
                   auto file = std::make_shared<std::ifstream>(r.file, std::ios::binary);
                   if (!*file) throw ApiError(404, "this recording's file cannot be read");
                   const auto size = static_cast<size_t>(std::filesystem::file_size(r.file, error));
                   res.set_header("Accept-Ranges", "bytes");
                   res.set_content_provider(size, "audio/mpeg",
                                            [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                                char buffer[64 * 1024];
                                                // A read that ran past the end leaves the fail bit
                                                // set, and seekg would then do nothing. A range
                                                // request can also start anywhere, so each call
                                                // seeks for itself.
                                                file->clear();
                                                file->seekg(static_cast<std::streamoff>(offset));
                                                // One call sends at most the buffer; the library
                                                // calls again with the new offset. A file of 150000
                                                // bytes goes out as 65536, 65536 and 18928.
                                                size_t want = std::min(length, sizeof buffer);
                                                file->read(buffer, static_cast<std::streamsize>(want));
                                                auto got = static_cast<size_t>(file->gcount());
                                                if (got == 0) return false;
                                                return sink.write(buffer, got);
                                            });
               }));
    server.Delete(R"(/api/recordings/(\d+))", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                      Recording r = Find(context, PathId(req));
                      if (Running(context, r.id))
                          throw ApiError(409, "the recording is still running: stop it first");
                      // The file goes before the record: if it cannot be removed, the 409 leaves
                      // the record in place and the delete can be tried again. A missing file
                      // fails Contains, so the record alone is removed.
                      if (!r.file.empty() && context.roots.Contains(r.file)) {
                          std::error_code error;
                          std::filesystem::remove(r.file, error);
                          if (error) throw ApiError(409, "the file could not be deleted: " + error.message());
                      }
                      context.store.DeleteRecording(r.id);
                      LogLine("reservation " + std::to_string(r.reservation) + " recording " + std::to_string(r.id) +
                              ": deleted with its file");
                      context.hub.Publish("recordings", Json{{"id", r.id}, {"change", "deleted"}}.dump());
                      res.status = 204;
                  }));
    server.Post(R"(/api/recordings/(\d+)/stop)", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                    Recording r = Find(context, PathId(req));
                    // Find has already answered 404 for an unknown id, so false here gives a 409.
                    // The 202 says the stop is accepted, not that it is finished.
                    if (!context.runner.StopRecording(r.id)) throw ApiError(409, "the recording is not running");
                    SendJson(res, 202, {{"id", r.id}, {"stopping", true}});
                }));
}

}  // namespace VelmoraScheduler
