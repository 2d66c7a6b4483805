/*
 * Moves encoder output to the file through a queue, so that the caller of Put does no file
 * writing. Bytes are gathered into whole units, and Queue pushes each unit to the FileDrain, which
 * the writer's thread runs. Close pushes what remains, ends the drain and then joins the thread or
 * lets it go, depending on whether the drain was handed over. Losses go into the job's account,
 * which must outlive the writer.
 */
#include "velmora/mp3/encoded_output_writer.h"

#include <string>
#include <system_error>
#include <utility>

#include "velmora/engine/error_texts.h"
#include "velmora/platform/file_system.h"
#include "velmora/platform/job_notices.h"

namespace VelmoraNative {

std::unique_ptr<EncodedOutputWriter> EncodedOutputWriter::Start(FilePointer file, size_t queueBytes, uint64_t job,
                                                                 RunAccount& account) {
    auto drain = std::make_shared<FileDrain>(std::move(file), queueBytes, job, account);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<EncodedOutputWriter> writer(new EncodedOutputWriter(drain, job, account));
    try {
        // The thread holds the drain too: it may outlive the writer.
        writer->thread_ = std::thread([drain] { FileDrain::Run(drain); });
    } catch (const std::system_error&) {
        // Without this the destructor would call Close, and joining or detaching a thread that
        // never started throws.
        writer->closed_ = true;  // no thread to end; the file closes with the drain
        return nullptr;
    }
    return writer;
}

EncodedOutputWriter::EncodedOutputWriter(std::shared_ptr<FileDrain> drain, uint64_t job, RunAccount& account)
    : drain_(std::move(drain)), job_(job), account_(account) {}

EncodedOutputWriter::~EncodedOutputWriter() {
    if (!closed_) Close(true);
}

void EncodedOutputWriter::Put(const uint8_t* data, size_t bytes) {
    units_.Add(data, bytes, [this](std::vector<uint8_t>&& unit) { Queue(std::move(unit)); });
}

void EncodedOutputWriter::Queue(std::vector<uint8_t>&& unit) {
    const FileDrain::Pushed pushed = drain_->Push(std::move(unit));
    if (pushed == FileDrain::Pushed::Queued) return;
    // Every refused unit is counted, but the event is sent only when Push reports that dropping
    // has begun, so a long stall does not send one per unit.
    account_.Update([](RecordingAccount& account) { ++account.framesDropped; });
    if (pushed == FileDrain::Pushed::StartedDropping)
        EmitJobEvent(RecordingEventKind::FramesDropped, job_,
                     "The file has taken no data for longer than its write buffer holds; "
                     "MP3 frames are being dropped.");
}

bool EncodedOutputWriter::Close(bool discard) {
    // A repeated call returns true whatever happened before; only the first call's result tells
    // whether the file is complete.
    if (closed_) return true;
    closed_ = true;
    // Must come before the drain is closed, since the last units still have to be queued.
    if (!discard) units_.Finish([this](std::vector<uint8_t>&& unit) { Queue(std::move(unit)); });
    const FileDrain::Ending ending = drain_->Close(discard, kCloseGrace);
    if (ending.handedOver)
        thread_.detach();  // it keeps the drain, and nothing else, alive
    else
        thread_.join();
    if (discard) return true;
    // Looks only at how the ending went: units dropped earlier in the run are in the account but
    // do not make Close return false.
    if (!ending.handedOver && ending.abandonedUnits == 0 && ending.closeError == 0) return true;

    // Adds to the count instead of setting it: 5 units dropped during the run and 3 abandoned here
    // give 8.
    account_.Update([abandoned = ending.abandonedUnits, handedOver = ending.handedOver](RecordingAccount& account) {
        account.framesDropped += abandoned;
        account.fileComplete = false;
        account.fileStillWriting = handedOver;
    });
    // One cause is reported, in this order: handed over, units abandoned, close failed. If units
    // were abandoned and the close failed too, the text gives the write error.
    std::string text;
    if (ending.handedOver) {
        text = "The disk has not taken the end of the recording within " + std::to_string(kCloseGrace.count()) +
               " s of the stop: the file is not complete. The rest is kept and written if the disk takes "
               "data again while this program runs.";
    } else if (ending.abandonedUnits > 0) {
        text = "The end of the recording could not be written to the file (" + SystemErrorText(ending.writeError) +
               "); the file is not complete.";
    } else {
        text = "Closing the file failed (" + SystemErrorText(ending.closeError) + "); the file may not be complete.";
    }
    EmitJobEvent(RecordingEventKind::FileCloseFailed, job_, std::move(text));
    ShowJobBox(RecordingEventKind::Mp3FileFailedBox, job_, kMp3FileFailed);
    return false;
}

}  // namespace VelmoraNative
