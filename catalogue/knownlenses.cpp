/*
 * Finds lenses by loosely typed names. termsOf() case-folds a text and cuts it into words, focal
 * lengths, apertures and plain numbers; the constructor stores such keys for each lens, and
 * matching() cuts the typed text the same way and compares the two. Numbers are compared as text,
 * so both sides go through lensNumberText(). A lens matches when every term hits one of its keys,
 * and names with the fewest keys left over come first.
 */
#include "catalogue/knownlenses.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include <QRegularExpression>

namespace {

using Kind = KnownLensIndex::Kind;
using Key = KnownLensIndex::Key;

struct Term {
    Kind kind;
    QString text;
    bool partial = false;  // still being typed: it only has to begin a key
};

// One pattern for every way a lens name writes its numbers, tried in this order at each place:
// "2/50" and "2.8-3.5/25-45" (aperture, then focal length), "f/2", "F2.8" and "f/3.5-5.6",
// "1:2" and "1:3.5-5.6", "58mm" and "18-55 mm", then a plain number or a run of letters.
// One for each thread: indexes are built in the loading thread while another may be typed into.
const QRegularExpression& tokenPattern() {
    thread_local const QRegularExpression pattern = [] {
        // Builds a named group for a number with an optional fraction after a point or comma.
        const auto n = [](const char* name) {
            return QStringLiteral(R"((?<%1>\d+(?:[.,]\d+)?))").arg(QLatin1String(name));
        };
        const QString pattern =
            n("za") + "(?:-" + n("za2") + ")?\\s*/\\s*" + n("zf") + "(?:-" + n("zf2") + ")?" +
            "|(?<![\\p{L}\\d])f\\s*/?\\s*" + n("fa") + "(?:\\s*-\\s*" + n("fa2") + ")?" +
            "|(?<![\\d.,])1\\s*:\\s*" + n("ra") + "(?:\\s*-\\s*" + n("ra2") + ")?" + "|" + n("fl") +
            "(?:\\s*-\\s*" + n("fl2") + ")?\\s*mm(?!\\p{L})" + "|" + n("num") + "|(?<word>\\p{L}+)";
        return QRegularExpression(pattern);
    }();
    return pattern;
}

// Gives equal numbers one spelling: "2,80" becomes "2.8" and "2.0" becomes "2".
QString canonicalNumber(QString text) {
    text.replace(u',', u'.');
    return lensNumberText(text.toDouble());
}

// The pattern's groups and what each one holds.
constexpr std::pair<Kind, const char*> kGroups[] = {
    {Kind::Aperture, "za"}, {Kind::Aperture, "za2"}, {Kind::Focal, "zf"},
    {Kind::Focal, "zf2"},   {Kind::Aperture, "fa"},  {Kind::Aperture, "fa2"},
    {Kind::Aperture, "ra"}, {Kind::Aperture, "ra2"}, {Kind::Focal, "fl"},
    {Kind::Focal, "fl2"},   {Kind::Number, "num"},   {Kind::Word, "word"},
};

// The terms of a text; `typing`: the text is being typed, so its last term may be unfinished.
QList<Term> termsOf(const QString& text, bool typing) {
    QString folded = text.toCaseFolded();
    if (typing) {
        // An aperture's "f" or "1:", a focal length's first "m" or a separator just typed says
        // nothing yet; without this the offer would vanish until the next key.
        thread_local const QRegularExpression unfinished(
            QStringLiteral(R"((?:(?<![\p{L}\d])f\s*/?|(?<![\d.,])1\s*:|(?<=\d)\s*m|[-/:.,])$)"));
        // For example "58m" becomes "58", and "helios f/" becomes "helios ", which leaves only the
        // word to match.
        folded.remove(unfinished);
    }
    // A space after the last term finishes it: "5" may begin 50, but "5 " asks for exactly 5.
    const bool lastUnfinished = typing && !folded.isEmpty() && !folded.back().isSpace();
    QList<Term> terms;
    QRegularExpressionMatchIterator it = tokenPattern().globalMatch(folded);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // One match can fill several groups: "2.8/25-45" gives aperture 2.8 and the focal lengths
        // 25 and 45.
        for (const auto& [kind, group] : kGroups) {
            const QString captured = match.captured(QLatin1String(group));
            if (captured.isEmpty()) continue;
            terms.append({kind, kind == Kind::Word ? captured : canonicalNumber(captured)});
        }
        if (lastUnfinished && match.capturedEnd() == folded.size() && !terms.isEmpty())
            terms.back().partial = true;
    }
    return terms;
}

