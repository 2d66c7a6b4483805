#include "velmora/mp3/mp3_recording_thread_native.h"

#include <algorithm>
#include <new>
#include <string>

#include "velmora/engine/error_texts.h"
#include "velmora/engine/new_output_file.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/job_notices.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

constexpr uint32_t kSampleRate = 44100;
// The writer holds this much encoded output for a file that takes no data.
constexpr size_t kWriteQueueSeconds = 64;

// One entry point of the encoder library and the field that receives it.
struct EntryPoint {
    const char* name;
    void* field;
    void (*store)(void* field, FARPROC address);
};

template <class Function>
EntryPoint Entry(const char* name, Function& field) {
    return {name, &field,
            [](void* slot, FARPROC address) { *static_cast<Function*>(slot) = reinterpret_cast<Function>(address); }};
}

// The mode's low byte is what the encoder is given (see BE_CONFIG::byMode).
uint8_t ModeByte(int32_t mode) { return static_cast<uint8_t>(mode & 0xFF); }

}  // namespace

MP3RecordingThreadNative::MP3RecordingThreadNative() = default;

MP3RecordingThreadNative::~MP3RecordingThreadNative() {
    // By the time the base destructor runs, this class's hooks are gone: the
    // run must be finished while CloseLibrary still is ours.
    Stop();
    Release();
}

bool MP3RecordingThreadNative::InitializeLibrary(const std::string& FilenameFormat) {
    // Called twice without a CloseLibrary between: finish the first output.
    Release();

    encoderLibrary_ = LoadLibraryA("lame_enc.dll");
    if (!encoderLibrary_) encoderLibrary_ = LoadLibraryA("BladeEnc.dll");
    if (!encoderLibrary_) {
        ShowJobBox(RecordingEventKind::EncoderNotFoundBox, jobId_, kEncoderNotFound);
        return false;
    }
    if (!ResolveEntryPoints()) return FailInitialization(RecordingEventKind::EncoderEntryPointsFailedBox, kEncoderEntryPointsFailed);

    // The capture delivers what the encoder is told to expect.
    waveFormat_.nSamplesPerSec = kSampleRate;
    waveFormat_.wBitsPerSample = 16;
    waveFormat_.nChannels = ModeByte(mode_) == BladeEnc::BE_MP3_MODE_MONO ? 1 : 2;

    if (!OpenEncoderStream()) return FailInitialization(RecordingEventKind::EncoderStreamFailedBox, kEncoderStreamFailed);
    if (!CreateOutputFile(FilenameFormat)) return FailInitialization(RecordingEventKind::Mp3FileFailedBox, kMp3FileFailed);
    return true;
}

bool MP3RecordingThreadNative::ResolveEntryPoints() {
    const EntryPoint entryPoints[] = {
        Entry("beInitStream", beInitStream_),     Entry("beEncodeChunk", beEncodeChunk_),
        Entry("beDeinitStream", beDeinitStream_), Entry("beCloseStream", beCloseStream_),
        Entry("beVersion", beVersion_),
    };
    // All are looked up before judging, so the trace names every one missing.
    bool complete = true;
    for (const EntryPoint& entry : entryPoints) {
        FARPROC address = GetProcAddress(encoderLibrary_, entry.name);
        if (!address) {
            complete = false;
            if (TraceListening()) OutputDebugStringA((std::string("Encoder library lacks ") + entry.name).c_str());
        }
        entry.store(entry.field, address);
    }
    return complete;
}

bool MP3RecordingThreadNative::OpenEncoderStream() {
    BladeEnc::BE_CONFIG config{};  // all 27 bytes zero, the flags included
    config.dwConfig = BladeEnc::BE_CONFIG_MP3;
    config.dwSampleRate = kSampleRate;
    config.byMode = ModeByte(mode_);
    config.wBitrate = static_cast<uint16_t>(bitRate_ & 0xFFFF);

    samplesPerChunk_ = 0;
    mp3BufferSize_ = 0;
    if (beInitStream_(&config, &samplesPerChunk_, &mp3BufferSize_, &stream_) != BladeEnc::BE_ERR_SUCCESSFUL)
        return false;
    streamOpen_ = true;
    // Nothing could be encoded through such a stream; the caller closes it.
    if (samplesPerChunk_ == 0 || mp3BufferSize_ == 0) {
        TraceLine("Encoder stream refused: samples per chunk {0}, buffer {1}", {samplesPerChunk_, mp3BufferSize_});
        return false;
    }
    try {
        mp3Buffer_ = std::make_unique<uint8_t[]>(mp3BufferSize_);
    } catch (const std::bad_alloc&) {
        TraceLine("Encoder buffer of {0} bytes not allocated", {mp3BufferSize_});
        return false;
    }
    return true;
}

