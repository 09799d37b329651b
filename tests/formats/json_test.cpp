/*
 * Checks the JSON reader, writer, value and object classes, mostly by comparing short texts. The
 * reader table runs each input through outcome() in both modes, which folds value, refusal and
 * absence into one string, so a change to the writer's spacing also shows up in the reader's rows.
 * The writer tests render values built by hand and read some of them back. The object tests repeat
 * their edits on a plain vector of names and compare the order, which checks lookups and removals
 * without relying on the class under test. Each test builds its own data, so they may run in any
 * order.
 */
#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/jsonreader.h"
#include "formats/jsonvalue.h"
#include "formats/jsonwriter.h"
#include "support/qstringprint.h"

// Failures show values as the writer renders them.
void PrintTo(const JsonValue& value, std::ostream* out) { *out << JsonWriter::render(value); }

namespace {

using Mode = JsonReader::Mode;

// What reading a text gives, in one comparable line: "ok:" and the value as rendered, "error:"
// and the message, or "none".
std::string outcome(const std::string& text, Mode mode) {
    // Only runtime_error counts as a refusal. An exception of another kind leaves this function
    // and fails the test instead of becoming a comparable text.
    try {
        const std::optional<JsonValue> value = JsonReader::read(text, mode);
        // An absent value must stay apart from a JSON null: blanks give "none", while the text
        // null gives "ok:null".
        return value ? "ok:" + JsonWriter::render(*value) : "none";
    } catch (const std::runtime_error& error) {
        return std::string("error:") + error.what();
    }
}

// Both expected texts are whole outcome() results with their prefix. An empty lenient field cannot
// hide a real expectation, because outcome() never returns an empty string.
struct ReadCase {
    const char* what;
    std::string text;
    std::string strict;
    std::string lenient;  // empty: same as strict
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. A failing row is then listed by its description instead of a dump of its bytes.
void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.what; }

class ReaderTable : public testing::TestWithParam<ReadCase> {};

// EXPECT rather than ASSERT lets one run report both modes of a row, which helps when a change to
// the reader affects only one of them.
TEST_P(ReaderTable, GivesTheValueOrTheExactMessage) {
    const ReadCase& row = GetParam();
    EXPECT_EQ(outcome(row.text, Mode::Strict), row.strict) << row.what;
    EXPECT_EQ(outcome(row.text, Mode::Lenient), row.lenient.empty() ? row.strict : row.lenient)
        << row.what;
}

// The UTF-8 form of U+FEFF. The reader quotes the refused character whole, all three bytes, so the
// row puts this string into its expected message too.
const std::string bom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Json, ReaderTable,
    testing::Values(
        ReadCase{"plain object", R"({ "a" : "b" })", R"(ok:{ "a" : "b" })", ""},
        ReadCase{"compact object", R"({"a":"b","c":"d"})", R"(ok:{ "a" : "b", "c" : "d" })", ""},
        ReadCase{"apostrophe strings", "{'a':'b'}", "error:Invalid character at line 1, pos 2: '''",
                 R"(ok:{ "a" : "b" })"},
        ReadCase{"quote inside an apostrophe string", R"({"q":'say "hi"'})",
                 "error:Invalid character at line 1, pos 6: '''", R"(ok:{ "q" : "say \"hi\"" })"},
        ReadCase{"apostrophe inside a string", R"({"q":"it's"})", R"(ok:{ "q" : "it's" })", ""},
        ReadCase{"bare member names", R"({lente:"x", _a1:"y"})",
                 "error:Invalid character at line 1, pos 2: 'l'",
                 R"(ok:{ "lente" : "x", "_a1" : "y" })"},
        ReadCase{"bare word as a value", R"({"a":abc})",
                 "error:Invalid character at line 1, pos 6: 'a'",
                 "error:Error at line 1, Pos 6:Unexpected token (abc) encountered."},
        ReadCase{"name starting with a digit", R"({1a:"x"})",
                 "error:Error at line 1, Pos 2:Expected element name, got token \"1\"", ""},
        ReadCase{"accented bare name", "{\xC3\xA9:1}",
                 "error:Invalid character at line 1, pos 2: '\xC3\xA9'", ""},
        ReadCase{"comments", "// lenses\n{ \"a\" : /* x\ny */ \"b\" }",
                 "error:Invalid character at line 1, pos 1: '/'", R"(ok:{ "a" : "b" })"},
        ReadCase{"comment after the value", R"({"a":"b"} // end)", R"(ok:{ "a" : "b" })", ""},
        ReadCase{"unterminated comment", "{ /* open\n",
                 "error:Invalid character at line 1, pos 3: '/'",
                 "error:Unterminated comment at line 1, pos 3: '/'"},
        ReadCase{"lone slash", "{ / }", "error:Invalid character at line 1, pos 3: '/'", ""},
        ReadCase{"comma before a brace", R"({"a":"b",})",
                 "error:Error at line 1, Pos 10:Unexpected token (}) encountered.", ""},
        ReadCase{"comma before a bracket", R"(["a",])",
                 "error:Error at line 1, Pos 6:Unexpected token (]) encountered.", ""},
        ReadCase{"duplicate members", R"({"a":"1","b":"2","a":"3"})",
                 "error:Duplicate object member: \"a\"", R"(ok:{ "a" : "3", "b" : "2" })"},
        ReadCase{"duplicate written with an escape", R"({"a":"1","\u0061":"2"})",
                 "error:Duplicate object member: \"a\"", R"(ok:{ "a" : "2" })"},
        ReadCase{"names differing in case", R"({"A":"1","a":"2"})",
                 R"(ok:{ "A" : "1", "a" : "2" })", ""},
        ReadCase{"byte-order mark", bom + "{}",
                 "error:Invalid character at line 1, pos 1: '" + bom + "'", ""},
        ReadCase{"string across a line feed", "{\"a\":\"b\nc\"}",
                 "error:string exceeds end of line 1", ""},
        ReadCase{"string across CR LF on line 2", "{\n\"a\" : \"b\r\nc\"}",
                 "error:string exceeds end of line 2", ""},
        ReadCase{"string never closed", "{\"a\":\"b", "error:string exceeds end of line 1", ""},
        ReadCase{"backslash at the line end", "[\"a\\\n\"]", "error:string exceeds end of line 1",
                 ""},
        ReadCase{"numbers", "[.5,-.5,-12,007,2.80,1e3,-0,1.5E-3,123456789012345678901234567890]",
                 "ok:[0.5, -0.5, -12, 7, 2.8, 1000, 0, 0.0015, 123456789012345678901234567890]",
                 ""},
        ReadCase{"number with two points", "[1.2.3]",
                 "error:Error at line 1, Pos 2:Number is not an integer or real number: 1.2.3", ""},
        ReadCase{"minus alone", "[-]",
                 "error:Error at line 1, Pos 2:Number is not an integer or real number: -", ""},
        ReadCase{"exponent without digits", "[1e]",
                 "error:Error at line 1, Pos 2:Number is not an integer or real number: 1e", ""},
        ReadCase{"number out of range", "[1e999]",
                 "error:Error at line 1, Pos 2:Number is not an integer or real number: 1e999", ""},
        ReadCase{"plus sign", "[+1]", "error:Invalid character at line 1, pos 2: '+'", ""},
        ReadCase{"words in any case", "[true, TRUE, False, nUlL]", "ok:[true, true, false, null]",
                 ""},
        ReadCase{"word with a tail", "[truex]", "error:Invalid character at line 1, pos 2: 't'",
                 "error:Error at line 1, Pos 2:Unexpected token (truex) encountered."},
        ReadCase{"text after the value", R"({"a":"b"} x 'y)", R"(ok:{ "a" : "b" })", ""},
        ReadCase{"string at the top", R"("x" ])", R"(ok:"x")", ""},
        ReadCase{"number at the top", "12 34", "ok:12", ""}, ReadCase{"empty text", "", "none", ""},
        ReadCase{"blanks only", " \t\r\n ", "none", ""},
        ReadCase{"comments only", "/* a */ // b", "error:Invalid character at line 1, pos 1: '/'",
                 "none"},
        ReadCase{"missing colon", R"({"a" "b"})",
                 "error:Error at line 1, Pos 6:Expected colon (:), got token \"b\".", ""},
        ReadCase{"missing comma in an object", R"({"a":"b" "c":"d"})",
                 "error:Error at line 1, Pos 10:Expected , or ], got token \"c\".", ""},
        ReadCase{"bracket closing an object", R"({"a":"b"])",
                 "error:Error at line 1, Pos 9:Expected , or ], got token \"]\".", ""},
        ReadCase{"missing comma in an array", R"(["a" "b"])",
                 "error:Error at line 1, Pos 6:Expected , or ], got token \"b\".", ""},
        ReadCase{"comma where a name is expected", "{,}",
                 "error:Error at line 1, Pos 2:Expected element name, got token \",\"", ""},
        ReadCase{"end after a colon", R"({"a":)",
                 "error:Error at line 1, Pos 6:Unexpected EOF encountered.", ""},
        ReadCase{"end inside an array", "[",
                 "error:Error at line 1, Pos 2:Unexpected EOF encountered.", ""},
        ReadCase{"end where a name is expected", "{",
                 "error:Error at line 1, Pos 2:Expected element name, got token \"\"", ""},
        ReadCase{"comma at the top", ",",
                 "error:Error at line 1, Pos 1:Unexpected token (,) encountered.", ""},
        ReadCase{"brace where a value is expected", R"({"a":})",
                 "error:Error at line 1, Pos 6:Unexpected token (}) encountered.", ""},
        ReadCase{"unknown escape", R"(["a\x"])", "error:Invalid character at line 1, pos 5: 'x'",
                 ""},
        ReadCase{"bad hexadecimal digit", R"(["\u12G4"])",
                 "error:Invalid character at line 1, pos 7: 'G'", ""},
        ReadCase{"every escape", R"(["\"\\\/\b\f\n\r\t\u00e9\u00C9\ud83d\ude00\'"])",
                 "ok:[\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xC3\x89\xF0\x9F\x98\x80'\"]", ""},
        ReadCase{"lone surrogate", R"(["\ud800x"])", "ok:[\"\xEF\xBF\xBDx\"]", ""},
        ReadCase{"raw tab inside a string", "[\"a\tb\"]", "ok:[\"a\\tb\"]", ""},
        ReadCase{"position counted in characters", "{\r\n  \"\xC3\xA9\" : x}",
                 "error:Invalid character at line 2, pos 9: 'x'",
                 "error:Error at line 2, Pos 9:Unexpected token (x) encountered."},
        ReadCase{"LF then CR are two line ends", "\n\r@",
                 "error:Invalid character at line 3, pos 1: '@'", ""},
        ReadCase{"form feed between tokens", "[\f1]",
                 "error:Invalid character at line 1, pos 2: '\f'", ""},
        ReadCase{"nested values", R"({"a":{"b":[1,{"c":null}]},"e":{},"f":[]})",
                 R"(ok:{ "a" : { "b" : [1, { "c" : null }] }, "e" : {}, "f" : [] })", ""}));

