#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A lens of lensfun's database, as the program uses it.
struct KnownLens {
    QString maker;  // lensfun's maker, as written into LensMake ("KMZ")
    QString name;   // lensfun's model name, the one raw developers look up ("Helios-44 58mm 1:2")
    double minFocal = 0;        // focal lengths in mm; 0 when lensfun does not say
    double maxFocal = 0;        // equal to minFocal for a prime lens
    double widestAperture = 0;  // the smallest f-number; 0 when lensfun does not say

    friend bool operator==(const KnownLens&, const KnownLens&) = default;
};

// A number as the entries and the name comparison write it: "58", "1.8", "2".
QString lensNumberText(double value);

// The lens names that match text typed so far, loosely: letter case, hyphens and other
// punctuation do not matter, and neither does the way an aperture or a focal length is written
// ("f/2", "F2", "1:2" and the "2/50" of "2/50" are one aperture; "50mm" and the "50" of "2/50" one
// focal length). Every word typed must begin a word of the lens's maker or name, every number
// must be one of its numbers, and the last word, while it is still being typed, only has to begin
// one. Fewer words of the name left unmatched rank first.
class KnownLensIndex {
  public:
    KnownLensIndex() = default;
    explicit KnownLensIndex(QList<KnownLens> lenses);

    const QList<KnownLens>& lenses() const { return lenses_; }
    // The positions in lenses() of the best matches, best first, at most `limit` of them, leaving
    // out names longer than maxNameBytes in UTF-8. Nothing for text without a word or number.
    QList<int> matching(const QString& typed, int limit, int maxNameBytes) const;

    // What a text says, as the comparison sees it; public for its tests.
    struct Keys {
        QStringList words;      // letters only, in lower case
        QStringList numbers;    // numbers that are neither a focal length nor an aperture
        QStringList focals;     // "58" of "58mm", "50" of "2/50"
        QStringList apertures;  // "2" of "f/2", "1:2" or "2/50"
        bool operator==(const Keys&) const = default;
    };
    // The keys of finished text (every word complete).
    static Keys keysOf(const QString& text);

    enum class Kind { Word, Number, Focal, Aperture };
    struct Key {
        Kind kind;
        QString text;
    };

  private:
    struct Entry {
        QList<Key> name;     // the name's own keys, which also rank the match
        QList<Key> extra;    // the maker's words and lensfun's focal lengths and aperture
        int nameBytes;       // the name's length in UTF-8
        QString foldedName;  // for a stable order among equal ranks
    };
    QList<KnownLens> lenses_;
    QList<Entry> entries_;
};
