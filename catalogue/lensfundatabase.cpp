#include "catalogue/lensfundatabase.h"

#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <lensfun.h>

#if defined(__SANITIZE_ADDRESS__)
#define LENTARA_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LENTARA_LEAK_CHECKER 1
#endif
#endif
#ifdef LENTARA_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

struct LensfunDatabase::Data {
    lfDatabase* db = nullptr;
    KnownLensIndex lenses;

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { lf_db_destroy(db); }
};

namespace {

// A multi-language string of lensfun is its default (English) text first: the one photos and
// raw developers use, whatever the user's language.
QString defaultText(const lfMLstr text) { return text ? QString::fromUtf8(text) : QString(); }

KnownLens knownLens(const lfLens& lens) {
    return {defaultText(lens.Maker), defaultText(lens.Model), lens.MinFocal, lens.MaxFocal,
            lens.MinAperture};
}

}  // namespace

std::shared_ptr<LensfunDatabase::Data> LensfunDatabase::loadFrom(
    const std::optional<QString>& folder) {
    auto data = std::make_shared<LensfunDatabase::Data>();
    data->db = lf_db_new();
    if (folder) {
        lf_db_load_directory(data->db, QFile::encodeName(*folder).constData());
    } else {
#ifdef LENTARA_LEAK_CHECKER
        // lensfun 0.3 loses a path it builds here (128 bytes a load). No suppression can name
        // it: glib allocates it, and keeps no frame pointers, so the leak's stack stops there.
        const __lsan::ScopedDisabler lensfunsOwnLeak;
#endif
        lf_db_load(data->db);
    }
    QList<KnownLens> lenses;
    QSet<QString> seen;
    // The same lens may be listed more than once (calibrated on several cameras or mounts).
    if (const lfLens* const* all = lf_db_get_lenses(data->db)) {
        for (; *all; ++all) {
            KnownLens lens = knownLens(**all);
            if (lens.name.isEmpty() || seen.contains(lens.maker + u'\n' + lens.name)) continue;
            seen.insert(lens.maker + u'\n' + lens.name);
            lenses.append(std::move(lens));
        }
    }
    data->lenses = KnownLensIndex(std::move(lenses));
    return data;
}

LensfunDatabase::LensfunDatabase(QObject* parent) : QObject(parent) {
    connect(&loading_, &QFutureWatcherBase::finished, this,
            [this] { take(loading_.future().result()); });
}

LensfunDatabase::LensfunDatabase(const QString& folder, QObject* parent) : LensfunDatabase(parent) {
    folder_ = folder;
}

// A load still under way finishes in its thread and frees what it made there.
LensfunDatabase::~LensfunDatabase() = default;

void LensfunDatabase::load() {
    if (started_) return;
    started_ = true;
    loading_.setFuture(QtConcurrent::run(&LensfunDatabase::loadFrom, folder_));
}

bool LensfunDatabase::found() const { return data_ && !data_->lenses.lenses().isEmpty(); }

const KnownLensIndex& LensfunDatabase::lenses() const {
    static const KnownLensIndex none;
    return data_ ? data_->lenses : none;
}

void LensfunDatabase::take(std::shared_ptr<Data> data) {
    if (data_ || !data) return;
    data_ = std::move(data);
    emit ready();
}

std::optional<KnownLens> LensfunDatabase::recognise(const QString& description) {
    if (!data_) {
        load();
        // Only right after start can a lookup come before the load has ended.
        take(loading_.future().result());
    }
    const QByteArray model = description.trimmed().toUtf8();
    if (!found() || model.isEmpty()) return std::nullopt;
    // The strict search (no LF_SEARCH_LOOSE): the loose one also finds lenses that share a
    // single word with the description, which no raw developer would take for it.
    const lfLens** matches =
        lf_db_find_lenses_hd(data_->db, nullptr, nullptr, model.constData(), 0);
    if (!matches) return std::nullopt;
    std::optional<KnownLens> best;
    if (matches[0]) best = knownLens(*matches[0]);
    lf_free(matches);
    return best;
}
