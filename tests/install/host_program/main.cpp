// A small host of the installed library: lists the capture devices, then
// records about two seconds from the tone line-in into the directory given
// on the command line. Exit status 0 when an MP3 file with data was written.
#include <velmora/host/mp3_recording_thread_wrapper.h>
#include <velmora/host/platform_hooks.h>
#include <velmora/host/recording_device_information_wrapper.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VelmoraNative;

std::string Narrow(const std::u16string& text) { return Utf16ToAnsi(text); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    // Both counters are captured by reference and read again in the final check, so they must live
    // in main, outside the block that holds the job.
    int boxes = 0;
    SetMessageBoxHandler([&boxes](std::string_view text) {
        ++boxes;
        std::fprintf(stderr, "error box: %.*s\n", static_cast<int>(text.size()), text.data());
    });
    int events = 0;
    SetRecordingEventHandler([&events](const RecordingEvent& event) {
        ++events;
        std::fprintf(stderr, "job %ju: %.*s: %s\n", static_cast<uintmax_t>(event.job),
                     static_cast<int>(RecordingEventKindName(event.kind).size()),
                     RecordingEventKindName(event.kind).data(), event.text.c_str());
    });
    // Set before the first conversion: nothing here calls setlocale, so the locale stays "C",
    // while the output directory and device names may hold other characters.
    SetAnsiCodePage("UTF-8");
    if (!SetCaptureInput({CaptureInputKind::LineInTone, "", 1000.0, false})) {
        std::fprintf(stderr, "the tone line-in is not available\n");
        return 1;
    }

    int32_t count = RecordingDeviceInformationWrapper::CountDevices();
    // EnumrateDevices fills slots that already exist, so the vector gets its size from the count
    // first. The loop below dereferences each slot and relies on none staying null.
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> devices(static_cast<size_t>(count));
    RecordingDeviceInformationWrapper::EnumrateDevices(devices);
    std::printf("%d capture device(s)\n", count);
    for (const auto& device : devices)
        std::printf("  %s %s\n", device->get_Guid().ToString().c_str(), Narrow(device->ToString()).c_str());
    // Must come before devices.front(), which is undefined on an empty vector.
    if (devices.empty()) {
        std::fprintf(stderr, "no capture device listed\n");
        return 1;
    }

    std::filesystem::path file;
    double secondsRecorded = 0;
    {
        // The job is destroyed at the end of this block, before the file is measured, so what
        // outlives it is copied into file and secondsRecorded.
        MP3RecordingThreadWrapper job;
        job.set_ReservationName(u"install-check");
        job.set_SaveLocation(AnsiToUtf16(argv[1]));
        job.set_Device(devices.front());
        if (!job.Start(u"%file%")) {
            std::fprintf(stderr, "the recording did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        job.Stop();
        // The path is read back from the job rather than built from the reservation name, because
        // the job chooses the final name.
        file = Narrow(job.get_CapturingFileName());
        const RecordingAccount account = job.get_LastRunAccount();
        secondsRecorded = account.secondsRecorded;
        if (job.get_JobId() == 0 || !account.fileComplete) {
            std::fprintf(stderr, "job %ju: the file is not complete\n", static_cast<uintmax_t>(job.get_JobId()));
            return 1;
        }
    }
    std::error_code error;
    // With an error code, file_size does not throw but returns the largest uintmax_t on failure. A
    // missing file therefore passes the size == 0 test, and only error reveals it.
    auto size = std::filesystem::file_size(file, error);
    if (error || size == 0 || boxes != 0 || events != 0 || secondsRecorded <= 0) {
        std::fprintf(stderr, "no recording in %s\n", file.c_str());
        return 1;
    }
    std::printf("recorded %.1f s, %ju bytes to %s\n", secondsRecorded, static_cast<uintmax_t>(size), file.c_str());
    return 0;
}
