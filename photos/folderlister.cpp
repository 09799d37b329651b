#include "photos/folderlister.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>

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

// Sort key of an upper-cased name: comparing keys bytewise agrees with strcoll on the names, so
// sorting needs no conversion per comparison.
std::string collationKey(const QByteArray& upper) {
    std::string key(std::size_t(upper.size()) * 2 + 16, '\0');
    std::size_t needed = std::strxfrm(key.data(), upper.constData(), key.size());
    if (needed >= key.size()) {
        key.resize(needed + 1);
        needed = std::strxfrm(key.data(), upper.constData(), key.size());
    }
    key.resize(needed);
    return key;
}

struct Entry {
    std::string key;
    QByteArray upper;  // the name upper-cased, as strcoll compares it
    QString name;
};

int collate(const Entry& a, const Entry& b) {
    return std::strcoll(a.upper.constData(), b.upper.constData());
}

}  // namespace

bool isHiddenName(const QString& name) {
    return name.size() >= 2 && name.at(0) == QLatin1Char('.') && name.at(1) != QLatin1Char('.');
}

QStringList FolderLister::read(const QString& directory) {
    const QByteArray native = directory.isEmpty() ? QByteArray("/") : QFile::encodeName(directory);
    DIR* folder = ::opendir(native.constData());
    if (!folder) return {};
    const int folderFd = ::dirfd(folder);

    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(folder)) {
        if (isHiddenBytes(entry->d_name) || !isRegularFile(folderFd, entry)) continue;
        QString name = QFile::decodeName(entry->d_name);
        QByteArray upper = name.toUpper().toUtf8();
        entries.push_back({collationKey(upper), std::move(upper), std::move(name)});
    }
    ::closedir(folder);

    // Stable, so that of equal names the one read first comes first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });

    // The C library's strxfrm and strcoll disagree on a few strings in some locales; one pass of
    // insertion with strcoll itself settles them (it moves nothing when they agree), and drops
    // a name equal to the one before it.
    std::vector<Entry*> sorted;
    sorted.reserve(entries.size());
    for (Entry& entry : entries) {
        auto at = sorted.end();
        int order = 1;
        while (at != sorted.begin() && (order = collate(**(at - 1), entry)) > 0) --at;
        if (at != sorted.begin() && order == 0) continue;
        sorted.insert(at, &entry);
    }

    QStringList names;
    names.reserve(qsizetype(sorted.size()));
    for (Entry* entry : sorted) names.append(std::move(entry->name));
    return names;
}

void FolderLister::setDirectory(const QString& directory) {
    if (directory_ && *directory_ == directory) return;
    directory_ = directory;
    items_ = read(directory);
}
