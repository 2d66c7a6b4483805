/*
 * Turns encoder output of arbitrary piece sizes into units for a sink. The first four bytes
 * gathered settle the form for the object's life: an MPEG frame header or an ID3 tag means cutting
 * into frames, anything else means passing pieces through as they come. When cutting, an
 * unfinished unit stays in staged_ until a later Add completes it or Finish hands it on.
 */
#include "velmora/mp3/encoded_units.h"

#include <array>

namespace VelmoraNative {
namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kId3HeaderBytes = 10;

// Kilobits per second by bit-rate index 1 to 14.
constexpr std::array<std::array<int, 14>, 5> kBitRates = {{
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 Layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 Layer III
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 Layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 Layers II, III
}};

bool IsId3Header(const uint8_t* bytes) { return bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3'; }

// An ID3v2 tag's whole length, from its 10-byte header (sizes are
// "syncsafe": 7 bits a byte).
size_t Id3TagLength(const uint8_t* header) {
    size_t size = 0;
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so a tag without a footer is 267 bytes long.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (header[i] & 0x7F);
    const bool footer = (header[5] & 0x10) != 0;
    return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

}  // namespace

size_t MpegFrameLength(const uint8_t* header) {
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return 0;
    const int version = (header[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
    const int layer = (header[1] >> 1) & 3;    // 3: Layer I, 2: II, 1: III, 0: reserved
    const int bitRateIndex = header[2] >> 4;
    const int rateIndex = (header[2] >> 2) & 3;
    const int padding = (header[2] >> 1) & 1;
    // This also guards the lookups below: kRates has three entries, and the bit-rate rows cover
    // indexes 1 to 14 only.
    if (version == 1 || layer == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return 0;

    const bool mpeg1 = version == 3;
    constexpr std::array<int, 3> kRates = {44100, 48000, 32000};
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const size_t table = mpeg1 ? static_cast<size_t>(3 - layer) : (layer == 3 ? 3 : 4);
    const long bitsPerSecond = 1000L * kBitRates[table][static_cast<size_t>(bitRateIndex - 1)];
    if (layer == 3) return static_cast<size_t>((12 * bitsPerSecond / rate + padding) * 4);
    const long factor = (layer == 1 && !mpeg1) ? 72 : 144;
    // The division must truncate before padding is added: MPEG-1 Layer III at 128 kbit/s and 44100
    // Hz gives 417 bytes, or 418 padded.
    return static_cast<size_t>(factor * bitsPerSecond / rate + padding);
}

void EncodedUnits::Add(const uint8_t* data, size_t bytes, const Sink& sink) {
    if (bytes == 0) return;
    if (form_ == Form::Pieces) {
        sink(std::vector<uint8_t>(data, data + bytes));
        return;
    }
    staged_.insert(staged_.end(), data, data + bytes);
    if (form_ == Form::Unknown) {
        if (staged_.size() < kHeaderBytes) return;
        const bool mpeg = MpegFrameLength(staged_.data()) > 0 || IsId3Header(staged_.data());
        form_ = mpeg ? Form::Frames : Form::Pieces;
        if (!mpeg) {
            sink(std::move(staged_));
            // Finish must find nothing here, or it would send a further unit.
            staged_.clear();
            return;
        }
    }
    CutFrames(sink);
}

void EncodedUnits::CutFrames(const Sink& sink) {
    size_t start = 0;
    const size_t size = staged_.size();
    auto handOn = [&](size_t length) {
        sink(std::vector<uint8_t>(staged_.begin() + static_cast<ptrdiff_t>(start),
                                  staged_.begin() + static_cast<ptrdiff_t>(start + length)));
        start += length;
    };
    while (size - start >= kHeaderBytes) {
        const uint8_t* at = staged_.data() + start;
        size_t length = MpegFrameLength(at);
        if (length == 0 && IsId3Header(at)) {
            // The tag's length can be read only once all ten header bytes are there.
            if (size - start < kId3HeaderBytes) break;
            length = Id3TagLength(at);
        }
        if (length > 0) {
            if (size - start < length) break;
            handOn(length);
            continue;
        }
        // Not at a frame: what comes before the next header goes as one unit.
        size_t next = start + 1;
        while (next + kHeaderBytes <= size && MpegFrameLength(staged_.data() + next) == 0) ++next;
        // Without a header in sight, the last three bytes stay staged, as they may begin one.
        handOn(next - start);
    }
    // Erased once after the loop, so start and the pointers into staged_ hold while cutting.
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<ptrdiff_t>(start));
}

void EncodedUnits::Finish(const Sink& sink) {
    if (!staged_.empty()) sink(std::move(staged_));
    staged_.clear();
}

}  // namespace VelmoraNative
