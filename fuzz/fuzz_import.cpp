// Reads arbitrary bytes as an export document, as an import does. Anything
// but a whole, sound document must end in a Failure.
#include "storage/importdocument.h"
#include "util/failure.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    ImportDocument document;
    try {
        document = ImportDocument::parse(text);
    } catch (const Failure &) {
        return 0;
    }
    // A document that reads holds only records that pass the checks; a
    // throw from here on is a finding.
    for (qsizetype i = 0; i < document.books.size(); ++i)
        ImportDocument::checkBook(document.books.at(i), i);
    for (qsizetype i = 0; i < document.readingLogs.size(); ++i)
        ImportDocument::checkReadingLog(document.readingLogs.at(i), i);
    return 0;
}
