/*
 * Turns JSON text into a JsonValue by recursive descent, in a strict or a lenient mode. next()
 * skips blanks and scans one token into token_; value(), object() and array() choose their path by
 * its kind and call next() to move on. The rule between them is that value() begins with the first
 * token of its value current and returns with the last one still current. Lenient mode adds
 * comments, single-quoted strings, unquoted member names and repeated names. The first error
 * throws std::runtime_error and ends the reading.
 */
#include "formats/jsonreader.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Word is an unquoted name other than true, false and null, and is produced in lenient mode only.
enum class Kind {
    Eof,
    String,
    Number,
    True,
    False,
    Null,
    Word,
    BraceOpen,
    BraceClose,
    BracketOpen,
    BracketClose,
    Comma,
    Colon
};

// The token and the place where it began, as byte offsets into the text. fail() needs that place
// because scanning has moved past the token by the time the parser refuses it.
struct Token {
    Kind kind = Kind::Eof;
    std::string
        text;  // a string's decoded text, a number or word as written, a sign; empty at the end
    std::size_t start = 0;
    int line = 1;
    std::size_t lineStart = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters only, so an unquoted name cannot begin with an accented letter.
bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || isDigit(c); }
// The order of the characters is not checked here: 1-2 is scanned as one run, which toNumber()
// then refuses as a whole.
bool isNumberChar(char c) {
    return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds only the ASCII letters of word, so lower must already be in lower case.
bool equalsIgnoringCase(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Writes the code point in groups of six bits, the lowest group last: U+20AC gives E2 82 AC.
// Surrogates are not looked for, as escape() has joined or replaced them before.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The number's canonical text, or nothing when the run is not a number.
std::optional<JsonNumber> toNumber(const std::string& run) {
    std::size_t i = 0;
    const std::size_t n = run.size();
    if (i < n && run[i] == '-') ++i;
    const std::size_t intStart = i;
    while (i < n && isDigit(run[i])) ++i;
    const std::size_t intDigits = i - intStart;
    bool integer = true;
    std::size_t fracDigits = 0;
    if (i < n && run[i] == '.') {
        integer = false;
        const std::size_t fracStart = ++i;
        while (i < n && isDigit(run[i])) ++i;
        fracDigits = i - fracStart;
    }
    // Digits on one side of the point are enough, so 5. and -.5 pass, while - and -. do not.
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < n && (run[i] == 'e' || run[i] == 'E')) {
        integer = false;
        ++i;
        if (i < n && (run[i] == '+' || run[i] == '-')) ++i;
        const std::size_t expStart = i;
        while (i < n && isDigit(run[i])) ++i;
        // An exponent mark needs a digit after it: 1e and 1e+ are refused.
        if (i == expStart) return std::nullopt;
    }
    if (i != n) return std::nullopt;

    const bool negative = run[0] == '-';
    if (integer) {
        // Every digit is kept, so no integer is ever too large.
        std::size_t first = intStart;
        while (first + 1 < n && run[first] == '0') ++first;
        // The loop above spares the last digit, so 007 becomes 7 and 000 becomes 0. A minus in
        // front of zero is dropped.
        std::string digits = run.substr(first);
        if (negative && digits != "0") digits.insert(0, 1, '-');
        return JsonNumber{digits, true};
    }
    std::string text = run;
    if (intDigits == 0) text.insert(intStart, 1, '0');  // "-.5" reads as "-0.5"
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number outside the range of double, such as 1e400, sets ec and is refused.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    char buffer[512];
    // Without a precision this gives the shortest digits that read back as the same double,
    // spelled without an exponent: 1.50 becomes 1.5 and 2.5e3 becomes 2500. Even the longest
    // double takes fewer than 400 characters.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return std::nullopt;
    // Zero has no sign, as for integers: "-0" would read back as the integer 0, so a list written
    // from it would change again at the next export.
    if (value == 0) return JsonNumber{"0", false};
    return JsonNumber{std::string(buffer, written.ptr), false};
}

// Objects up to this many members are gathered before they are built.
constexpr std::size_t smallObject = 16;

class Parser {
  public:
    Parser(std::string_view text, JsonReader::Mode mode)
        : s_(text), lenient_(mode == JsonReader::Mode::Lenient) {}

    std::optional<JsonValue> document() {
        next();
        // Blanks alone, or comments alone in lenient mode, give no value and no error.
        if (token_.kind == Kind::Eof) return std::nullopt;
        return value(0);
    }

  private:
    // Position in characters, counted from 1, of a byte on the line that starts at lineStart.
    int column(std::size_t lineStart, std::size_t offset) const {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so é moves the
        // column by one although it takes two bytes.
        int chars = 1;
        for (std::size_t i = lineStart; i < offset; ++i) {
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++chars;
        }
        return chars;
    }

    // The whole UTF-8 character at offset, or its single byte when it is not well formed.
    std::string characterAt(std::size_t offset) const {
        const auto lead = static_cast<unsigned char>(s_[offset]);
        if (lead == 0) return "#0";
        std::size_t length = 1;
        if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = lead <= 0xEF ? 3 : 1;
        } else if (lead >= 0xC2) {
            length = 2;
        }
        // The lead byte may promise more bytes than the text has left, so this comes before any of
        // them is read.
        if (offset + length > s_.size()) return std::string(1, char(lead));
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(s_[offset + i]) & 0xC0) != 0x80)
                return std::string(1, char(lead));
        }
        return std::string(s_.substr(offset, length));
    }

    // The offset must lie on the line being scanned, since the column is counted from lineStart_.
    [[noreturn]] void invalidCharacter(std::size_t offset) const {
        throw std::runtime_error("Invalid character at line " + std::to_string(line_) + ", pos " +
                                 std::to_string(column(lineStart_, offset)) + ": '" +
                                 characterAt(offset) + "'");
    }

    [[noreturn]] void stringPastLineEnd() const {
        throw std::runtime_error("string exceeds end of line " + std::to_string(line_));
    }

    // Points at the start of the current token, not at the place where scanning stopped.
    [[noreturn]] void fail(const std::string& message) const {
        throw std::runtime_error("Error at line " + std::to_string(token_.line) + ", Pos " +
                                 std::to_string(column(token_.lineStart, token_.start)) + ":" +
                                 message);
    }

    bool atLineEnd(std::size_t offset) const {
        return offset >= s_.size() || s_[offset] == '\n' || s_[offset] == '\r';
    }

    // Expects p_ on a CR or LF. CR LF is passed as one break, or each such line would count twice.
    void passLineEnd() {
        if (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n') ++p_;
        ++p_;
        ++line_;
        lineStart_ = p_;
    }

    void skipBlanksAndComments() {
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ' ' || c == '\t') {
                ++p_;
            } else if (c == '\n' || c == '\r') {
                // A line comment stops in front of its line end, which is then counted here.
                passLineEnd();
            } else if (c == '/' && lenient_ && p_ + 1 < s_.size() && s_[p_ + 1] == '/') {
                while (!atLineEnd(p_)) ++p_;
            } else if (c == '/' && lenient_ && p_ + 1 < s_.size() && s_[p_ + 1] == '*') {
                skipBlockComment();
            } else {
                return;
            }
        }
    }

    void skipBlockComment() {
        // The opening place is kept because passLineEnd() changes line_ and lineStart_, and an
        // unclosed comment is reported where it began.
        const std::size_t start = p_;
        const int startLine = line_;
        const std::size_t startLineStart = lineStart_;
        p_ += 2;
        while (true) {
            if (p_ >= s_.size()) {
                throw std::runtime_error("Unterminated comment at line " +
                                         std::to_string(startLine) + ", pos " +
                                         std::to_string(column(startLineStart, start)) + ": '/'");
            }
            if (s_[p_] == '*' && p_ + 1 < s_.size() && s_[p_ + 1] == '/') {
                p_ += 2;
                return;
            }
            if (s_[p_] == '\n' || s_[p_] == '\r') {
                passLineEnd();
            } else {
                ++p_;
            }
        }
    }

    void next() {
        skipBlanksAndComments();
        token_.start = p_;
        token_.line = line_;
        token_.lineStart = lineStart_;
        // The parser may have moved the text away. Clearing gives the string a known state, which
        // matters because the string and number scanners append to it.
        token_.text.clear();
        if (p_ >= s_.size()) {
            token_.kind = Kind::Eof;
            return;
        }
        const char c = s_[p_];
        switch (c) {
            case '{':
                punctuation(Kind::BraceOpen);
                return;
            case '}':
                punctuation(Kind::BraceClose);
                return;
            case '[':
                punctuation(Kind::BracketOpen);
                return;
            case ']':
                punctuation(Kind::BracketClose);
                return;
            case ',':
                punctuation(Kind::Comma);
                return;
            case ':':
                punctuation(Kind::Colon);
                return;
            case '"':
                scanString('"');
                return;
            case '\'':
                if (!lenient_) invalidCharacter(p_);
                scanString('\'');
                return;
            default:
                break;
        }
        // A plus sign starts no number, so +1 is an invalid character in both modes.
        if (isDigit(c) || c == '-' || c == '.') {
            scanNumber();
        } else if (isWordStart(c)) {
            scanWord();
        } else {
            invalidCharacter(p_);
        }
    }

    void punctuation(Kind kind) {
        token_.kind = kind;
        token_.text.assign(1, s_[p_]);
        ++p_;
    }

    void scanNumber() {
        const std::size_t start = p_;
        while (p_ < s_.size() && isNumberChar(s_[p_])) ++p_;
        token_.kind = Kind::Number;
        // A run such as .5 gets its leading zero here; -.5 gets it in toNumber().
        if (s_[start] == '.') token_.text = "0";
        token_.text.append(s_.substr(start, p_ - start));
    }

    void scanWord() {
        const std::size_t start = p_;
        while (p_ < s_.size() && isWordChar(s_[p_])) ++p_;
        const std::string_view word = s_.substr(start, p_ - start);
        token_.text.assign(word);
        // Whole words are compared, in any letter case and in both modes: TRUE is Kind::True, but
        // nullable is not Kind::Null. The text keeps its spelling, which matters when the word
        // serves as a member name.
        if (equalsIgnoringCase(word, "true")) {
            token_.kind = Kind::True;
        } else if (equalsIgnoringCase(word, "false")) {
            token_.kind = Kind::False;
        } else if (equalsIgnoringCase(word, "null")) {
            token_.kind = Kind::Null;
        } else if (lenient_) {
            token_.kind = Kind::Word;
        } else {
            invalidCharacter(start);
        }
    }

    // Starts with p_ on the first of four digits and leaves it after the last. The line end is
    // tested before each digit, so an escape cut off there is reported as an unfinished string.
    std::uint32_t hex4() {
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            if (atLineEnd(p_)) stringPastLineEnd();
            const int digit = hexDigit(s_[p_]);
            if (digit < 0) invalidCharacter(p_);
            code = code * 16 + std::uint32_t(digit);
            ++p_;
        }
        return code;
    }

    // A low surrogate escape right after a high one: consumed and returned, else left alone.
    std::optional<std::uint32_t> lowSurrogateEscape() {
        // p_ moves only on success, so when something else follows, it is scanned as if this had
        // not been called.
        if (p_ + 6 > s_.size() || s_[p_] != '\\' || s_[p_ + 1] != 'u') return std::nullopt;
        std::uint32_t code = 0;
        for (std::size_t i = p_ + 2; i < p_ + 6; ++i) {
            const int digit = hexDigit(s_[i]);
            if (digit < 0) return std::nullopt;
            code = code * 16 + std::uint32_t(digit);
        }
        if (code < 0xDC00 || code > 0xDFFF) return std::nullopt;
        p_ += 6;
        return code;
    }

    void escape(std::string& out) {
        ++p_;  // the backslash
        if (atLineEnd(p_)) stringPastLineEnd();
        const char c = s_[p_];
        switch (c) {
            case '"':
            case '\'':
            case '/':
            case '\\':
                out += c;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                ++p_;
                std::uint32_t code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    const auto low = lowSurrogateEscape();
                    code = low ? 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00) : 0xFFFD;
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    code = 0xFFFD;  // a lone half of a pair stands for no character
                }
                appendUtf8(out, code);
                // hex4() has already passed the digits, so a break to the ++p_ below would swallow
                // the next character.
                return;
            }
            default:
                invalidCharacter(p_);
        }
        ++p_;
    }

    // A string must close on the line where it opened. Control characters other than CR and LF are
    // copied as they stand.
    void scanString(char quote) {
        ++p_;
        std::string& out = token_.text;
        while (true) {
            if (atLineEnd(p_)) stringPastLineEnd();
            const char c = s_[p_];
            if (c == quote) {
                ++p_;
                break;
            }
            if (c == '\\') {
                escape(out);
                continue;
            }
            // The first character is known to be no quote, backslash or line end, so the run is
            // never empty and the loop moves forward.
            const std::size_t runStart = p_;
            while (p_ < s_.size()) {
                const char d = s_[p_];
                if (d == quote || d == '\\' || d == '\n' || d == '\r') break;
                ++p_;
            }
            out.append(s_.substr(runStart, p_ - runStart));
        }
        token_.kind = Kind::String;
    }

    JsonValue value(int depth) {
        switch (token_.kind) {
            case Kind::String:
                return JsonValue(std::move(token_.text));
            case Kind::Number: {
                auto number = toNumber(token_.text);
                if (!number) fail("Number is not an integer or real number: " + token_.text);
                return JsonValue(std::move(*number));
            }
            case Kind::True:
                return JsonValue(true);
            case Kind::False:
                return JsonValue(false);
            case Kind::Null:
                return JsonValue();
            case Kind::BraceOpen:
                return object(depth + 1);
            case Kind::BracketOpen:
                return array(depth + 1);
            case Kind::Eof:
                fail("Unexpected EOF encountered.");
            // Besides misplaced signs this catches unquoted words: lenient mode takes them as
            // member names, not as values.
            default:
                fail("Unexpected token (" + token_.text + ") encountered.");
        }
    }

    void checkDepth(int depth) const {
        // The outermost object or array has depth 1. Since value() calls itself through object()
        // and array(), this limit also bounds the use of the call stack.
        if (depth > JsonReader::maxDepth) {
            fail("Nesting deeper than " + std::to_string(JsonReader::maxDepth) +
                 " levels is not supported.");
        }
    }

    // In lenient mode true, false and null may be names too; a number is a name in neither mode.
    bool isMemberName() const {
        switch (token_.kind) {
            case Kind::String:
                return true;
            case Kind::Word:
            case Kind::True:
            case Kind::False:
            case Kind::Null:
                return lenient_;
            default:
                return false;
        }
    }

    JsonValue object(int depth) {
        checkDepth(depth);
        next();
        if (token_.kind == Kind::BraceClose) return JsonValue(JsonObject());
        // Members gather on a shared stack first, so a small object is allocated once at its
        // final size; a large one moves into its own object, which indexes its names.
        const std::size_t base = pending_.size();
        std::optional<JsonObject> large;
        while (true) {
            if (!isMemberName()) fail("Expected element name, got token \"" + token_.text + "\"");
            // Taken before next(), which clears the token's text.
            std::string name = std::move(token_.text);
            next();
            if (token_.kind != Kind::Colon)
                fail("Expected colon (:), got token \"" + token_.text + "\".");
            next();
            // Inner objects stack their members above this object's and remove them before
            // returning, so afterwards everything from base on belongs to this object again.
            // pending_ may have been reallocated meanwhile, so no pointer into it may be held
            // across this call.
            JsonValue member = value(depth);
            addMember(base, large, std::move(name), std::move(member));
            next();
            if (token_.kind == Kind::BraceClose) break;
            if (token_.kind != Kind::Comma)
                fail("Expected , or ], got token \"" + token_.text + "\".");
            next();
            // A comma must be followed by another member, in lenient mode too, so {"a":1,} is
            // refused.
            if (token_.kind == Kind::BraceClose)
                fail("Unexpected token (" + token_.text + ") encountered.");
        }
        if (large) return JsonValue(std::move(*large));
        JsonObject members;
        moveMembers(base, members);
        return JsonValue(std::move(members));
    }

    // A repeated name is an error in strict mode. In lenient mode the new value replaces the old
    // one in its place: {"a":1,"b":2,"a":3} gives a as 3, still ahead of b.
    void addMember(std::size_t base, std::optional<JsonObject>& large, std::string name,
                   JsonValue member) {
        JsonValue* existing = nullptr;
        if (large) {
            existing = large->find(name);
        } else {
            // Starting at base keeps a name of an enclosing object from passing for a repeat. At
            // most sixteen names are compared.
            for (std::size_t i = base; i < pending_.size() && !existing; ++i) {
                if (pending_[i].name == name) existing = &pending_[i].value;
            }
        }
        if (existing) {
            if (!lenient_) throw std::runtime_error("Duplicate object member: \"" + name + "\"");
            *existing = std::move(member);
        } else if (large) {
            large->append(std::move(name), std::move(member));
        } else {
            pending_.push_back(JsonObject::Member{std::move(name), std::move(member)});
            // The seventeenth member sends all of them to large, and later ones go there directly.
            if (pending_.size() - base > smallObject) moveMembers(base, large.emplace());
        }
    }

    void moveMembers(std::size_t base, JsonObject& members) {
        members.reserve(pending_.size() - base);
        for (std::size_t i = base; i < pending_.size(); ++i)
            members.append(std::move(pending_[i].name), std::move(pending_[i].value));
        // Only the entries from base on are removed; those below belong to enclosing objects.
        pending_.erase(pending_.begin() + std::ptrdiff_t(base), pending_.end());
    }

    // Elements go straight into a local array, without the shared stack that object() uses. The
    // closing bracket is the current token on return.
    JsonValue array(int depth) {
        checkDepth(depth);
        JsonArray elements;
        next();
        if (token_.kind == Kind::BracketClose) return JsonValue(std::move(elements));
        while (true) {
            elements.append(value(depth));
            next();
            if (token_.kind == Kind::BracketClose) return JsonValue(std::move(elements));
            if (token_.kind != Kind::Comma)
                fail("Expected , or ], got token \"" + token_.text + "\".");
            next();
            // Refuses [1,] in both modes; the empty array was dealt with before the loop.
            if (token_.kind == Kind::BracketClose)
                fail("Unexpected token (" + token_.text + ") encountered.");
        }
    }

    // A view of the caller's text, which must stay alive while the parser runs.
    std::string_view s_;
    bool lenient_;
    // Byte offset of the next character to scan. line_ and lineStart_ describe its line and are
    // changed only by passLineEnd().
    std::size_t p_ = 0;
    int line_ = 1;
    std::size_t lineStart_ = 0;
    Token token_;
    std::vector<JsonObject::Member> pending_;  // members of the objects being read, innermost last
};

}  // namespace

std::optional<JsonValue> JsonReader::read(std::string_view text, Mode mode) {
    // Each call has a parser of its own, so nothing carries over from one text to the next, even
    // after an error.
    return Parser(text, mode).document();
}
