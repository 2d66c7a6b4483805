// Engine events: every error box a job shows and every event of a run
// (a device lost and back, audio lost to an overrun, the file not taking
// data) reaches the host with a stable kind, the job it concerns, the time
// and the text. The message-box handler still receives each box's text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

// Stable kinds a host can switch on. Values never change once released.
enum class RecordingEventKind : int32_t {
    // Boxes: the message-box handler receives exactly the same text.
    LibraryInitFailedBox = 1,        // "ライブラリの初期化に失敗しました"
    CaptureObjectFailedBox = 2,      // "キャプチャオブジェクトの作成に失敗しました"
    CaptureBufferFailedBox = 3,      // "キャプチャバッファの作成に失敗しました"
    NotificationsFailedBox = 4,      // "通知の初期化に失敗しました"
    EncodingFailedBox = 5,           // "エンコード中にエラーが発生しました"
    EncoderNotFoundBox = 6,          // "lame_enc.dllまたはBladeEnc.dllが見つかりません。"
    EncoderEntryPointsFailedBox = 7, // "エンコーダの関数のアドレスの取得に失敗しました"
    EncoderStreamFailedBox = 8,      // "MP3の書き込みストリームの初期化に失敗しました"
    Mp3FileFailedBox = 9,            // "MP3ファイルの生成に失敗しました。" (also at Stop: see FileCloseFailed)
    EncodeChunkNullBox = 10,         // "beEncodeChunk is null"
    CaptureStartFailedBox = 11,      // "キャプチャの開始に失敗しました"
    DeviceLostBox = 12,              // "キャプチャデバイスが失われました" (lost or stalled: one box per loss)
    // Events (no box); text is one English sentence for a person.
    DeviceRecovered = 100,  // the same device is back, recording continues into the same file
    OverrunLoss = 101,      // audio destroyed by an overrun; silence of that length inserted
    WriteFailed = 102,      // writing the file started to fail; text holds strerror ("No space left on device")
    WriteRecovered = 103,   // writing works again
    FramesDropped = 104,    // whole MP3 frames dropped because the write buffer was full
    FileCloseFailed = 105,  // the final flush/fclose failed, or the disk did not answer within the close's
                            // grace (the box Mp3FileFailedBox is shown too)
    // A file the disk had not taken in full when Stop returned (FileCloseFailed
    // said so) is finished by the engine once the disk answers again:
    FileCompletedLate = 106,  // ... and is complete after all
    FileFailedLate = 107,     // ... and could not be completed; text holds strerror
};

// True for the kinds that are shown as an error box.
VELMORA_API bool IsBox(RecordingEventKind kind);

// A short stable token for logs and JSON ("library-init-failed", …,
// "file-close-failed"); "unknown" for a value that is no kind.
VELMORA_API std::string_view RecordingEventKindName(RecordingEventKind kind);

struct RecordingEvent {
    RecordingEventKind kind;
    uint64_t job = 0;  // the job's id (get_JobId()); 0 when no job is concerned
    std::chrono::system_clock::time_point time;
    std::string text;  // UTF-8; a box's text exactly
};

// Called on engine threads (the host's thread, a job's worker, the writer of
// a file still finishing after Stop), possibly several at once: keep it
// quick, thread-safe, and do not call back into the job from it. An empty
// handler removes it. Once SetRecordingEventHandler returns, the handler it
// replaced runs on no other thread (it may replace itself from inside a
// call, on one thread at a time).
using RecordingEventHandler = std::function<void(const RecordingEvent&)>;
VELMORA_API void SetRecordingEventHandler(RecordingEventHandler handler);

}  // namespace VelmoraNative
