#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class JsonArray;
class JsonObject;

// A number as read: its canonical decimal text. Integers keep every digit (a leading "-" when
// negative, no leading zeros); other numbers hold their shortest round-trip text without exponent.
struct JsonNumber {
    std::string text;
    bool integer = true;

    friend bool operator==(const JsonNumber&, const JsonNumber&) = default;
};

// One JSON value. Texts and member names are UTF-8 bytes, kept exactly as read.
class JsonValue {
  public:
    enum class Type { Null, Boolean, Number, String, Array, Object };

    JsonValue() = default;  // null
    explicit JsonValue(bool value);
    explicit JsonValue(JsonNumber number);
    explicit JsonValue(std::string text);
    explicit JsonValue(const char* text);
    explicit JsonValue(JsonArray array);
    explicit JsonValue(JsonObject object);

    // Copies are deep. A value moved from is null.
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    Type type() const { return Type(data_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isObject() const { return type() == Type::Object; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }

    // Accessors for the matching type only.
    bool boolean() const { return std::get<bool>(data_); }
    const JsonNumber& number() const { return std::get<JsonNumber>(data_); }
    const std::string& string() const { return std::get<std::string>(data_); }
    const JsonArray& array() const { return *std::get<ArrayBox>(data_); }
    JsonArray& array() { return *std::get<ArrayBox>(data_); }
    const JsonObject& object() const { return *std::get<ObjectBox>(data_); }
    JsonObject& object() { return *std::get<ObjectBox>(data_); }

    // The text a scalar stands for in a field: a string unchanged, a number's canonical text,
    // "True" or "False". Nothing for null, arrays and objects.
    std::optional<std::string> scalarText() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

  private:
    using ArrayBox = std::unique_ptr<JsonArray>;
    using ObjectBox = std::unique_ptr<JsonObject>;
    // The alternatives follow the order of Type.
    std::variant<std::monostate, bool, JsonNumber, std::string, ArrayBox, ObjectBox> data_;
};

class JsonArray {
  public:
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const JsonValue& operator[](std::size_t index) const { return values_[index]; }
    JsonValue& operator[](std::size_t index) { return values_[index]; }
    void append(JsonValue value) { values_.push_back(std::move(value)); }
    auto begin() const { return values_.begin(); }
    auto end() const { return values_.end(); }

    friend bool operator==(const JsonArray&, const JsonArray&) = default;

  private:
    std::vector<JsonValue> values_;
};

// An object whose members keep the order in which they were added; names are unique and compared
// byte for byte. Removing a member only marks its slot, so removing and appending stay cheap on
// objects of any size (an export rewrites every lens entry of a large list).
class JsonObject {
  public:
    struct Member {
        std::string name;
        JsonValue value;
    };

  private:
    struct Slot {
        Member member;
        bool live = true;
    };

  public:
    class const_iterator {
      public:
        const Member& operator*() const { return slot_->member; }
        const Member* operator->() const { return &slot_->member; }
        const_iterator& operator++() {
            ++slot_;
            skipRemoved();
            return *this;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

      private:
        friend class JsonObject;
        const_iterator(const Slot* slot, const Slot* end) : slot_(slot), end_(end) {
            skipRemoved();
        }
        void skipRemoved() {
            while (slot_ != end_ && !slot_->live) ++slot_;
        }
        const Slot* slot_;
        const Slot* end_;
    };

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    // Room for this many members without growing.
    void reserve(std::size_t members) { slots_.reserve(members); }

    const JsonValue* find(std::string_view name) const;
    JsonValue* find(std::string_view name);
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // Appends a member at the end; false, and nothing changes, when the name is taken.
    bool append(std::string name, JsonValue value);
    // Removes the member of that name; false when there is none.
    bool remove(std::string_view name);
    // The member of that name, whatever it holds, leaves its place and the new value is appended
    // at the end under that name.
    void putLast(std::string name, JsonValue value);

    friend bool operator==(const JsonObject& a, const JsonObject& b);

  private:
    static constexpr std::size_t emptyBucket = 0;
    static constexpr std::size_t removedBucket = ~std::size_t(0);

    std::optional<std::size_t> slotOf(std::string_view name) const;
    std::size_t bucketOf(std::string_view name) const;
    void placeInIndex(std::size_t slot);
    void rebuildIndex();
    void compactIfSparse();

    std::vector<Slot> slots_;
    // Slot numbers (plus one) by name hash, open addressing with linear probing. Built only once
    // the object is large; small objects are searched in order.
    std::vector<std::size_t> buckets_;
    std::size_t usedBuckets_ = 0;  // holding a slot number or marked as removed
    std::size_t live_ = 0;
};