QList<Key> flat(const KnownLensIndex::Keys& keys) {
    QList<Key> all;
    for (const QString& text : keys.words) all.append({Kind::Word, text});
    for (const QString& text : keys.numbers) all.append({Kind::Number, text});
    for (const QString& text : keys.focals) all.append({Kind::Focal, text});
    for (const QString& text : keys.apertures) all.append({Kind::Aperture, text});
    return all;
}

// A plain number may hit a number, focal length or aperture, since the text does not say which it
// is; a focal length or aperture hits only its own kind. So "50" finds "50mm", but "f/50" does
// not. Words match by prefix even when finished.
bool hits(const Term& term, const Key& key) {
    switch (term.kind) {
        case Kind::Word:
            return key.kind == Kind::Word && key.text.startsWith(term.text);
        case Kind::Number:
            if (key.kind == Kind::Word) return false;
            break;
        case Kind::Focal:
        case Kind::Aperture:
            if (key.kind != term.kind) return false;
            break;
    }
    return term.partial ? key.text.startsWith(term.text) : key.text == term.text;
}

}  // namespace

QString lensNumberText(double value) { return QString::number(value, 'g', 6); }

KnownLensIndex::KnownLensIndex(QList<KnownLens> lenses) : lenses_(std::move(lenses)) {
    entries_.reserve(lenses_.size());
    // entries_ keeps the order of lenses_, because matching() returns positions in entries_ as
    // positions in lenses().
    for (const KnownLens& lens : lenses_) {
        Keys extra = keysOf(lens.maker);
        const auto addNumber = [](QStringList& list, double value) {
            // 0 stands for an unknown value and must not become a key.
            if (value > 0) list << lensNumberText(value);
        };
        addNumber(extra.focals, lens.minFocal);
        addNumber(extra.focals, lens.maxFocal);
        addNumber(extra.apertures, lens.widestAperture);
        Entry entry;
        entry.name = flat(keysOf(lens.name));
        entry.extra = flat(extra);
        entry.nameBytes = int(lens.name.toUtf8().size());
        entry.foldedName = lens.name.toCaseFolded();
        entries_.append(std::move(entry));
    }
}

KnownLensIndex::Keys KnownLensIndex::keysOf(const QString& text) {
    Keys keys;
    for (const Term& term : termsOf(text, false)) {
        switch (term.kind) {
            case Kind::Word:
                keys.words << term.text;
                break;
            case Kind::Number:
                keys.numbers << term.text;
                break;
            case Kind::Focal:
                keys.focals << term.text;
                break;
            case Kind::Aperture:
                keys.apertures << term.text;
                break;
        }
    }
    return keys;
}

QList<int> KnownLensIndex::matching(const QString& typed, int limit, int maxNameBytes) const {
    if (entries_.isEmpty() || limit <= 0) return {};
    const QList<Term> terms = termsOf(typed, true);
    if (terms.isEmpty()) return {};
    struct Match {
        int unmatched;  // keys of the name no term hit
        int index;
    };
    std::vector<Match> matches;
    std::vector<bool> hit;
    for (int i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.nameBytes > maxNameBytes) continue;
        const QList<Key>& name = entry.name;
        // Reused from lens to lens, so it is cleared and resized to this name's keys.
        hit.assign(size_t(name.size()), false);
        bool all = true;
        for (const Term& term : terms) {
            bool found = false;
            // The loop goes on after a hit, so a term marks every key it covers and none of those
            // counts as left over.
            for (qsizetype k = 0; k < name.size(); ++k) {
                if (hits(term, name[k])) found = hit[size_t(k)] = true;
            }
            // Keys from the maker and the stored numbers can satisfy a term but do not affect the
            // unmatched count.
            for (const Key& key : entry.extra) found = found || hits(term, key);
            if (!found) {
                all = false;
                break;
            }
        }
        // Typing "helios 58" against "Helios-44 58mm 1:2" hits helios and 58; 44 and 2 are left
        // over, so unmatched is 2.
        if (all) matches.push_back({int(std::count(hit.begin(), hit.end(), false)), i});
    }
    const auto better = [this](const Match& a, const Match& b) {
        const Entry& x = entries_[a.index];
        const Entry& y = entries_[b.index];
        // The shorter name wins a tie, then the order of the folded names. The position comes
        // last, so no two lenses compare equal and the result is the same each time.
        return std::tie(a.unmatched, x.nameBytes, x.foldedName, a.index) <
               std::tie(b.unmatched, y.nameBytes, y.foldedName, b.index);
    };
    const size_t kept = std::min(matches.size(), size_t(limit));
    // Only the kept places are sorted, as the rest is not returned.
    std::partial_sort(matches.begin(), matches.begin() + std::ptrdiff_t(kept), matches.end(),
                      better);
    QList<int> best;
    for (size_t i = 0; i < kept; ++i) best << matches[i].index;
    return best;
}
