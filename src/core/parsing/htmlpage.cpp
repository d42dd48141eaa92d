#include "htmlpage.h"

#include <gumbo.h>

#include "textclasses.h"

#include <optional>

#include <cstring>
#include <vector>

namespace {

// The elements taken out of the page with everything inside them before any
// text is read: "script, style, nav, header".
bool isRemovedTag(GumboTag tag)
{
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NAV ||
           tag == GUMBO_TAG_HEADER;
}

bool isText(const GumboNode *node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

GumboVector &childrenOf(GumboNode *node)
{
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// meta[name="author"]: attribute names come lower-cased from the tokenizer;
// the value is compared exactly, as CSS does for the name attribute.
bool isAuthorMeta(const GumboNode *element)
{
    if (element->v.element.tag != GUMBO_TAG_META)
        return false;
    const GumboAttribute *name = gumbo_get_attribute(&element->v.element.attributes, "name");
    return name && std::strcmp(name->value, "author") == 0;
}

QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text, qsizetype(std::strlen(text)));
}

// gumbo frees its tree by recursion, one C stack frame per level, which
// overflows the stack on a deeply nested page (20,000 unclosed div elements
// already need about half a megabyte). Hanging every node directly under
// the document first keeps that recursion two levels deep. The new child
// array comes from the same allocator gumbo frees it with; should that fail,
// the tree is freed as it stands.
void destroyFlattened(const GumboOptions &options, GumboOutput *output)
{
    GumboVector &top = output->document->v.document.children;
    std::vector<GumboNode *> nodes;
    for (unsigned int i = 0; i < top.length; ++i)
        nodes.push_back(static_cast<GumboNode *>(top.data[i]));
    // `nodes` grows while it is walked: every element's children are
    // appended after it.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const GumboNode *node = nodes[i];
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboVector &children = node->v.element.children;
            for (unsigned int c = 0; c < children.length; ++c)
                nodes.push_back(static_cast<GumboNode *>(children.data[c]));
        }
    }
    void *array =
        nodes.empty() ? nullptr : options.allocator(options.userdata, nodes.size() * sizeof(void *));
    if (array) {
        for (GumboNode *node : nodes) {
            if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
                node->v.element.children.length = 0;
        }
        std::memcpy(array, nodes.data(), nodes.size() * sizeof(void *));
        options.deallocator(options.userdata, top.data);
        top.data = static_cast<void **>(array);
        top.length = top.capacity = static_cast<unsigned int>(nodes.size());
    }
    gumbo_destroy_output(&options, output);
}

bool isBlockTag(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
        return true;
    default:
        return false;
    }
}

bool hasClass(const GumboNode *element, const char *name)
{
    const GumboAttribute *cls = gumbo_get_attribute(&element->v.element.attributes, "class");
    if (!cls)
        return false;
    const QStringList classes = fromUtf8(cls->value).split(u' ', Qt::SkipEmptyParts);
    return classes.contains(QString::fromLatin1(name));
}

bool isBoilerplate(const GumboNode *element)
{
    const GumboAttribute *id = gumbo_get_attribute(&element->v.element.attributes, "id");
    if (id && (std::strcmp(id->value, "pg-header") == 0 || std::strcmp(id->value, "pg-footer") == 0))
        return true;
    return hasClass(element, "pg-boilerplate");
}

// HTML's own whitespace, which a browser collapses outside pre.
bool isHtmlSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// How the blocks being flushed are set: inside which heading, quotation or
// pre element.
struct BlockContext
{
    int headingLevel = 0;
    bool quote = false;
    bool pre = false;
};

