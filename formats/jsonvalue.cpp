/*
 * Holds the value semantics of a JSON tree and the slot list behind its objects. Members sit in a
 * vector in the order they were added, and a lookup goes through slotOf, which either scans that
 * vector or probes a hash index of slot numbers. Removal leaves dead slots and marked buckets
 * behind until compaction or a rebuild clears them. The vector, the index and the two counters
 * must therefore change together, which append and remove see to.
 */
#include "formats/jsonvalue.h"

#include <functional>
#include <utility>

namespace {

// Small objects (a lens entry has five members) are searched in order; an index pays off only
// for large ones such as the top-level list.
constexpr std::size_t indexThreshold = 16;

}  // namespace

JsonValue::JsonValue(bool value) : data_(value) {}
JsonValue::JsonValue(JsonNumber number) : data_(std::move(number)) {}
JsonValue::JsonValue(std::string text) : data_(std::move(text)) {}
JsonValue::JsonValue(const char* text) : data_(std::string(text)) {}
JsonValue::JsonValue(JsonArray array) : data_(std::make_unique<JsonArray>(std::move(array))) {}
JsonValue::JsonValue(JsonObject object) : data_(std::make_unique<JsonObject>(std::move(object))) {}

// Boxed arrays and objects sit in unique_ptr, which cannot be copied, so each kind is copied by
// hand and nested values recurse through here. Null needs no work because data_ starts as
// monostate.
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
        // The full copy exists before the old content goes, so a copy that throws leaves this
        // value unchanged, and other may be nested inside this value.
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue::JsonValue(JsonValue&& other) noexcept : data_(std::move(other.data_)) {
    // A moved-from variant keeps its alternative, here possibly an empty box that array() or
    // object() would dereference; resetting it makes the source a real null.
    other.data_ = std::monostate();
}

// Taken out first, so a value may take over one of its own members.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        auto taken = std::move(other.data_);
        // Must come before data_ is replaced, since that may destroy other.
        other.data_ = std::monostate();
        data_ = std::move(taken);
    }
    return *this;
}

// Defined here because the boxes can only be deleted where JsonArray and JsonObject are complete
// types.
JsonValue::~JsonValue() = default;

std::optional<std::string> JsonValue::scalarText() const {
    switch (type()) {
        case Type::String:
            return string();
        case Type::Number:
            return number().text;
        case Type::Boolean:
            return std::string(boolean() ? "True" : "False");
        case Type::Null:
        case Type::Array:
        case Type::Object:
            break;
    }
    return std::nullopt;
}

// Equal types are settled first, as the accessors throw or misread on another alternative. Numbers
// compare by text and integer flag, not by numeric value.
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
    // Both pointers are the end, so the constructor has no slots to skip, and an iterator that
    // runs off the last live member compares equal to this.
    return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
}

std::size_t JsonObject::bucketOf(std::string_view name) const {
    // The mask works as a modulo only because the bucket count is a power of two; the index must
    // not be empty.
    return std::hash<std::string_view>{}(name) & (buckets_.size() - 1);
}

std::optional<std::size_t> JsonObject::slotOf(std::string_view name) const {
    if (buckets_.empty()) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].live && slots_[i].member.name == name) return i;
        }
        return std::nullopt;
    }
    const std::size_t mask = buckets_.size() - 1;
    // Ends because append keeps at least half of the buckets empty, so a probe for an absent name
    // meets an empty one.
    for (std::size_t b = bucketOf(name);; b = (b + 1) & mask) {
        const std::size_t entry = buckets_[b];
        if (entry == emptyBucket) return std::nullopt;
        // A removed bucket is stepped over, not taken as the end, because a name that collided
        // earlier may lie beyond it.
        if (entry != removedBucket && slots_[entry - 1].member.name == name) return entry - 1;
    }
}

const JsonValue* JsonObject::find(std::string_view name) const {
    const auto slot = slotOf(name);
    return slot ? &slots_[*slot].member.value : nullptr;
}

JsonValue* JsonObject::find(std::string_view name) {
    const auto slot = slotOf(name);
    return slot ? &slots_[*slot].member.value : nullptr;
}

// Sized for four buckets per member, so probes stay short until the next rebuild.
void JsonObject::rebuildIndex() {
    // With 17 members 64 is below 68, so the size becomes 128.
    std::size_t size = 64;
    while (size < live_ * 4) size *= 2;
    buckets_.assign(size, emptyBucket);
    usedBuckets_ = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].live) placeInIndex(i);
    }
}

void JsonObject::placeInIndex(std::size_t slot) {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t b = bucketOf(slots_[slot].member.name);
    while (buckets_[b] != emptyBucket && buckets_[b] != removedBucket) b = (b + 1) & mask;
    // Reusing a removed bucket adds nothing, as it was already counted.
    if (buckets_[b] == emptyBucket) ++usedBuckets_;
    buckets_[b] = slot + 1;
}

bool JsonObject::append(std::string name, JsonValue value) {
    if (slotOf(name)) return false;
    slots_.push_back(Slot{Member{std::move(name), std::move(value)}, true});
    // Counted before the index is touched, because rebuildIndex sizes itself from live_.
    ++live_;
    // Removed marks count towards the half-full limit too: 128 buckets take entries until 64 are
    // used, and the next append rebuilds.
    if (!buckets_.empty() && (usedBuckets_ + 1) * 2 <= buckets_.size()) {
        placeInIndex(slots_.size() - 1);
    } else if (!buckets_.empty() || live_ > indexThreshold) {
        rebuildIndex();
    }
    return true;
}

bool JsonObject::remove(std::string_view name) {
    const auto slot = slotOf(name);
    if (!slot) return false;
    if (!buckets_.empty()) {
        const std::size_t mask = buckets_.size() - 1;
        std::size_t b = bucketOf(name);
        while (buckets_[b] != *slot + 1) b = (b + 1) & mask;
        // Marked rather than emptied, or names placed further along the same probe would no longer
        // be found.
        buckets_[b] = removedBucket;
    }
    Slot& removed = slots_[*slot];
    removed.live = false;
    removed.member = Member{};  // frees the value now, not at the next compaction
    --live_;
    // Comes last, since it may move the slots and leave the reference and slot number stale.
    compactIfSparse();
    return true;
}

void JsonObject::putLast(std::string name, JsonValue value) {
    remove(name);
    append(std::move(name), std::move(value));
}

// Drops removed slots once they outnumber the live ones, so the cost stays linear overall.
void JsonObject::compactIfSparse() {
    const std::size_t removed = slots_.size() - live_;
    // With 49 live and 51 removed the slots are compacted; with 10 live and 12 removed they stay.
    if (removed <= live_ || removed < indexThreshold) return;
    std::vector<Slot> kept;
    kept.reserve(live_);
    for (Slot& slot : slots_) {
        if (slot.live) kept.push_back(std::move(slot));
    }
    slots_ = std::move(kept);
    // Compaction renumbers the slots, so every stored number is out of date.
    if (!buckets_.empty()) rebuildIndex();
}

// Order counts: the same members added in another order compare unequal. Equal sizes let the loop
// test only the left end.
bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end(); ++left, ++right) {
        if (left->name != right->name || !(left->value == right->value)) return false;
    }
    return true;
}
