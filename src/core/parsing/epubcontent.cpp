#include "epubcontent.h"

#include "bookdecoding.h"
#include "booklimits.h"
#include "htmlblocks.h"
#include "htmlpage.h"
#include "htmlshape.h"

#include <QHash>
#include <QXmlStreamEntityResolver>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kXhtmlNamespace = u"http://www.w3.org/1999/xhtml"_s;
const QString kOpsNamespace = u"http://www.idpf.org/2007/ops"_s;

// An XHTML document as a tree the block walk reads. Nodes live in one
// vector and name their children by index.
struct XmlTree
{
    struct XmlNode
    {
        GumboTag tag = GUMBO_TAG_UNKNOWN;
        bool isText = false;
        bool leftOut = false;
        // Marked as a title page: left out when it only repeats the title
        // and the authors.
        bool titlePage = false;
        QString text;
        // Local names of the attributes in no namespace, and their values,
        // as null-terminated UTF-8.
        std::vector<std::pair<QByteArray, QByteArray>> attributes;
        std::vector<int> children;
    };
    std::vector<XmlNode> nodes;

    using Node = int;
    int childCount(Node node) const { return int(nodes[size_t(node)].children.size()); }
    Node child(Node node, int i) const { return nodes[size_t(node)].children[size_t(i)]; }
    bool isText(Node node) const { return nodes[size_t(node)].isText; }
    QString text(Node node) const { return nodes[size_t(node)].text; }
    bool isElement(Node node) const { return !nodes[size_t(node)].isText; }
    GumboTag tag(Node node) const { return nodes[size_t(node)].tag; }
    const char *attribute(Node node, const char *name) const
    {
        for (const auto &[key, value] : nodes[size_t(node)].attributes) {
            if (key == name)
                return value.constData();
        }
        return nullptr;
    }
    bool isLeftOut(Node node) const { return nodes[size_t(node)].leftOut; }
};

// The semantics of an edition's own pages, and of the printed edition's
// page breaks, which are not the book's text.
bool isLeftOutType(QStringView types)
{
    for (const QStringView type : types.split(u' ', Qt::SkipEmptyParts)) {
        if (type == u"pagebreak" || type == u"imprint" || type == u"colophon" || type == u"copyright-page")
            return true;
    }
    return false;
}

bool isTitlePageType(QStringView types)
{
    for (const QStringView type : types.split(u' ', Qt::SkipEmptyParts)) {
        if (type == u"titlepage" || type == u"halftitlepage")
            return true;
    }
    return false;
}

// XHTML files of older converters use HTML's named entities and rely on
// the DTD to declare them; these are the ones books use.
class HtmlEntities : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString &name) override
    {
        static const QHash<QString, QString> entities{
            {u"nbsp"_s, u"\u00A0"_s},   {u"mdash"_s, u"\u2014"_s},  {u"ndash"_s, u"\u2013"_s},
            {u"lsquo"_s, u"\u2018"_s},  {u"rsquo"_s, u"\u2019"_s},  {u"ldquo"_s, u"\u201C"_s},
            {u"rdquo"_s, u"\u201D"_s},  {u"hellip"_s, u"\u2026"_s}, {u"copy"_s, u"\u00A9"_s},
            {u"shy"_s, u"\u00AD"_s},    {u"eacute"_s, u"\u00E9"_s}, {u"egrave"_s, u"\u00E8"_s},
            {u"agrave"_s, u"\u00E0"_s}, {u"ccedil"_s, u"\u00E7"_s}, {u"uuml"_s, u"\u00FC"_s},
            {u"ouml"_s, u"\u00F6"_s},   {u"auml"_s, u"\u00E4"_s},   {u"pound"_s, u"\u00A3"_s},
            {u"laquo"_s, u"\u00AB"_s},  {u"raquo"_s, u"\u00BB"_s},  {u"middot"_s, u"\u00B7"_s},
            {u"emsp"_s, u"\u2003"_s},   {u"ensp"_s, u"\u2002"_s},   {u"thinsp"_s, u"\u2009"_s},
        };
        return entities.value(name);
    }
};

// The words of every text under a node, each text node apart: an element
// ends a word even where no space does.
QSet<QString> wordsUnder(const XmlTree &tree, int node)
{
    QSet<QString> words;
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const XmlTree::XmlNode &n = tree.nodes[size_t(stack.back())];
        stack.pop_back();
        if (n.isText)
            words.unite(wordsOf(n.text));
        else
            stack.insert(stack.end(), n.children.cbegin(), n.children.cend());
    }
    return words;
}

