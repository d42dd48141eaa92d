#include "epubnavigation.h"

#include "epubarchive.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kOpsNamespace = u"http://www.idpf.org/2007/ops"_s;

// Navigation nests only a few levels; deeper is a broken or hostile file.
constexpr int kMaxDepth = 32;
constexpr qsizetype kMaxEntries = 10'000;

std::optional<EpubNavEntry> entryFor(const QString &from, const QString &href, QString title, int depth)
{
    const QString path = EpubArchive::resolve(from, href);
    title = title.simplified();
    if (path.isEmpty() || title.isEmpty())
        return std::nullopt;
    const qsizetype hash = href.indexOf(u'#');
    const QString fragment = hash < 0 ? QString() : QUrl::fromPercentEncoding(href.sliced(hash + 1).toUtf8());
    return EpubNavEntry{std::move(title), path, fragment, std::min(depth, kMaxDepth)};
}

bool hasType(const QXmlStreamAttributes &attributes, QStringView type)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.namespaceUri() == kOpsNamespace && attribute.name() == u"type")
            return attribute.value().split(u' ', Qt::SkipEmptyParts).contains(type);
    }
    return false;
}

} // namespace

QList<EpubNavEntry> readNavDocument(const QByteArray &bytes, const QString &path)
{
    QList<EpubNavEntry> entries;
    QXmlStreamReader xml(bytes);
    int depth = 0;    // elements open
    int navAt = -1;   // the depth of the toc nav, while inside it
    QList<int> items; // the depths of the li elements open inside it
    while (!xml.atEnd() && entries.size() < kMaxEntries) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (navAt < 0) {
                if (xml.name() == u"nav" && hasType(xml.attributes(), u"toc"))
                    navAt = depth;
            } else if (xml.name() == u"li") {
                items.append(depth);
            } else if (xml.name() == u"a") {
                const QString href = xml.attributes().value("href"_L1).toString();
                const QString title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // read to its end
                if (auto entry = entryFor(path, href, title, std::max(int(items.size()) - 1, 0)))
                    entries.append(*entry);
            }
        } else if (xml.isEndElement()) {
            if (!items.isEmpty() && items.last() == depth)
                items.removeLast();
            if (depth == navAt)
                break;
            --depth;
        }
    }
    if (xml.hasError())
        return {};
    return entries;
}

QList<EpubNavEntry> readNcx(const QByteArray &bytes, const QString &path)
{
    QList<EpubNavEntry> entries;
    QXmlStreamReader xml(bytes);
    bool inNavMap = false;
    int navPoints = 0;
    bool inLabel = false;
    QString label;
    while (!xml.atEnd() && entries.size() < kMaxEntries) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"navMap") {
                inNavMap = true;
            } else if (!inNavMap) {
                continue;
            } else if (name == u"navPoint") {
                ++navPoints;
                label.clear();
            } else if (name == u"navLabel") {
                inLabel = true;
            } else if (name == u"text" && inLabel) {
                label = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == u"content" && navPoints > 0) {
                const QString src = xml.attributes().value("src"_L1).toString();
                if (auto entry = entryFor(path, src, label, navPoints - 1))
                    entries.append(*entry);
            }
        } else if (xml.isEndElement()) {
            const QStringView name = xml.name();
            if (name == u"navMap")
                break;
            if (name == u"navPoint")
                --navPoints;
            else if (name == u"navLabel")
                inLabel = false;
        }
    }
    if (xml.hasError())
        return {};
    return entries;
}