bool MP3RecordingThreadNative::CreateOutputFile(const std::string& FilenameFormat) {
    const std::u32string format = AnsiToUnicode(FilenameFormat);
    NewOutputFile created = CreateNewOutputFile([&] { return UnicodeToAnsi(GenerateFileName(format, U".mp3")); });
    capturingFileName_ = std::move(created.path);
    if (!created.file) return false;
    resumeBytes_ = 0;
    if (ReplaceOutputFile(std::move(created.file))) return true;
    std::remove(capturingFileName_.c_str());  // created by this run, exclusively
    return false;
}

bool MP3RecordingThreadNative::ReplaceOutputFile(FilePointer file) {
    if (writer_) writer_->Close(true);
    // The bit rate the encoder was given, within what MP3 has.
    const size_t kbps = static_cast<size_t>(std::clamp(bitRate_ & 0xFFFF, 32, 320));
    const size_t queueBytes = writeQueueBytes_ ? writeQueueBytes_ : kWriteQueueSeconds * kbps * 1000 / 8;
    writer_ = EncodedOutputWriter::Start(std::move(file), queueBytes, jobId_, account_);
    return writer_ != nullptr;
}

bool MP3RecordingThreadNative::FailInitialization(RecordingEventKind kind, const char* text) {
    Release();
    ShowJobBox(kind, jobId_, text);
    return false;
}

bool MP3RecordingThreadNative::WriteLibrary(const uint8_t* CaptureData, int32_t length) {
    if (length < 0) return false;
    const uint32_t sampleCount = static_cast<uint32_t>(length) / 2;  // an odd last byte is no sample
    // Read in place: the ring's storage comes from a std::vector<uint8_t>,
    // aligned for any scalar, and every piece starts at a multiple of the
    // frame size (2 or 4 bytes), so the samples are 2-byte aligned.
    const auto* samples = reinterpret_cast<const int16_t*>(CaptureData);
    // The start of this piece was encoded before a chunk of it failed.
    const uint32_t skipped = std::min(resumeBytes_ / 2, sampleCount);
    resumeBytes_ -= 2 * skipped;
    for (uint32_t position = skipped; position < sampleCount;) {
        if (!beEncodeChunk_) {
            ShowJobBox(RecordingEventKind::EncodeChunkNullBox, jobId_, kEncodeChunkNull);
            return false;
        }
        const uint32_t chunk = std::min(sampleCount - position, samplesPerChunk_);
        uint32_t produced = 0;
        // The caller shows the encoding box for both failures.
        if (beEncodeChunk_(stream_, chunk, samples + position, mp3Buffer_.get(), &produced) !=
                BladeEnc::BE_ERR_SUCCESSFUL ||
            !WriteEncoded(produced)) {
            resumeBytes_ = 2 * position;
            return false;
        }
        position += chunk;
    }
    TraceLine("{0}", {sampleCount});
    return true;
}

bool MP3RecordingThreadNative::WriteEncoded(uint32_t bytes) {
    if (bytes == 0) return true;
    // More than the buffer the encoder asked for cannot be real output.
    if (bytes > mp3BufferSize_ || !writer_) return false;
    // Never waits for the disk: the writer tells the user when the file
    // stops taking data, and keeps what it could not write yet.
    writer_->Put(mp3Buffer_.get(), bytes);
    return true;
}

// A Start that failed after the file was created recorded nothing: the file
// would hold only the encoder's closing frames, so it goes.
bool MP3RecordingThreadNative::CloseLibrary() { return Release(ClosingAFailedStart()); }

bool MP3RecordingThreadNative::Release(bool discardOutput) {
    if (streamOpen_) {
        // The encoder's last frames go to the file, when there is one.
        if (writer_ && mp3Buffer_ && !discardOutput) {
            uint32_t length = 0;
            // Written whatever the status says: an encoder may report an
            // error together with its last frames.
            beDeinitStream_(stream_, mp3Buffer_.get(), &length);
            WriteEncoded(length);
        }
        beCloseStream_(stream_);
        streamOpen_ = false;
    }
    stream_ = 0;
    if (writer_) {
        writer_->Close(discardOutput);  // reports a file that is not complete
        writer_.reset();
        if (discardOutput) std::remove(capturingFileName_.c_str());  // created by this run, exclusively
    }
    resumeBytes_ = 0;
    mp3Buffer_.reset();
    mp3BufferSize_ = 0;
    samplesPerChunk_ = 0;
    beInitStream_ = nullptr;
    beEncodeChunk_ = nullptr;
    beDeinitStream_ = nullptr;
    beCloseStream_ = nullptr;
    beVersion_ = nullptr;
    if (!encoderLibrary_) return true;
    const bool unloaded = FreeLibrary(encoderLibrary_);
    encoderLibrary_ = nullptr;
    return unloaded;
}

}  // namespace VelmoraNative