// Gathers inline text into blocks the way a browser breaks it into lines,
// with the styles of the inline elements around it.
class BlockBuilder
{
public:
    void text(QStringView data, bool pre)
    {
        for (const QChar c : data) {
            if (pre) {
                m_buffer += c;
                m_pendingSpace = false;
            } else if (isHtmlSpace(c.unicode())) {
                m_pendingSpace = true;
            } else {
                if (m_pendingSpace && !m_buffer.isEmpty() && !m_buffer.endsWith(u'\n'))
                    m_buffer += u' ';
                m_pendingSpace = false;
                m_buffer += c;
            }
        }
    }
    void lineBreak()
    {
        m_buffer += u'\n';
        m_pendingSpace = false;
    }
    // Inline styles open and close in the order the tree nests them.
    void openStyle(StyleKind style) { m_open.push_back({style, m_buffer.size()}); }
    void closeStyle()
    {
        if (m_open.empty())
            return;
        const OpenStyle open = m_open.back();
        m_open.pop_back();
        if (m_buffer.size() > open.start)
            m_ranges.append({open.style, open.start, m_buffer.size(), 0});
    }
    void flush(QStringList &into, QList<StyledParagraph> *styled, const BlockContext &context)
    {
        // A style open across the block's end goes on in the next block.
        for (OpenStyle &open : m_open) {
            if (m_buffer.size() > open.start)
                m_ranges.append({open.style, open.start, m_buffer.size(), 0});
            open.start = 0;
        }
        // Lines trimmed, blank lines at either end dropped; `moved` maps
        // each position of the buffer to the block's text.
        std::vector<qsizetype> moved(size_t(m_buffer.size()) + 1, 0);
        QString out;
        QList<std::pair<qsizetype, qsizetype>> lines;
        qsizetype lineBegin = 0;
        while (lineBegin <= m_buffer.size()) {
            qsizetype lineEnd = m_buffer.indexOf(u'\n', lineBegin);
            if (lineEnd < 0)
                lineEnd = m_buffer.size();
            lines.append({lineBegin, lineEnd});
            lineBegin = lineEnd + 1;
        }
        auto trimmedOf = [this](std::pair<qsizetype, qsizetype> line) {
            while (line.first < line.second && textclasses::isTrimSpace(m_buffer[line.first].unicode()))
                ++line.first;
            while (line.second > line.first && textclasses::isTrimSpace(m_buffer[line.second - 1].unicode()))
                --line.second;
            return line;
        };
        qsizetype first = 0;
        qsizetype last = lines.size();
        while (first < last && trimmedOf(lines[first]).first == trimmedOf(lines[first]).second)
            ++first;
        while (last > first && trimmedOf(lines[last - 1]).first == trimmedOf(lines[last - 1]).second)
            --last;
        for (qsizetype l = 0; l < lines.size(); ++l) {
            const auto [begin, end] = lines[l];
            const auto [textBegin, textEnd] = trimmedOf(lines[l]);
            if (l > first && l < last)
                out += u'\n';
            for (qsizetype i = begin; i < end; ++i) {
                moved[size_t(i)] = out.size();
                if (l >= first && l < last && i >= textBegin && i < textEnd)
                    out += m_buffer[i];
            }
            if (end < m_buffer.size())
                moved[size_t(end)] = out.size();
        }
        moved[size_t(m_buffer.size())] = out.size();
        if (!out.isEmpty()) {
            into.append(out);
            if (styled) {
                StyledParagraph paragraph{out};
                for (StyleRange range : std::as_const(m_ranges)) {
                    range.start = moved[size_t(range.start)];
                    range.end = moved[size_t(range.end)];
                    // Spaces at a range's ends are not styled text.
                    while (range.start < range.end && out[range.start].isSpace())
                        ++range.start;
                    while (range.end > range.start && out[range.end - 1].isSpace())
                        --range.end;
                    if (range.end > range.start)
                        paragraph.styles.append(range);
                }
                if (context.headingLevel > 0)
                    paragraph.styleWhole(StyleKind::heading, context.headingLevel);
                if (context.quote)
                    paragraph.styleWhole(StyleKind::blockQuote);
                // Lines broken on purpose (pre, or line-break elements in a
                // poem) are set as they are.
                if (context.pre || out.contains(u'\n'))
                    paragraph.styleWhole(StyleKind::verse);
                sortStyleRanges(paragraph.styles);
                styled->append(std::move(paragraph));
            }
        }
        m_buffer.clear();
        m_ranges.clear();
        m_pendingSpace = false;
    }

private:
    struct OpenStyle
    {
        StyleKind style;
        qsizetype start;
    };