// The document as a tree; nullopt when it is not well-formed XML.
std::optional<XmlTree> readXmlTree(const QByteArray &bytes, const QSet<QString> &titleWords)
{
    XmlTree tree;
    tree.nodes.emplace_back(); // the document
    std::vector<int> open{0};
    qsizetype attributeCount = 0;
    HtmlEntities entities;
    QXmlStreamReader xml(bytes);
    xml.setEntityResolver(&entities);
    // Inside an SVG drawing or a left-out element: nodes are still read,
    // to check the XML, but not kept.
    int skipDepth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (int(open.size()) > booklimits::maxHtmlDepth)
                throw BookRefused(u"nests its elements more than %1 deep"_s.arg(booklimits::maxHtmlDepth));
            if (qsizetype(tree.nodes.size()) > booklimits::maxHtmlNodes)
                throw BookRefused(u"holds more than %1 elements"_s.arg(booklimits::maxHtmlNodes));
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.size() > booklimits::maxAttributesPerElement)
                throw BookRefused(u"has an element with more than %1 attributes"_s.arg(
                    booklimits::maxAttributesPerElement));
            attributeCount += attributes.size();
            if (attributeCount > booklimits::maxHtmlAttributes)
                throw BookRefused(u"holds more than %1 attributes"_s.arg(booklimits::maxHtmlAttributes));
            if (skipDepth > 0) {
                ++skipDepth;
                open.push_back(-1);
                break;
            }
            const QStringView ns = xml.namespaceUri();
            const bool html = ns.isEmpty() || ns == kXhtmlNamespace;
            XmlTree::XmlNode node;
            node.tag = html ? gumbo_tag_enum(xml.name().toUtf8().constData()) : GUMBO_TAG_UNKNOWN;
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (attribute.namespaceUri() == kOpsNamespace && attribute.name() == u"type") {
                    if (isLeftOutType(attribute.value()))
                        node.leftOut = true;
                    else if (isTitlePageType(attribute.value()))
                        node.titlePage = true;
                } else if (attribute.namespaceUri().isEmpty()) {
                    node.attributes.emplace_back(attribute.name().toUtf8(), attribute.value().toUtf8());
                }
            }
            if (!html || node.leftOut) {
                ++skipDepth;
                open.push_back(-1);
                break;
            }
            const int index = int(tree.nodes.size());
            tree.nodes[size_t(open.back())].children.push_back(index);
            tree.nodes.push_back(std::move(node));
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skipDepth > 0) {
                --skipDepth;
            } else if (XmlTree::XmlNode &closed = tree.nodes[size_t(open.back())]; closed.titlePage) {
                closed.leftOut = wordsUnder(tree, open.back()).subtract(titleWords).isEmpty();
            }
            open.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            if (skipDepth > 0)
                break;
            XmlTree::XmlNode &parent = tree.nodes[size_t(open.back())];
            // Adjacent runs (text, an entity, CDATA) are one text node.
            if (!parent.children.empty() && tree.nodes[size_t(parent.children.back())].isText) {
                tree.nodes[size_t(parent.children.back())].text += xml.text();
            } else {
                XmlTree::XmlNode text;
                text.isText = true;
                text.text = xml.text().toString();
                const int index = int(tree.nodes.size());
                parent.children.push_back(index);
                tree.nodes.push_back(std::move(text));
            }
            break;
        }
        case QXmlStreamReader::EntityReference:
            // An entity neither declared nor known: left to the HTML parser,
            // which knows them all.
            return std::nullopt;
        default:
            break;
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return tree;
}

EpubDocumentText fromBlocks(htmlblocks::Blocks blocks)
{
    EpubDocumentText out;
    out.paragraphs = std::move(blocks.styled);
    out.anchors = std::move(blocks.anchors);
    out.boilerplate = std::move(blocks.boilerplate);
    out.documentTitle = std::move(blocks.documentTitle);
    return out;
}

} // namespace

QSet<QString> wordsOf(const QString &text)
{
    QSet<QString> words;
    QString word;
    for (const QChar c : text + u' ') {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

EpubDocumentText readEpubDocument(const QByteArray &bytes, const QSet<QString> &titleWords)
{
    if (std::optional<XmlTree> tree = readXmlTree(bytes, titleWords)) {
        htmlblocks::Blocks blocks;
        htmlblocks::readBlocks(*tree, 0, blocks);
        return fromBlocks(std::move(blocks));
    }
    // Not XML: read as the HTML page it most likely is, within the same
    // limits as any page.
    const QByteArray utf8 = decodeBookBytes(bytes, true).text.toUtf8();
    if (const std::optional<QString> problem = htmlShapeProblem(utf8))
        throw BookRefused(*problem);
    const HtmlPage page(utf8);
    EpubDocumentText out;
    out.paragraphs = page.styledBlocks();
    out.anchors = page.anchors();
    out.boilerplate = page.boilerplateBlocks();
    out.documentTitle = page.documentTitle();
    out.readAsXml = false;
    return out;
}
