// How fast the one JSON entry point parses, against the library's plain
// (unordered) parser on the same bytes, measured in the same run:
//  1. an object of 50,000 keys (about 0.5 MB), the shape that made the
//     ordered parser quadratic;
//  2. a Book record holding War and Peace (about 3 MB), the largest value
//     the app stores;
//  3. for scale, the library's own ordered parser on smaller objects.
// The goal is a ratio of at most 1.5 against the plain parser.
//
// usage: bench_jsonparse [repetitions]

#include "models/book.h"
#include "util/json.h"
#include "wallclock.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QByteArray manyKeys(int keys)
{
    QByteArray text = "{";
    for (int i = 0; i < keys; ++i)
        text += (i ? ",\"key" : "\"key") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    return text + "}";
}

// Parses with both and checks that they read the same, so neither side
// can skip work.
void compare(const char *title, const QByteArray &text, int reps)
{
    const std::string_view view(text.constData(), size_t(text.size()));
    Json ours;
    nlohmann::json plain;
    // Taken in turns, so that load from elsewhere on the machine falls on
    // both sides alike.
    std::vector<double> oursTimes;
    std::vector<double> plainTimes;
    for (int i = 0; i < reps; ++i) {
        oursTimes.push_back(medianMs(1, [&] { ours = json::parse(view); }));
        plainTimes.push_back(medianMs(1, [&] { plain = nlohmann::json::parse(view); }));
    }
    std::sort(oursTimes.begin(), oursTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    const double oursMs = oursTimes[oursTimes.size() / 2];
    const double plainMs = plainTimes[plainTimes.size() / 2];
    if (nlohmann::json::parse(ours.dump()) != plain)
        qFatal("the two parsers read different values");
    std::printf("%-34s %6.2f MB  json::parse %8.2f ms  nlohmann::json::parse %8.2f ms  ratio %.2f\n", title,
                double(text.size()) / 1e6, oursMs, plainMs, oursMs / plainMs);
}

} // namespace

int main(int argc, char **argv)
{
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("median of %d runs\n", reps);

    compare("object of 50,000 keys", manyKeys(50000), reps);

    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/pg2600.txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open the War and Peace fixture");
    const Book book{u"5f0c7a52-8d1e-4a51-9f7c-2b1d3e4a5b6c"_s,
                    u"War and Peace"_s,
                    u"Leo Tolstoy"_s,
                    QString::fromUtf8(file.readAll()),
                    BookSource::gutenberg,
                    std::nullopt,
                    u"2600"_s};
    compare("Book record (War and Peace)", json::dump(book.toJson()), reps);

    // The parser this entry point replaced, on fewer keys: its time grows
    // with the square of the count, where the entry point's grows with it.
    for (const int keys : {5000, 10000, 20000}) {
        const QByteArray text = manyKeys(keys);
        const std::string_view view(text.constData(), size_t(text.size()));
        Json tree;
        const double orderedMs = medianMs(1, [&] { tree = Json::parse(view); });
        const double oursMs = medianMs(reps, [&] { tree = json::parse(view); });
        std::printf(
            "object of %6d keys %6.2f MB  json::parse %8.2f ms  ordered_json::parse %8.2f ms (one run)\n",
            keys, double(text.size()) / 1e6, oursMs, orderedMs);
    }
    return 0;
}
