// Where the engine's texts for the person go: error boxes and, on request,
// trace lines, both to standard error.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace VelmoraRec {

// The engine's boxes that a hint follows.
inline constexpr std::string_view kCaptureObjectBox = "キャプチャオブジェクトの作成に失敗しました";
inline constexpr std::string_view kCaptureBufferBox = "キャプチャバッファの作成に失敗しました";
inline constexpr std::string_view kEncoderMissingBox = "lame_enc.dllまたはBladeEnc.dllが見つかりません。";

struct EngineOutputOptions {
    // Lines shown after a box with exactly this text.
    std::map<std::string, std::string, std::less<>> hints;
    bool trace = false;
};

// Installs the handlers for as long as the object lives.
class EngineOutput {
public:
    explicit EngineOutput(EngineOutputOptions options);
    ~EngineOutput();

    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;
};

}  // namespace VelmoraRec
