#pragma once

#include <optional>
#include <string_view>

#include "formats/jsonvalue.h"

// Reads one JSON value from the start of a UTF-8 text; whatever follows that value is ignored.
//
// Strict (lens list import): strings in double quotes only, each ending on the line where it
// starts; true, false and null in any letter case; numbers may start with a digit, "-" or "."
// (".5" reads as 0.5); no comments, no bare words, no comma before a closing brace or bracket,
// no two members of one name, no byte-order mark.
// Lenient (reading an existing list before an export): also strings in apostrophes, bare member
// names (letters, digits and "_", not starting with a digit), comments "//" to the end of the
// line and "/* */"; a repeated member keeps its first place and takes the later value.
//
// Failures throw std::runtime_error with the reader's message, naming the line and the position
// in the line (both counted from 1; the position in characters). Lines end at LF, CR or CR LF.
class JsonReader {
  public:
    enum class Mode { Strict, Lenient };

    // Deeper nesting is refused with a message rather than risking the stack.
    static constexpr int maxDepth = 512;

    // Nothing when the text holds no value (empty, or only blanks and comments).
    static std::optional<JsonValue> read(std::string_view text, Mode mode);
};