TEST(JsonReader, RefusesNestingDeeperThanTheLimitWithoutExhaustingTheStack) {
    // nested(3) is "[[[]]]". The writer puts no blanks inside array brackets, so such a text is
    // also its own expected rendering.
    const auto nested = [](int depth) {
        return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    };
    // Positions are computed from this constant, but the message spells out 512, so a new limit
    // also needs new expected texts here.
    const int limit = JsonReader::maxDepth;
    for (const Mode mode : {Mode::Strict, Mode::Lenient}) {
        EXPECT_EQ(outcome(nested(limit), mode), "ok:" + nested(limit));
        // One level too many is reported at the bracket that opens it. With 512 levels allowed,
        // that is the 513th character.
        EXPECT_EQ(outcome(nested(limit + 1), mode),
                  "error:Error at line 1, Pos " + std::to_string(limit + 1) +
                      ":Nesting deeper than 512 levels is not supported.");
        // These brackets are never closed, yet the expected error is the depth one at the same
        // position as above. The reader must therefore give up at the limit: going on to the end
        // would report an unexpected EOF or use up the stack first.
        EXPECT_EQ(outcome(std::string(200000, '['), mode),
                  "error:Error at line 1, Pos " + std::to_string(limit + 1) +
                      ":Nesting deeper than 512 levels is not supported.");
    }
    std::string objects;
    // The loop runs limit + 1 times because of <=, so the last object opened is the one too deep.
    // Each piece is five characters long, which puts that brace at limit * 5 + 1, or 2561 for a
    // limit of 512. Objects and arrays thus have to share the same depth rule.
    for (int i = 0; i <= limit; ++i) objects += "{\"k\":";
    EXPECT_EQ(outcome(objects, Mode::Strict),
              "error:Error at line 1, Pos " + std::to_string(limit * 5 + 1) +
                  ":Nesting deeper than 512 levels is not supported.");
}

