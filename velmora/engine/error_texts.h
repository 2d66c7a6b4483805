// The error texts shown to the user, exactly as the user sees them. They are
// held in UTF-8, the text form of the error-box handler.
#pragma once

namespace VelmoraNative {

inline constexpr const char* kLibraryInitFailed = "ライブラリの初期化に失敗しました";
inline constexpr const char* kCaptureObjectFailed = "キャプチャオブジェクトの作成に失敗しました";
inline constexpr const char* kCaptureBufferFailed = "キャプチャバッファの作成に失敗しました";
inline constexpr const char* kNotificationsFailed = "通知の初期化に失敗しました";
inline constexpr const char* kEncodingFailed = "エンコード中にエラーが発生しました";
inline constexpr const char* kCaptureStartFailed = "キャプチャの開始に失敗しました";
inline constexpr const char* kDeviceLost = "キャプチャデバイスが失われました";

inline constexpr const char* kEncoderNotFound = "lame_enc.dllまたはBladeEnc.dllが見つかりません。";
inline constexpr const char* kEncoderEntryPointsFailed = "エンコーダの関数のアドレスの取得に失敗しました";
inline constexpr const char* kEncoderStreamFailed = "MP3の書き込みストリームの初期化に失敗しました";
inline constexpr const char* kMp3FileFailed = "MP3ファイルの生成に失敗しました。";
inline constexpr const char* kEncodeChunkNull = "beEncodeChunk is null";

}  // namespace VelmoraNative
