/*
 * Turns a value tree into text by appending to one growing string. renderTo picks the form by type
 * and calls itself for array elements and member values, while strings and member names share the
 * same quoting and escaping. An array of 1 and true under the name a gives { "a" : [1, true] }.
 */
#include "formats/jsonwriter.h"

namespace {

// Null means there is no short form, and the caller then writes the numeric one.
const char* escapeFor(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

// Taking the byte as unsigned keeps UTF-8 bytes from 0x80 up from looking negative and falling
// below 0x20.
bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    JsonWriter::appendEscaped(out, text);
    out += '"';
}

}  // namespace

void JsonWriter::appendEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needsEscape(c)) continue;
        // Plain bytes are copied in runs: for a"b, the quote at index 1 flushes a, and the final
        // append adds b.
        out.append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        if (const char* escape = escapeFor(c)) {
            out += escape;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    // When the last byte was escaped, runStart equals the size and this adds nothing.
    out.append(text.substr(runStart));
}

void JsonWriter::renderTo(std::string& out, const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::Type::Null:
            out += "null";
            return;
        case JsonValue::Type::Boolean:
            out += value.boolean() ? "true" : "false";
            return;
        case JsonValue::Type::Number:
            // Written as stored, without quotes or a check, so the text must already be a valid
            // JSON number.
            out += value.number().text;
            return;
        case JsonValue::Type::String:
            appendQuoted(out, value.string());
            return;
        case JsonValue::Type::Array: {
            const JsonArray& array = value.array();
            out += '[';
            for (std::size_t i = 0; i < array.size(); ++i) {
                if (i > 0) out += ", ";
                renderTo(out, array[i]);
            }
            out += ']';
            return;
        }
        case JsonValue::Type::Object: {
            const JsonObject& object = value.object();
            // Tested apart because the padded braces below would leave two blanks between them.
            if (object.empty()) {
                out += "{}";
                return;
            }
            out += "{ ";
            bool first = true;
            for (const JsonObject::Member& member : object) {
                if (!first) out += ", ";
                first = false;
                appendQuoted(out, member.name);
                out += " : ";
                renderTo(out, member.value);
            }
            out += " }";
            return;
        }
    }
}

std::string JsonWriter::render(const JsonValue& value) {
    std::string out;
    renderTo(out, value);
    return out;
}
