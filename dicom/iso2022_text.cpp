#include "dicom/iso2022_text.h"

#include <vector>

namespace {

constexpr char kEsc = '\033';

std::vector<std::string> Terms(const std::string& charset) {
    std::vector<std::string> terms;
    size_t start = 0;
    for (size_t end = 0; end != std::string::npos; start = end + 1) {
        end = charset.find('\\', start);
        std::string term = charset.substr(start, end - start);
        const size_t first = term.find_first_not_of(' ');
        terms.push_back(first == std::string::npos
                            ? std::string()
                            : term.substr(first, term.find_last_not_of(' ') - first + 1));
    }
    return terms;
}

// "ISO_IR 13" is a set without code extensions, but some systems send it first all the same.
bool IsJisX0201(const std::string& term) {
    return term == "ISO 2022 IR 13" || term == "ISO_IR 13";
}

bool IsMultiByte(const std::string& term) {
    return term == "ISO 2022 IR 87" || term == "ISO 2022 IR 159";
}

// Where the value delimiters and the person name's group and component delimiters are, and the
// end of a line: the character set of the first value holds again from there.
bool ResetsG0(char c) {
    return c == '\\' || c == '^' || c == '=' || c == '\r' || c == '\n' || c == '\t' || c == '\f';
}

bool IsGraphic94(unsigned char c) {
    return c >= 0x21 && c <= 0x7e;
}

iconv_t OpenEucJp() {
    const iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

}  // namespace

bool CIso2022Text::Reads(const std::string& specificCharacterSet) {
    const std::vector<std::string> terms = Terms(specificCharacterSet);
    const std::string& first = terms.front();
    if (!first.empty() && first != "ISO 2022 IR 6" && !IsJisX0201(first)) return false;
    bool multiByte = false;
    for (size_t i = 1; i < terms.size(); ++i) {
        if (IsMultiByte(terms[i]))
            multiByte = true;
        else if (!terms[i].empty() && terms[i] != "ISO 2022 IR 6" && terms[i] != "ISO 2022 IR 13")
            return false;
    }
    return multiByte;
}

CIso2022Text::CIso2022Text(const std::string& specificCharacterSet)
    : m_eucJp(OpenEucJp(), &iconv_close) {
    if (IsJisX0201(Terms(specificCharacterSet).front())) m_initial = {Set::Roman, true};
}

bool CIso2022Text::Escape(const std::string& bytes, size_t& i, State& state,
                          std::string& failure) const {
    // ESC, intermediate bytes 02/00 to 02/15, one final byte.
    size_t end = i + 1;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2f) ++end;
    if (end >= bytes.size() || bytes[end] < 0x30 || bytes[end] > 0x7e) {
        failure = "an escape sequence cut short";
        return false;
    }
    const std::string sequence = bytes.substr(i + 1, end - i);
    if (sequence == "(B")
        state.g0 = Set::Ascii;
    else if (sequence == "(J")
        state.g0 = Set::Roman;
    else if (sequence == "$B")
        state.g0 = Set::Jis0208;
    else if (sequence == "$(D")
        state.g0 = Set::Jis0212;
    else if (sequence == ")I")
        state.katakana = true;
    else {
        // Its bytes are printable ASCII and tell nothing of the text.
        failure = "an escape sequence for a set not read here: ESC";
        for (char c : sequence) failure += std::string(" ") + c;
        return false;
    }
    i = end + 1;
    return true;
}

bool CIso2022Text::FromEucJp(const std::string& euc, std::string& utf8) {
    if (euc.empty()) return true;
    iconv(m_eucJp.get(), nullptr, nullptr, nullptr, nullptr);
    // No EUC-JP character takes more than one and a half times its bytes in UTF-8.
    std::string out(euc.size() * 2, '\0');
    char* in = const_cast<char*>(euc.data());
    size_t inLeft = euc.size();
    char* to = out.data();
    size_t outLeft = out.size();
    if (iconv(m_eucJp.get(), &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) return false;
    utf8.append(out.data(), out.size() - outLeft);
    return true;
}

bool CIso2022Text::Decode(const std::string& bytes, std::string& utf8, std::string& failure) {
    if (!m_eucJp) {
        failure = "the C library has no EUC-JP converter";
        return false;
    }
    std::string out;
    std::string euc;  // what is not yet converted
    auto flush = [&] {
        const bool converted = FromEucJp(euc, out);
        euc.clear();
        if (!converted) failure = "a character JIS X 0208 or JIS X 0212 does not have";
        return converted;
    };
    State state = m_initial;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == kEsc) {
            if (!Escape(bytes, i, state, failure)) return false;
            continue;
        }
        const bool twoBytes = state.g0 == Set::Jis0208 || state.g0 == Set::Jis0212;
        if (twoBytes && IsGraphic94(c)) {
            // A delimiter's byte here is half of a character: the sender switches back first.
            if (i + 1 >= bytes.size() || !IsGraphic94(static_cast<unsigned char>(bytes[i + 1]))) {
                failure = "a two-byte character cut short";
                return false;
            }
            if (state.g0 == Set::Jis0212) euc += '\x8f';
            euc += static_cast<char>(c | 0x80);
            euc += static_cast<char>(bytes[i + 1] | 0x80);
            i += 2;
            continue;
        }
        if (c >= 0x80) {
            if (!state.katakana || c < 0xa1 || c > 0xdf) {
                failure = "a byte outside the sets in use";
                return false;
            }
            euc += '\x8e';
            euc += static_cast<char>(c);
            ++i;
            continue;
        }
        if (ResetsG0(static_cast<char>(c))) state.g0 = m_initial.g0;
        // JIS X 0201's roman differs from ASCII at 07/14 only, for 05/12 is the delimiter.
        if (state.g0 == Set::Roman && c == 0x7e) {
            if (!flush()) return false;
            out += "\u203e";
        } else {
            euc += static_cast<char>(c);
        }
        ++i;
    }
    if (!flush()) return false;
    utf8 = std::move(out);
    return true;
}
