// The strict reader, as the lens list import uses it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/jsonreader.h"
#include "formats/jsonwriter.h"
#include "fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<JsonValue> strict;
    try {
        strict = JsonReader::read(text, JsonReader::Mode::Strict);
    } catch (const std::runtime_error&) {
        return 0;
    }

    // Whatever the strict reader takes, the lenient one takes alike.
    std::optional<JsonValue> lenient;
    try {
        lenient = JsonReader::read(text, JsonReader::Mode::Lenient);
    } catch (const std::runtime_error& error) {
        fuzzFailure(std::string("the lenient reader refuses a strict text: ") + error.what());
    }
    fuzzCheck(strict.has_value() == lenient.has_value() && (!strict || *strict == *lenient),
              "both readers give the same value");
    if (!strict) return 0;

    // What the writer makes of it reads back strictly and renders to the same text.
    const std::string rendered = JsonWriter::render(*strict);
    std::optional<JsonValue> back;
    try {
        back = JsonReader::read(rendered, JsonReader::Mode::Strict);
    } catch (const std::runtime_error& error) {
        fuzzFailure(std::string("the strict reader refuses the writer's text: ") + error.what());
    }
    fuzzCheck(back.has_value() && JsonWriter::render(*back) == rendered,
              "a rendered value reads back to the same text");
    return 0;
}
