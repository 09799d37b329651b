#pragma once

#include <string>
#include <string_view>

#include "formats/jsonvalue.h"

// Renders a document on one line, as lens list files are written: "{ ", members separated by
// ", ", " : " after each name, " }", and "{}" for an object without members. Texts are escaped
// byte by byte: quotation mark, backslash, b, t, n, f and r with a backslash, other codes below 32
// as \u00XX in upper-case hexadecimal; slash and all other bytes stand as they are. Arrays,
// numbers, true, false and null (kept from a file written elsewhere) are rendered as standard JSON.
class JsonWriter {
  public:
    static std::string render(const JsonValue& value);
    static void renderTo(std::string& out, const JsonValue& value);
    static void appendEscaped(std::string& out, std::string_view text);
};
