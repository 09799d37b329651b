#include "photos/folderlister.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>

QString listedPath(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

namespace {

#if defined(_DIRENT_HAVE_D_TYPE) || defined(__APPLE__)
#define LENTARA_HAVE_D_TYPE 1
#endif

bool isHiddenBytes(const char* name) { return name[0] == '.' && name[1] != '\0' && name[1] != '.'; }

// Whether the entry, followed through links, is a regular file. The entry type from readdir
// settles most entries without a stat call; links and unknown types are looked up.
bool isRegularFile(int folder, const dirent* entry) {
#ifdef LENTARA_HAVE_D_TYPE
    if (entry->d_type == DT_REG) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
#endif
    struct stat st {};
    return ::fstatat(folder, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Appends the sort key of an upper-cased name to keys: comparing keys bytewise agrees with
// strcoll on the names, so sorting needs no conversion per comparison. The key is made in scratch,
// which keeps the size of the longest key so far: in most locales a key is several times longer
// than its name, and a buffer too short would make the C library work out the key twice.
void appendCollationKey(std::string& keys, std::string& scratch, const char* upper,
                        std::size_t length) {
    if (scratch.size() < length * 2 + 16) scratch.resize(length * 2 + 16);
    std::size_t needed = std::strxfrm(scratch.data(), upper, scratch.size());
    if (needed >= scratch.size()) {
        scratch.resize(needed + 1);
        needed = std::strxfrm(scratch.data(), upper, scratch.size());
    }
    keys.append(scratch.data(), needed);
}

// The first bytes of a key as a number that orders like the bytes (keys hold no zero byte).
std::uint64_t keyPrefix(const char* key, std::size_t length) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < length ? static_cast<unsigned char>(key[i]) : 0u);
    return prefix;
}

// What the sort moves: small and self-contained, so a large folder sorts within the caches;
// the full key is looked up only when the first 16 bytes tie.
struct SortItem {
    std::uint64_t head;
    std::uint64_t next;
    std::uint32_t index;  // reading order
};

// The names of one folder as read, with their upper-cased bytes and sort keys side by side in
// two buffers rather than two allocations per name.
class Names {
  public:
    void add(const char* native) {
        QString name = QFile::decodeName(native);
        const std::size_t length = std::strlen(native);
        upperStarts_.push_back(upper_.size());
        if (isAscii(native, length)) {
            // Upper-casing ASCII bytes gives what QString::toUpper gives, without two copies.
            for (std::size_t i = 0; i < length; ++i) {
                const char c = native[i];
                upper_.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
            }
        } else {
            upper_ += name.toUpper().toStdString();
        }
        const std::size_t upperLength = upper_.size() - upperStarts_.back();
        upper_.push_back('\0');
        keyStarts_.push_back(keys_.size());
        appendCollationKey(keys_, scratch_, upper_.data() + upperStarts_.back(), upperLength);
        names_.push_back(std::move(name));
    }

    QString& name(std::uint32_t index) { return names_[index]; }
    const char* upper(std::uint32_t index) const { return upper_.data() + upperStarts_[index]; }
    std::string_view key(std::uint32_t index) const {
        const std::size_t end =
            index + 1 < keyStarts_.size() ? keyStarts_[index + 1] : keys_.size();
        return std::string_view(keys_).substr(keyStarts_[index], end - keyStarts_[index]);
    }

    // Reading order sorted by key; of equal keys the one read first comes first.
    std::vector<std::uint32_t> sortedByKey() const {
        std::vector<SortItem> items(names_.size());
        for (std::uint32_t i = 0; i < items.size(); ++i) {
            const std::string_view k = key(i);
            items[i] = {keyPrefix(k.data(), k.size()),
                        k.size() > 8 ? keyPrefix(k.data() + 8, k.size() - 8) : 0, i};
        }
        std::sort(items.begin(), items.end(), [this](const SortItem& a, const SortItem& b) {
            if (a.head != b.head) return a.head < b.head;
            if (a.next != b.next) return a.next < b.next;
            const int order = key(a.index).compare(key(b.index));
            return order != 0 ? order < 0 : a.index < b.index;
        });
        std::vector<std::uint32_t> order;
        order.reserve(items.size());
        for (const SortItem& item : items) order.push_back(item.index);
        return order;
    }

  private:
    static bool isAscii(const char* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
        return true;
    }

    std::vector<QString> names_;
    std::string upper_;  // each name upper-cased, as strcoll compares it, ending in a zero byte
    std::vector<std::size_t> upperStarts_;
    std::string keys_;
    std::vector<std::size_t> keyStarts_;
    std::string scratch_;
};

}  // namespace

bool isHiddenName(const QString& name) {
    return name.size() >= 2 && name.at(0) == QLatin1Char('.') && name.at(1) != QLatin1Char('.');
}

QStringList FolderLister::read(const QString& directory) {
    const QByteArray native = directory.isEmpty() ? QByteArray("/") : QFile::encodeName(directory);
    DIR* folder = ::opendir(native.constData());
    if (!folder) return {};
    const int folderFd = ::dirfd(folder);

    Names names;
    while (const dirent* entry = ::readdir(folder)) {
        if (isHiddenBytes(entry->d_name) || !isRegularFile(folderFd, entry)) continue;
        names.add(entry->d_name);
    }
    ::closedir(folder);

    const std::vector<std::uint32_t> byKey = names.sortedByKey();

    // The C library's strxfrm and strcoll disagree on a few strings in some locales; one pass of
    // insertion with strcoll itself settles them (it moves nothing when they agree), and drops
    // a name equal to the one before it.
    std::vector<std::uint32_t> sorted;
    sorted.reserve(byKey.size());
    for (const std::uint32_t index : byKey) {
        auto at = sorted.end();
        int order = 1;
        while (at != sorted.begin() &&
               (order = std::strcoll(names.upper(*(at - 1)), names.upper(index))) > 0)
            --at;
        if (at != sorted.begin() && order == 0) continue;
        sorted.insert(at, index);
    }

    QStringList result;
    result.reserve(qsizetype(sorted.size()));
    for (const std::uint32_t index : sorted) result.append(std::move(names.name(index)));
    return result;
}

void FolderLister::setDirectory(const QString& directory) {
    directory_ = directory;
    items_ = read(directory);
}