    QString m_buffer;
    QList<StyleRange> m_ranges;
    std::vector<OpenStyle> m_open;
    bool m_pendingSpace = false;
};

int headingLevelOf(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_H1:
        return 1;
    case GUMBO_TAG_H2:
        return 2;
    case GUMBO_TAG_H3:
        return 3;
    case GUMBO_TAG_H4:
        return 4;
    case GUMBO_TAG_H5:
        return 5;
    case GUMBO_TAG_H6:
        return 6;
    default:
        return 0;
    }
}

// The style an inline element gives its text: italics from i, em and cite,
// bold from b and strong, small capitals from the classes transcribers use
// for them or the CSS property.
std::optional<StyleKind> inlineStyleOf(const GumboNode *element)
{
    switch (element->v.element.tag) {
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_CITE:
        return StyleKind::italic;
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
        return StyleKind::bold;
    default:
        break;
    }
    if (hasClass(element, "smcap") || hasClass(element, "smcaps") || hasClass(element, "smallcaps") ||
        hasClass(element, "small-caps") || hasClass(element, "sc"))
        return StyleKind::smallCaps;
    if (const GumboAttribute *style = gumbo_get_attribute(&element->v.element.attributes, "style")) {
        if (QByteArray(style->value).toLower().replace(' ', "").contains("font-variant:small-caps"))
            return StyleKind::smallCaps;
    }
    return std::nullopt;
}

// The text of a node's descendants, for the title element.
QString plainTextOf(const GumboNode *node)
{
    QString out;
    std::vector<const GumboNode *> stack{node};
    while (!stack.empty()) {
        const GumboNode *n = stack.back();
        stack.pop_back();
        if (isText(n)) {
            out += fromUtf8(n->v.text.text);
        } else if (n->type == GUMBO_NODE_ELEMENT) {
            const GumboVector &children = n->v.element.children;
            for (unsigned int i = children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
        }
    }
    return out.simplified();
}

} // namespace

void HtmlPage::readBlocks(GumboNode *root)
{
    struct Frame
    {
        GumboNode *node;
        unsigned int next;
        bool block;
        bool boilerplate;
        BlockContext context;
        bool styled = false;
    };
    BlockBuilder builder;
    std::vector<Frame> stack;
    stack.push_back({root, 0, true, false, {}});
    auto flush = [&](const Frame &f) {
        if (f.boilerplate)
            builder.flush(m_boilerplate, nullptr, f.context);
        else
            builder.flush(m_blocks, &m_styledBlocks, f.context);
    };
    while (!stack.empty()) {
        Frame &frame = stack.back();
        GumboVector &children = childrenOf(frame.node);
        if (frame.next == children.length) {
            if (frame.styled)
                builder.closeStyle();
            if (frame.block)
                flush(frame);
            stack.pop_back();
            continue;
        }
        GumboNode *child = static_cast<GumboNode *>(children.data[frame.next++]);
        if (isText(child)) {
            builder.text(fromUtf8(child->v.text.text), frame.context.pre);
            continue;
        }
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboTag tag = child->v.element.tag;
        if (tag == GUMBO_TAG_TITLE && m_documentTitle.isEmpty()) {
            m_documentTitle = plainTextOf(child);
            continue;
        }
        if (tag == GUMBO_TAG_META) {
            const GumboAttribute *name = gumbo_get_attribute(&child->v.element.attributes, "name");
            const GumboAttribute *content = gumbo_get_attribute(&child->v.element.attributes, "content");
            if (name && content && !m_creatorMetaContent && QByteArray(name->value).toLower() == "dc.creator")
                m_creatorMetaContent = fromUtf8(content->value);
            continue;
        }
        // Page numbers of the printed edition are not part of the text.
        if (isRemovedTag(tag) || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_NOSCRIPT ||
            (tag == GUMBO_TAG_SPAN && hasClass(child, "pagenum"))) {
            if (tag == GUMBO_TAG_HEAD)
                stack.push_back({child, 0, false, true, {}});
            continue;
        }
        if (tag == GUMBO_TAG_BR) {
            builder.lineBreak();
            continue;
        }
        const bool block = isBlockTag(tag);
        const bool boilerplate = frame.boilerplate || isBoilerplate(child);
        const bool separate = block || boilerplate != frame.boilerplate;
        if (separate)
            flush(frame);
        BlockContext context = frame.context;
        if (const int level = headingLevelOf(tag))
            context.headingLevel = level;
        context.quote = context.quote || tag == GUMBO_TAG_BLOCKQUOTE;
        context.pre = context.pre || tag == GUMBO_TAG_PRE;
        const std::optional<StyleKind> style = inlineStyleOf(child);
        if (style)
            builder.openStyle(*style);
        stack.push_back({child, 0, separate, boilerplate, context, style.has_value()});
    }
}

