// The Japanese ISO 2022 decoder on its own: which sets switch in and back where, and values it
// must refuse without reading past them.
#include "dicom/iso2022_text.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kJis0208 = "\\ISO 2022 IR 87";
constexpr const char* kKatakana0208 = "ISO 2022 IR 13\\ISO 2022 IR 87";

std::string Decoded(const char* charset, const std::string& bytes) {
    CIso2022Text text(charset);
    std::string utf8 = "(unchanged)", failure;
    const bool ok = text.Decode(bytes, utf8, failure);
    EXPECT_EQ(ok, failure.empty()) << failure;
    if (ok) return utf8;
    return (utf8 == "(unchanged)" ? "refused: " : "refused, output changed: ") + failure;
}

TEST(Iso2022TextTest, ReadsOnlyTheJapaneseMultiByteCombinations) {
    EXPECT_TRUE(CIso2022Text::Reads(kJis0208));
    EXPECT_TRUE(CIso2022Text::Reads(kKatakana0208));
    EXPECT_TRUE(CIso2022Text::Reads("ISO 2022 IR 6\\ISO 2022 IR 87\\ISO 2022 IR 159"));
    EXPECT_FALSE(CIso2022Text::Reads("ISO 2022 IR 13"));
    EXPECT_FALSE(CIso2022Text::Reads("ISO_IR 192"));
    EXPECT_FALSE(CIso2022Text::Reads("\\ISO 2022 IR 149"));
    EXPECT_FALSE(CIso2022Text::Reads("ISO 2022 IR 100\\ISO 2022 IR 87"));
}

TEST(Iso2022TextTest, KatakanaFirstThenKanjiSwitchedInPerComponent) {
    // The example of DICOM's Japanese annex with ISO 2022 IR 13 first: katakana in G1 from the
    // start, the kanji and hiragana groups switching back to JIS X 0201's roman.
    const std::string bytes =
        "\xd4\xcf\xc0\xde^\xc0\xdb\xb3=\033$B;3ED\033(J^\033$BB@O:\033(J="
        "\033$B$d$^$@\033(J^\033$B$?$m$&\033(J";
    EXPECT_EQ(Decoded(kKatakana0208, bytes), "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう");
    EXPECT_EQ(Decoded("\\ISO 2022 IR 159", "\033$(Dl?\033(B"), "鷗");
}

TEST(Iso2022TextTest, TheFirstValuesSetHoldsAgainAfterEachDelimiter) {
    // Roman's overline tells it from ASCII's tilde.
    EXPECT_EQ(Decoded(kJis0208, "\033(J~^~=\033(J~=~"), "‾^~=‾=~");
    EXPECT_EQ(Decoded(kKatakana0208, "~\033(B~^~\033(B~=~"), "‾~^‾~=‾");
    // A CR ends a two-byte run without an escape back.
    EXPECT_EQ(Decoded(kJis0208, "\033$B;3\r;3"), "山\r;3");
    // In a two-byte set the delimiters' bytes are halves of a character: 0x3D5E is 殉.
    EXPECT_EQ(Decoded(kJis0208, "\033$B=^\033(B"), "殉");
}

TEST(Iso2022TextTest, BrokenValuesAreRefusedAndLeaveTheOutputAlone) {
    for (const std::string& bytes :
         {std::string("Yamada\033"), std::string("\033$"), std::string("\033$("),
          std::string("\033$B;3E"), std::string("\033$B;3E\033(B"), std::string("\033$)C;3"),
          std::string("\033(I1"), std::string("\xb1"), std::string("\033$B/!\033(B")}) {
        const std::string result = Decoded(kJis0208, bytes);
        EXPECT_EQ(result.rfind("refused: ", 0), 0u) << result;
        EXPECT_EQ(result.find("Yamada"), std::string::npos);
    }
    EXPECT_EQ(Decoded(kJis0208, "\033$)C"),
              "refused: an escape sequence for a set not read here: ESC $ ) C");
}

}  // namespace
