/*
 * Holds a JSON value of one of six types, and objects that keep their members in insertion order.
 * An object stores members in slots; removal only marks a slot dead, and a later compaction closes
 * the gaps. Lookups scan the slots until the object has grown past the threshold, then use an
 * index from name to slot, which append(), remove() and compaction must keep in step with the
 * slots.
 */
#include "catalogue/jsonvalue.h"

#include <utility>

namespace {

// Small objects (a lens entry has five members) are searched in order; an index pays off only
// for large ones such as the top-level list.
constexpr std::size_t indexThreshold = 16;

}  // namespace

JsonValue::JsonValue(bool value) : data_(value) {}
JsonValue::JsonValue(JsonNumber number) : data_(std::move(number)) {}
JsonValue::JsonValue(std::string text) : data_(std::move(text)) {}
// Without this overload a string literal would become a boolean, as pointer to bool ranks before a
// conversion to std::string. The text must not be null.
JsonValue::JsonValue(const char* text) : data_(std::string(text)) {}
JsonValue::JsonValue(JsonArray array)
    : data_(std::make_unique<JsonArray>(std::move(array))) {}
JsonValue::JsonValue(JsonObject object)
    : data_(std::make_unique<JsonObject>(std::move(object))) {}

// Copies deeply: arrays and objects sit behind a unique_ptr, so the copy gets its own container,
// and copying that container copies the values below it.
JsonValue::JsonValue(const JsonValue& other) {
    switch (other.type()) {
        case Type::Null:
            break;
        case Type::Boolean:
            data_ = other.boolean();
            break;
        case Type::Number:
            data_ = other.number();
            break;
        case Type::String:
            data_ = other.string();
            break;
        case Type::Array:
            data_ = std::make_unique<JsonArray>(other.array());
            break;
        case Type::Object:
            data_ = std::make_unique<JsonObject>(other.object());
            break;
    }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        // The copy is finished before anything is replaced, because other may lie inside this
        // value, such as an element of its own array.
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue::~JsonValue() = default;

std::optional<std::string> JsonValue::scalarText() const {
    switch (type()) {
        case Type::String:
            return string();
        case Type::Number:
            return number().text;
        case Type::Boolean:
            // Capitalised, unlike JSON's own true and false.
            return std::string(boolean() ? "True" : "False");
        case Type::Null:
        case Type::Array:
        case Type::Object:
            break;
    }
    return std::nullopt;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case JsonValue::Type::Null:
            return true;
        case JsonValue::Type::Boolean:
            return a.boolean() == b.boolean();
        case JsonValue::Type::Number:
            return a.number() == b.number();
        case JsonValue::Type::String:
            return a.string() == b.string();
        case JsonValue::Type::Array:
            return a.array() == b.array();
        case JsonValue::Type::Object:
            return a.object() == b.object();
    }
    return false;
}

JsonObject::const_iterator JsonObject::begin() const {
    return const_iterator(slots_.data(), slots_.data() + slots_.size());
}

JsonObject::const_iterator JsonObject::end() const {
    return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
}

std::optional<std::size_t> JsonObject::slotOf(const std::string& name) const {
    if (indexed_) {
        const auto found = index_.find(name);
        if (found == index_.end()) return std::nullopt;
        return found->second;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].live && slots_[i].member.name == name) return i;
    }
    return std::nullopt;
}

const JsonValue* JsonObject::find(const std::string& name) const {
    const auto slot = slotOf(name);
    return slot ? &slots_[*slot].member.value : nullptr;
}

// The pointer holds until the next append(), which may move the slots, or a removal that empties
// or compacts them.
JsonValue* JsonObject::find(const std::string& name) {
    const auto slot = slotOf(name);
    return slot ? &slots_[*slot].member.value : nullptr;
}

bool JsonObject::append(std::string name, JsonValue value) {
    if (slotOf(name)) return false;
    if (indexed_) {
        index_.emplace(name, slots_.size());
    } else if (live_ + 1 > indexThreshold) {
        // The 17th live member switches to the index; neither removal nor compaction switches
        // back.
        indexed_ = true;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].live) index_.emplace(slots_[i].member.name, i);
        }
        // The new member lands at the current end, so its position is the size before the push.
        // The name is copied here because push_back moves it away.
        index_.emplace(name, slots_.size());
    }
    slots_.push_back(Slot{Member{std::move(name), std::move(value)}, true});
    ++live_;
    return true;
}

bool JsonObject::remove(const std::string& name) {
    const auto slot = slotOf(name);
    if (!slot) return false;
    if (indexed_) index_.erase(name);
    Slot& removed = slots_[*slot];
    removed.live = false;
    removed.member = Member{};  // frees the value now, not at the next compaction
    --live_;
    compactIfSparse();
    return true;
}

// Replaces a member and moves it to the end. After remove() the name is free, so append() cannot
// refuse it.
void JsonObject::putLast(std::string name, JsonValue value) {
    remove(name);
    append(std::move(name), std::move(value));
}

// Drops removed slots once they outnumber the live ones, so the cost stays linear overall.
void JsonObject::compactIfSparse() {
    const std::size_t removed = slots_.size() - live_;
    // With 16 live and 16 removed nothing happens; one more removal gives 15 live and 17 removed,
    // and the slots shrink to 15.
    if (removed <= live_ || removed < indexThreshold) return;
    std::vector<Slot> kept;
    kept.reserve(live_);
    for (Slot& slot : slots_) {
        if (slot.live) kept.push_back(std::move(slot));
    }
    slots_ = std::move(kept);
    // Closing the gaps changes slot positions, so the whole index is rebuilt.
    if (indexed_) {
        index_.clear();
        for (std::size_t i = 0; i < slots_.size(); ++i) index_.emplace(slots_[i].member.name, i);
    }
}

// Member order counts: the same members in another order make the objects unequal.
bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end(); ++left, ++right) {
        if (left->name != right->name || !(left->value == right->value)) return false;
    }
    return true;
}
