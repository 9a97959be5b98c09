// Text in DICOM's Japanese code extension, ISO 2022 with ISO-IR 6, 13 (JIS X 0201), 87 (JIS X 0208)
// and 159 (JIS X 0212), turned into UTF-8. The C library's iconv has no converter for these sets
// switched by escape sequences, but it has EUC-JP, which holds the same sets: each character is
// moved there and converted.
#pragma once

#include <iconv.h>

#include <memory>
#include <string>
#include <type_traits>

class CIso2022Text {
  public:
    // Whether a Specific Character Set (its values joined by '\') is one read here: ISO-IR 6 or
    // 13 first, then JIS X 0208 or JIS X 0212 among the others, and no other set.
    static bool Reads(const std::string& specificCharacterSet);

    explicit CIso2022Text(const std::string& specificCharacterSet);

    // One element's bytes, all its values, into utf8. False when they cannot be read, utf8 then
    // left as it was and failure saying why: never any of the text itself.
    bool Decode(const std::string& bytes, std::string& utf8, std::string& failure);

  private:
    enum class Set { Ascii, Roman, Jis0208, Jis0212 };
    struct State {
        Set g0;
        bool katakana;  // JIS X 0201 katakana in G1
    };

    bool Escape(const std::string& bytes, size_t& i, State& state, std::string& failure) const;
    bool FromEucJp(const std::string& euc, std::string& utf8);

    State m_initial{Set::Ascii, false};
    std::unique_ptr<std::remove_pointer_t<iconv_t>, int (*)(iconv_t)> m_eucJp;
};