// Large objects are read through their name index: duplicates must still be seen there.
TEST(JsonReader, DuplicatesInLargeObjects) {
    // The text keeps its trailing comma and has no closing brace, so each case below can finish it
    // with one more member.
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string repeated = text + "\"m3\":\"again\"}";
    EXPECT_EQ(outcome(repeated, Mode::Strict), "error:Duplicate object member: \"m3\"");
    // The repeated m3 must replace the old value without adding a member: the size stays 40, the
    // value is the later one and m0 is still in front.
    const std::optional<JsonValue> lenient = JsonReader::read(repeated, Mode::Lenient);
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->object().size(), 40u);
    EXPECT_EQ(lenient->object().find("m3")->string(), "again");
    EXPECT_EQ(lenient->object().begin()->name, "m0");
    // Names are compared exactly, so M3 is no duplicate of m3 even in strict mode and becomes the
    // 41st member.
    const std::optional<JsonValue> distinct = JsonReader::read(text + "\"M3\":1}", Mode::Strict);
    ASSERT_TRUE(distinct.has_value());
    EXPECT_EQ(distinct->object().size(), 41u);
}

TEST(JsonReader, NumbersGiveTheirShortestDecimalText) {
    // The integer flag follows how the number was written, not its value: "2.0" gives the text "2"
    // but is no integer, and neither is "1E21". A point or an exponent is enough to clear it,
    // while "-007" keeps it and only loses its zeros.
    struct Row {
        const char* text;
        const char* expected;
        bool integer;
    };
    const Row rows[] = {
        {"2.8", "2.8", false},        {"2.0", "2", false},
        {"-1", "-1", true},           {"1E21", "1000000000000000000000", false},
        {"1e-7", "0.0000001", false}, {"0.1", "0.1", false},
        {".25", "0.25", false},       {"-0.0", "0", false},
        {"-0e3", "0", false},         {"-007", "-7", true},
        {"50", "50", true},
    };
    for (const Row& row : rows) {
        const std::optional<JsonValue> value = JsonReader::read(row.text, Mode::Strict);
        // This has to be an ASSERT, since the next lines dereference the optional and ask for its
        // number.
        ASSERT_TRUE(value && value->type() == JsonValue::Type::Number) << row.text;
        EXPECT_EQ(value->scalarText(), std::string(row.expected)) << row.text;
        EXPECT_EQ(value->number().integer, row.integer) << row.text;
    }
}

