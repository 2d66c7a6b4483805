/*
 * Converts text between the code page in effect, UTF-8, UTF-16 and UTF-32, with UTF-32 as the
 * common middle form. The code page is the explicitly set name or else the locale's character set,
 * looked up anew for each conversion. UTF-8 is coded by hand here and also serves when iconv
 * cannot open the code page; other code pages go through a Converter made for that one call. Input
 * that cannot be converted is substituted, not reported. The explicit name is the only shared
 * state, guarded by a mutex.
 */
#include "velmora/platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace VelmoraNative {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';
constexpr char32_t kMaxCodePoint = 0x10FFFF;

std::mutex codePageMutex;
std::string explicitCodePage;  // guarded by codePageMutex; empty: follow the locale

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsUtf8Name(std::string_view name) {
    // Only these four spellings take the direct path; another one, such as "Utf-8", is left to
    // iconv.
    return name == "UTF-8" || name == "UTF8" || name == "utf-8" || name == "utf8";
}

// Owns one iconv descriptor; descriptors are not shared between threads.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`, calling onInvalid(consumed) for each unit that cannot be
    // converted; it appends a substitute and returns how many input bytes to
    // skip. Output goes to `out`.
    template <class OnInvalid>
    void Run(const char* in, size_t inSize, std::string& out, OnInvalid onInvalid) {
        char buffer[4096];
        while (true) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            // iconv moves `in` and inSize past what it converted, so after an error they stand at
            // the offending unit and the loop can resume there.
            size_t rc = iconv(cd_, const_cast<char**>(&in), &inSize, &outPtr, &outLeft);
            // Appended before the result is checked, because a call that fails may already have
            // produced output.
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1)) break;
            // The buffer was merely full: go round again with it emptied.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a truncated sequence at the end): substitute.
            size_t skip = onInvalid(out, inSize);
            in += skip;
            // onInvalid must return at least 1 and at most inSize; 0 would repeat the same error
            // forever and more would wrap the unsigned size.
            inSize -= skip;
            if (inSize == 0) break;
        }
        // Flush any shift state.
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // In a stateful encoding such as ISO-2022-JP, null input makes iconv write the sequence
        // that returns to the initial state.
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }

private:
    iconv_t cd_;
};

// glibc's SHIFT_JIS is the JIS standard's: 0x5C is the yen sign and 0x7E
// the overline, so "~/Radio" or a path with a backslash would come back as
// something else. Japanese hosts mean the Japanese ANSI code page, CP932,
// where both bytes are ASCII; its other characters are a superset.
std::string AsJapaneseHostsMeanIt(std::string name) {
    // Only ASCII letters are folded, independently of the locale, and only for the comparison:
    // "Shift_JIS" gives CP932, while an unmatched name keeps its own case.
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS"})
        if (upper == alias) return "CP932";
    return name;
}

std::string LocaleCodeSet() {
    const char* codeset = nl_langinfo(CODESET);
    std::string name = codeset ? codeset : "";
    // glibc names the C locale's character set ANSI_X3.4-1968. A process that has not called
    // setlocale is in that locale, so it gets UTF-8 here.
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return "UTF-8";
    return AsJapaneseHostsMeanIt(std::move(name));
}

// Lowest byte first whatever the host's byte order: U+3042 becomes 42 30 00 00.
void AppendUtf32LE(std::string& out, char32_t c) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((c >> (8 * i)) & 0xFF);
}

std::u32string FromUtf32LE(const std::string& bytes) {
    std::u32string text;
    text.reserve(bytes.size() / 4);
    // Adding 3 to i, rather than subtracting from the size, avoids wrapping on empty input; an
    // incomplete group at the end is dropped.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])); };
        text += b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    }
    return text;
}

}  // namespace

bool SetAnsiCodePage(std::string_view charset) {
    std::string name = AsJapaneseHostsMeanIt(std::string(charset));
    if (!name.empty()) {
        // The name is tried by opening a converter, before the lock is taken. An empty name skips
        // this and returns to following the locale.
        Converter probe(name, "UTF-32LE");
        if (!probe.valid()) return false;
    }
    std::lock_guard lock(codePageMutex);
    explicitCodePage = std::move(name);
    return true;
}

std::string AnsiCodePage() {
    {
        std::lock_guard lock(codePageMutex);
        if (!explicitCodePage.empty()) return explicitCodePage;
    }
    return LocaleCodeSet();
}

std::u32string AnsiToUnicode(std::string_view narrow) {
    std::string codePage = AnsiCodePage();
    if (IsUtf8Name(codePage)) return Utf8ToUtf32(narrow);
    Converter converter("UTF-32LE", codePage);
    // A name taken from the locale has not been probed, so iconv may not know it; the text is then
    // read as UTF-8.
    if (!converter.valid()) return Utf8ToUtf32(narrow);
    std::string wide;
    // One '?' for each undecodable byte. Skipping a single byte keeps an ordinary character that
    // follows a stray lead byte.
    converter.Run(narrow.data(), narrow.size(), wide, [](std::string& out, size_t) {
        AppendUtf32LE(out, U'?');
        return size_t{1};
    });
    return FromUtf32LE(wide);
}

std::string UnicodeToAnsi(std::u32string_view text) {
    std::string codePage = AnsiCodePage();
    if (IsUtf8Name(codePage)) return Utf32ToUtf8(text);
    Converter converter(codePage, "UTF-32LE");
    if (!converter.valid()) return Utf32ToUtf8(text);
    std::string wide;
    wide.reserve(text.size() * 4);
    // Replacing invalid values beforehand leaves the converter only characters that the code page
    // lacks.
    for (char32_t c : text) AppendUtf32LE(wide, (IsSurrogate(c) || c > kMaxCodePoint) ? U'?' : c);
    std::string narrow;
    converter.Run(wide.data(), wide.size(), narrow, [](std::string& out, size_t left) {
        out += '?';
        // Four bytes are one UTF-32 character, so each missing character yields a single '?' and
        // the input stays aligned.
        return left >= 4 ? size_t{4} : left;
    });
    return narrow;
}

std::u16string AnsiToUtf16(std::string_view narrow) { return Utf32ToUtf16(AnsiToUnicode(narrow)); }

std::string Utf16ToAnsi(std::u16string_view text) { return UnicodeToAnsi(Utf16ToUtf32(text)); }

std::string Utf8ToAnsi(std::string_view text) { return UnicodeToAnsi(Utf8ToUtf32(text)); }

std::u32string Utf16ToUtf32(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            out += 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else {
            out += IsSurrogate(c) ? kReplacement : c;
        }
    }
    return out;
}

std::u16string Utf32ToUtf16(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (IsSurrogate(c) || c > kMaxCodePoint) c = kReplacement;
        if (c >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower
            // ten bits 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (IsSurrogate(c) || c > kMaxCodePoint) c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+3042 is split into 4, 6 and 6 bits and becomes E3 81 82.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string Utf8ToUtf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char lead = byte(i);
        // Zero marks a byte that cannot begin a sequence: a continuation byte, or F8 and above.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out += kReplacement;
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        // The smallest value each length may encode, indexed by length, rejects overlong forms: C0
        // AF decodes to 0x2F, below the 0x80 that two bytes require.
        static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || c < kMinForLength[length] || IsSurrogate(c) || c > kMaxCodePoint) {
            out += kReplacement;
            // Only the lead byte is skipped, so the bytes after it are examined afresh: E3 81 'A'
            // gives two replacements and then 'A'.
            ++i;
            continue;
        }
        out += c;
        i += length;
    }
    return out;
}

}  // namespace VelmoraNative