HtmlPage::HtmlPage(QStringView html)
{
    read(html.toUtf8());
}

HtmlPage::HtmlPage(const QByteArray &utf8)
{
    read(utf8);
}

void HtmlPage::read(const QByteArray &utf8)
{
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are not used; recording them costs memory on broken pages.
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));

    // One walk in document order with an explicit stack, so depth costs heap,
    // not C stack. An element's span opens when it is entered and closes when
    // its last child is done.
    enum class Kind { other, paragraph, division, body };
    struct Frame
    {
        GumboNode *node;
        unsigned int next;
        Kind kind;
        qsizetype slot;
        bool removed;
    };
    std::vector<Frame> stack;
    stack.push_back({output->document, 0, Kind::other, -1, false});
    int removedDepth = 0;
    bool authorFound = false;

    while (!stack.empty()) {
        Frame &frame = stack.back();
        GumboVector &children = childrenOf(frame.node);
        if (frame.next == children.length) {
            if (frame.removed)
                --removedDepth;
            else if (frame.kind == Kind::paragraph)
                m_paragraphs[frame.slot].end = m_text.size();
            else if (frame.kind == Kind::division)
                m_divisions[frame.slot].end = m_text.size();
            else if (frame.kind == Kind::body)
                m_body->end = m_text.size();
            stack.pop_back();
            continue;
        }
        const bool parentIsRoot = frame.node == output->root;
        GumboNode *child = static_cast<GumboNode *>(children.data[frame.next++]);

        if (isText(child)) {
            if (removedDepth == 0)
                m_text += fromUtf8(child->v.text.text);
            continue;
        }
        // Comments hold no text; template contents are not part of the tree
        // that selectors and text content see.
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;

        const GumboTag tag = child->v.element.tag;
        if (!authorFound && isAuthorMeta(child)) {
            authorFound = true;
            if (const GumboAttribute *content = gumbo_get_attribute(&child->v.element.attributes, "content"))
                m_authorMetaContent = fromUtf8(content->value);
        }
        Frame next{child, 0, Kind::other, -1, false};
        if (removedDepth > 0 || isRemovedTag(tag)) {
            // A removed subtree is still walked, only to find the author meta
            // element, which is looked up in the page as parsed.
            next.removed = true;
            ++removedDepth;
        } else if (tag == GUMBO_TAG_P) {
            next.kind = Kind::paragraph;
            next.slot = m_paragraphs.size();
            m_paragraphs.append({m_text.size(), m_text.size()});
        } else if (tag == GUMBO_TAG_DIV) {
            next.kind = Kind::division;
            next.slot = m_divisions.size();
            m_divisions.append({m_text.size(), m_text.size()});
        } else if (tag == GUMBO_TAG_BODY && parentIsRoot && !m_body) {
            next.kind = Kind::body;
            m_body = Span{m_text.size(), m_text.size()};
        }
        stack.push_back(next);
    }

    readBlocks(output->document);
    destroyFlattened(options, output);
}