// Booleans come out capitalised here, unlike the writer's true and false, so the two texts are not
// interchangeable. Null, arrays and objects have no scalar text at all, which nullopt keeps apart
// from an empty string.
TEST(JsonValue, ScalarTextOfEachKind) {
    // A const char* converts to bool more readily than to std::string, so this line also guards
    // against a literal ending up as the value true.
    EXPECT_EQ(JsonValue("f/2").scalarText(), std::string("f/2"));
    EXPECT_EQ(JsonValue(true).scalarText(), std::string("True"));
    EXPECT_EQ(JsonValue(false).scalarText(), std::string("False"));
    EXPECT_EQ(JsonValue().scalarText(), std::nullopt);
    EXPECT_EQ(JsonValue(JsonArray()).scalarText(), std::nullopt);
    EXPECT_EQ(JsonValue(JsonObject()).scalarText(), std::nullopt);
}

TEST(JsonWriter, EscapesAsTheLensListFileNeeds) {
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\lenses", R"("C:\\lenses")"},
        {"a/b", R"("a/b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x1B", R"("\u001B")"},
        {"\x1F\x0B", R"("\u001F\u000B")"},
        {"\x7F", "\"\x7F\""},
        {"Obiettivo \xC3\xA8 f/2.8 \xE2\x80\x94 \xF0\x9F\x93\xB7",
         "\"Obiettivo \xC3\xA8 f/2.8 \xE2\x80\x94 \xF0\x9F\x93\xB7\""},
        {"", R"("")"},
    };
    for (const Row& row : rows) EXPECT_EQ(JsonWriter::render(JsonValue(row.text)), row.written);
}

