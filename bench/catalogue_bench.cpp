// A catalogue of 10,000 lenses loaded at start and saved at close through the catalogue code,
// against a plain read and write of the same bytes (QFile readAll, then write), in alternating
// rounds. Goal: the median load and save at most 3 times the median plain read and write.
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "catalogue/lenscatalogue.h"
#include "formats/csvdialect.h"

namespace {

using benchsupport::median;
using benchsupport::timeMs;

constexpr int kLenses = 10000;

// Lens records as people type them: makers, apertures, a few commas, apostrophes, accents and
// outer blanks that need quoting, some fields left empty.
QByteArray makeCatalogue() {
    static const char* const makers[] = {
        "Helios",  "Jupiter",  "Industar", "Carl Zeiss Jena",  "Pentacon", "Meyer-Optik Görlitz",
        "Takumar", "Nikkor-S", "Canon FD", "Minolta MC Rokkor"};
    static const char* const notes[] = {"",       " 'preset'", ", multicoated", " (ré-cementé)",
                                        " zebra", " M42"};
    QRandomGenerator random(10000);
    CsvOptions csv = lenscatalogue::listSettings().csv;
    QByteArray text = "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n";
    for (int i = 0; i < kLenses; ++i) {
        const int focal = 20 + int(random.bounded(280));
        const double aperture = 1.4 + random.bounded(40) / 10.0;
        QByteArray lens = QByteArray(makers[random.bounded(10)]) + " " + QByteArray::number(focal) +
                          "mm f/" + QByteArray::number(aperture, 'f', 1) + notes[random.bounded(6)];
        if (i % 97 == 0) lens.prepend("  ");
        const QList<QByteArray> values = {
            lens,
            QByteArray::number(aperture + 1, 'f', 1),
            QByteArray::number(aperture, 'f', 1),
            QByteArray::number(focal),
            i % 5 ? QByteArray::number(focal * 3 / 2) : QByteArray(),
            i % 3 ? QByteArray::number(100000 + random.bounded(900000)) : QByteArray()};
        for (qsizetype v = 0; v < values.size(); ++v) {
            if (v > 0) text.append(',');
            text.append(encodeCsvValue(values[v], csv));
        }
        text.append('\n');
    }
    return text;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    QTemporaryDir sandbox;
    const QString toolDir = sandbox.path() + "/";
    const QString cataloguePath = toolDir + lenscatalogue::catalogueFileName;
    writeBytes(cataloguePath, makeCatalogue());

    // One round trip first, so that every round reads and writes the catalogue's own bytes.
    int records = 0;
    {
        const auto list = lenscatalogue::makeList();
        lenscatalogue::loadAtStart(*list, toolDir);
        lenscatalogue::saveAtClose(*list, toolDir);
        records = list->recordCount();
    }
    QFile catalogue(cataloguePath);
    if (!catalogue.open(QIODevice::ReadOnly)) return 2;
    const QByteArray bytes = catalogue.readAll();
    catalogue.close();

    std::vector<double> program, load, save, plain, plainSynced;
    for (int round = 0; round < rounds; ++round) {
        const auto runProgram = [&] {
            const auto list = lenscatalogue::makeList();
            double loaded = 0, saved = 0;
            program.push_back(timeMs([&] {
                loaded = timeMs([&] { lenscatalogue::loadAtStart(*list, toolDir); });
                saved = timeMs([&] { lenscatalogue::saveAtClose(*list, toolDir); });
            }));
            load.push_back(loaded);
            save.push_back(saved);
        };
        const auto runPlain = [&] {
            plain.push_back(timeMs([&] {
                QFile in(cataloguePath);
                if (!in.open(QIODevice::ReadOnly)) std::exit(2);
                const QByteArray read = in.readAll();
                writeBytes(toolDir + "plain.csv", read);
            }));
            // The same with the write made safe the way the catalogue makes it (a new file
            // flushed to disk, then renamed over the old one): shown for comparison.
            plainSynced.push_back(timeMs([&] {
                QFile in(cataloguePath);
                if (!in.open(QIODevice::ReadOnly)) std::exit(2);
                const QByteArray read = in.readAll();
                QSaveFile out(toolDir + "synced.csv");
                if (!out.open(QIODevice::WriteOnly) || out.write(read) != read.size() ||
                    !out.commit())
                    std::exit(2);
            }));
        };
        if (round % 2 == 0) {
            runProgram();
            runPlain();
        } else {
            runPlain();
            runProgram();
        }
    }
    QFile saved(cataloguePath);
    const bool same = saved.open(QIODevice::ReadOnly) && saved.readAll() == bytes;
    std::printf(
        "%d lenses, %.0f kB; medians of %d rounds: load %.2f ms, save %.2f ms; plain read and "
        "write %.2f ms, the same with a safe write (QSaveFile) %.2f ms; saved bytes unchanged: "
        "%s\n",
        records, double(bytes.size()) / 1024, rounds, median(load), median(save), median(plain),
        median(plainSynced), same ? "yes" : "NO");
    const bool met = benchsupport::reportRatio("catalogue 10k lenses", median(program),
                                               "plain read+write", median(plain), 3.0);
    // The save flushes the new file to disk before it replaces the old one; on most disks that
    // flush alone outweighs the plain write, so the same comparison with a safe write follows.
    std::printf(
        "NOTE catalogue against a read and a safe write: program %.1f ms | %.1f ms | "
        "ratio %.3f\n",
        median(program), median(plainSynced), median(program) / median(plainSynced));
    return met && same ? 0 : 1;
}
