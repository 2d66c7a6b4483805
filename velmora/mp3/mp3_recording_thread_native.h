// The recording job with an MP3 back-end: it loads an encoder library with
// the BladeEnc interface at run time, opens an encoder stream at the job's
// bit rate and mode, and writes the encoded stream to the output file.
//
// Threads: InitializeLibrary and CloseLibrary run on the thread that calls
// Start and Stop; WriteLibrary on the worker thread, or on the thread that
// calls Stop for the last drain, never on two at once (see the base class).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "velmora/engine/recording_thread_native.h"
#include "velmora/mp3/blade_encoder_interface.h"
#include "velmora/mp3/encoded_output_writer.h"
#include "velmora/platform/dynamic_library.h"
#include "velmora/platform/recording_events.h"

namespace VelmoraNative {

class MP3RecordingThreadNative : public RecordingThreadNative {
public:
    MP3RecordingThreadNative();
    ~MP3RecordingThreadNative() override;

    bool InitializeLibrary(const std::string& FilenameFormat) override;
    bool CloseLibrary() override;
    bool WriteLibrary(const uint8_t* CaptureData, int32_t length) override;

    void set_BitRate(int32_t bitrate) { bitRate_ = bitrate; }
    int32_t get_BitRate() const { return bitRate_; }
    void set_Mode(int32_t mode) { mode_ = mode; }
    int32_t get_Mode() const { return mode_; }

protected:
    HMODULE encoderLibrary_ = nullptr;
    BladeEnc::BEINITSTREAM beInitStream_ = nullptr;
    BladeEnc::BEENCODECHUNK beEncodeChunk_ = nullptr;
    BladeEnc::BEDEINITSTREAM beDeinitStream_ = nullptr;
    BladeEnc::BECLOSESTREAM beCloseStream_ = nullptr;
    BladeEnc::BEVERSION beVersion_ = nullptr;
    int32_t bitRate_ = 128;
    int32_t mode_ = 0;
    uint32_t samplesPerChunk_ = 0;
    uint32_t mp3BufferSize_ = 0;
    BladeEnc::HBE_STREAM stream_ = 0;
    std::unique_ptr<uint8_t[]> mp3Buffer_;
    // Writes the encoded output to the file on a thread of its own.
    std::unique_ptr<EncodedOutputWriter> writer_;
    // Bytes of encoded output the writer may hold while the file takes no
    // data; 0: a minute and more at the bit rate of the run.
    size_t writeQueueBytes_ = 0;

    // Puts a new writer on `file` in place of the run's (whose output is
    // discarded); only while no worker writes. False when no writer starts.
    bool ReplaceOutputFile(FilePointer file);

private:
    bool ResolveEntryPoints();
    bool OpenEncoderStream();
    bool CreateOutputFile(const std::string& FilenameFormat);
    bool WriteEncoded(uint32_t bytes);
    // Releases the library, stream, buffer and file of a failed
    // initialisation, shows the box and returns false.
    bool FailInitialization(RecordingEventKind kind, const char* text);
    // Finishes and releases whatever is open; the FreeLibrary result, true
    // when nothing was open. With discardOutput the file is removed instead
    // of finished.
    bool Release(bool discardOutput = false);

    // A handle of 0 is a valid stream for some libraries: openness is kept
    // apart from the handle's value.
    bool streamOpen_ = false;
    // Bytes at the start of the next piece already encoded: a piece whose
    // encoding failed part-way is offered again from its start, and what was
    // encoded of it must not be encoded a second time.
    uint32_t resumeBytes_ = 0;
};

}  // namespace VelmoraNative