TEST(JsonWriter, EverySingleByteReadsBackUnchanged) {
    for (int code = 1; code < 256; ++code) {
        // From 128 up, the single byte between x and y is not valid UTF-8. It must still come back
        // as the same byte, so neither writer nor reader may replace or drop it.
        const std::string text = "x" + std::string(1, char(code)) + "y";
        const std::string written = JsonWriter::render(JsonValue(text));
        // Reading back would not reveal a missing escape for every control byte: the strict reader
        // accepts a raw tab inside a string. The written text is therefore searched for the byte
        // itself.
        if (code < 0x20) {
            EXPECT_EQ(written.find(char(code)), std::string::npos) << code;
        }
        const std::optional<JsonValue> back = JsonReader::read(written, Mode::Strict);
        ASSERT_TRUE(back.has_value()) << code;
        EXPECT_EQ(back->string(), text) << code;
    }
}

// An object with members has blanks inside its braces and on both sides of the colon, while an
// empty one is written as {} with nothing between. Members appear in the order they were appended,
// and an empty text is written, not left out.
TEST(JsonWriter, RendersObjectsWithTheFileSpacing) {
    JsonObject entry;
    entry.append("lente", JsonValue("Wide 28"));
    entry.append("seriale", JsonValue(""));
    JsonObject list;
    list.append("Wide 28", JsonValue(entry));
    list.append("empty", JsonValue(JsonObject()));
    EXPECT_EQ(JsonWriter::render(JsonValue(list)),
              R"({ "Wide 28" : { "lente" : "Wide 28", "seriale" : "" }, "empty" : {} })");
    EXPECT_EQ(JsonWriter::render(JsonValue(JsonObject())), "{}");
}

// Member names in order, for comparing with a plain list.
std::vector<std::string> names(const JsonObject& object) {
    std::vector<std::string> result;
    for (const JsonObject::Member& member : object) result.push_back(member.name);
    return result;
}

