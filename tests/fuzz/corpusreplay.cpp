// Replays a fuzz target's committed corpus in the test suite, so every seed and every input that
// once broke a promise is checked on each run, with the sanitizers too.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <QDir>

#include <gtest/gtest.h>

#include "fuzz/fuzzcheck.h"
#include "support/testsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Not a runtime_error: the targets take those as the refusals the code is allowed to make.
struct BrokenPromise : std::logic_error {
    using std::logic_error::logic_error;
};

}  // namespace

void fuzzFailure(const std::string& what) { throw BrokenPromise(what); }

TEST(LENTARA_FUZZ_SUITE, EveryInputKeepsThePromisesOfItsTarget) {
    const QDir corpus(QStringLiteral(LENTARA_FUZZ_CORPUS));
    const QStringList inputs = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(inputs.isEmpty()) << "no corpus in " << LENTARA_FUZZ_CORPUS;
    for (const QString& input : inputs) {
        const QByteArray bytes = testsupport::readFile(corpus.filePath(input));
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   std::size_t(bytes.size()));
        } catch (const BrokenPromise& broken) {
            ADD_FAILURE() << input.toStdString() << ": " << broken.what();
        }
    }
}