// Append refuses a name that is already there and keeps the old value, so "a" still holds "2"
// after the attempt with "other". Removing tells whether there was something to remove, and the
// remaining members close up in their old order.
TEST(JsonObject, KeepsOrderAndFindsExactNames) {
    JsonObject object;
    EXPECT_TRUE(object.append("b", JsonValue("1")));
    EXPECT_TRUE(object.append("a", JsonValue("2")));
    EXPECT_TRUE(object.append("B", JsonValue("3")));
    EXPECT_FALSE(object.append("a", JsonValue("other")));
    // The extra parentheses keep the preprocessor from taking the commas in the braces as
    // separators between macro arguments.
    EXPECT_EQ(names(object), (std::vector<std::string>{"b", "a", "B"}));
    ASSERT_NE(object.find("a"), nullptr);
    EXPECT_EQ(object.find("a")->string(), "2");
    EXPECT_EQ(object.find("B")->string(), "3");
    EXPECT_EQ(object.find("A"), nullptr);
    EXPECT_TRUE(object.remove("b"));
    EXPECT_FALSE(object.remove("b"));
    EXPECT_EQ(names(object), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(object.size(), 2u);
}

TEST(JsonObject, PutLastRemovesTheMemberWhereverItStandsAndAppendsIt) {
    struct Row {
        std::vector<std::string> before;
        std::string put;
        std::vector<std::string> after;
    };
    // Putting "c" when it is already last leaves the order as it was, so only the value check
    // below can tell that the member was really replaced.
    const Row rows[] = {
        {{}, "x", {"x"}},
        {{"a", "b", "c"}, "a", {"b", "c", "a"}},
        {{"a", "b", "c"}, "b", {"a", "c", "b"}},
        {{"a", "b", "c"}, "c", {"a", "b", "c"}},
        {{"a", "b", "c"}, "d", {"a", "b", "c", "d"}},
        {{"a", "b", "c"}, "", {"a", "b", "c", ""}},
    };
    for (const Row& row : rows) {
        JsonObject object;
        // The old members hold arrays and the new one a string, so a member that was moved to the
        // end with its old value would not pass as "new".
        for (const std::string& name : row.before) object.append(name, JsonValue(JsonArray()));
        object.putLast(row.put, JsonValue("new"));
        EXPECT_EQ(names(object), row.after) << row.put;
        EXPECT_EQ(object.find(row.put)->string(), "new");
    }
}

// Large objects switch to an index and compact removed slots: their order and lookups must stay
// those of a plain list with erase and push_back.
TEST(JsonObject, LargeObjectsBehaveLikeAPlainList) {
    JsonObject object;
    std::vector<std::string> model;
    const auto name = [](int i) { return "k" + std::to_string(i); };
    for (int i = 0; i < 300; ++i) {
        object.append(name(i), JsonValue(std::to_string(i)));
        model.push_back(name(i));
    }
    for (int round = 0; round < 3; ++round) {
        // Round 0 puts k0, k3 and so on up to k399. Names below k300 move to the end, those from
        // k300 on are new, so each round mixes moves with growth and leaves gaps all over the
        // object.
        for (int i = round; i < 400; i += 3) {
            object.putLast(name(i), JsonValue("r" + std::to_string(round)));
            // The model does the same in two steps. Erasing a name it does not hold changes
            // nothing, so new and existing names need no separate treatment.
            model.erase(std::remove(model.begin(), model.end(), name(i)), model.end());
            model.push_back(name(i));
        }
        for (int i = 7 * round; i < 300; i += 11) {
            // The expected answer comes from the model, so it has to be worked out before the next
            // line erases the name there.
            EXPECT_EQ(object.remove(name(i)), std::count(model.begin(), model.end(), name(i)) == 1);
            model.erase(std::remove(model.begin(), model.end(), name(i)), model.end());
        }
        // The whole order is compared once per round, and a mismatch ends the test, since further
        // rounds would only build on two lists that already differ.
        ASSERT_EQ(names(object), model) << round;
    }
    for (const std::string& present : model) EXPECT_NE(object.find(present), nullptr) << present;
    EXPECT_EQ(object.find("k100000"), nullptr);

    // Shrunk to a few members and grown again, the index must follow.
    while (model.size() > 3) {
        // Taking the first member each time empties the object from the front, so the three that
        // survive are those put in last and must still be found after everything ahead of them is
        // gone.
        EXPECT_TRUE(object.remove(model.front()));
        model.erase(model.begin());
    }
    // The names used so far end at k399, so all of these are new and each append must succeed. The
    // object grows from 3 to 103 members.
    for (int i = 1000; i < 1100; ++i) {
        EXPECT_TRUE(object.append(name(i), JsonValue(true)));
        model.push_back(name(i));
    }
    ASSERT_EQ(names(object), model);
    for (const std::string& present : model) EXPECT_NE(object.find(present), nullptr) << present;
    // A name added after the shrinking must be known as taken, or a second member k1050 would slip
    // in.
    EXPECT_FALSE(object.append(name(1050), JsonValue(false)));
}

TEST(JsonValue, MovedFromIsNullAndAValueMayTakeOverItsOwnMember) {
    // The assignment below moves from a member that lies inside the value being replaced. The
    // member's content has to be taken out before the old tree is destroyed, otherwise the source
    // would vanish in the middle of the move.
    std::optional<JsonValue> value = JsonReader::read(R"({"a":{"b":"kept"}})", Mode::Strict);
    ASSERT_TRUE(value.has_value());
    *value = std::move(*value->object().find("a"));
    EXPECT_EQ(JsonWriter::render(*value), R"({ "b" : "kept" })");
    JsonValue taken = std::move(*value);
    // The optional itself still holds a value after the move; it is the JsonValue inside that must
    // have become null, not a leftover object.
    EXPECT_TRUE(value->isNull());
    EXPECT_EQ(JsonWriter::render(taken), R"({ "b" : "kept" })");
}

TEST(JsonValue, CopiesAreDeepAndCompareByContent) {
    const std::optional<JsonValue> original =
        JsonReader::read(R"({"a":{"b":["x",1,true,null]}})", Mode::Strict);
    ASSERT_TRUE(original.has_value());
    JsonValue copy = *original;
    EXPECT_EQ(copy, *original);
    // The change is made two levels down, inside the object under "a". A copy that shared its
    // inner objects would pass the first comparison but show "c" in the original's text below.
    copy.object().find("a")->object().putLast("c", JsonValue("changed"));
    EXPECT_FALSE(copy == *original);
    EXPECT_EQ(JsonWriter::render(*original), R"({ "a" : { "b" : ["x", 1, true, null] } })");
}

}  // namespace
