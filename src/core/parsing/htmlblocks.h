#pragma once

#include "styledparagraph.h"
#include "textclasses.h"

#include <gumbo.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// The page's text as a browser lays it out, read from a parsed tree: the
// same rules for an HTML page (gumbo's tree) and for an XHTML document read
// as XML (epubcontent.h), so that a book reads the same whichever way it
// came.
//
// A Tree tells the walk what it needs of a node:
//   using Node = ...;
//   int childCount(Node) const;  Node child(Node, int) const;
//   bool isText(Node) const;     QString text(Node) const;
//   bool isElement(Node) const;  GumboTag tag(Node) const;
//   const char *attribute(Node, const char *name) const;  // null when absent
//   bool isLeftOut(Node) const;  // elements the tree's own reader drops
namespace htmlblocks {

// What the walk gives.
struct Blocks
{
    QStringList blocks;
    QList<StyledParagraph> styled;
    QStringList boilerplate;
    QString documentTitle;
    std::optional<QString> creatorMetaContent;
    // The id of every element met, with the index in `styled` of the block
    // its text begins (or, for an element without text, the next block).
    QList<std::pair<QString, qsizetype>> anchors;
};

inline bool isBlockTag(GumboTag tag)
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

// The elements taken out of the page with everything inside them before any
// text is read: "script, style, nav, header".
inline bool isRemovedTag(GumboTag tag)
{
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NAV ||
           tag == GUMBO_TAG_HEADER;
}

inline bool hasClass(const char *classAttribute, const char *name)
{
    if (!classAttribute)
        return false;
    const QStringList classes = QString::fromUtf8(classAttribute).split(u' ', Qt::SkipEmptyParts);
    return classes.contains(QString::fromLatin1(name));
}

// HTML's own whitespace, which a browser collapses outside pre.
inline bool isHtmlSpace(char16_t c)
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
    void text(QStringView data, bool pre);
    void lineBreak()
    {
        m_buffer += u'\n';
        m_pendingSpace = false;
    }
    // Inline styles open and close in the order the tree nests them.
    void openStyle(StyleKind style) { m_open.push_back({style, m_buffer.size()}); }
    void closeStyle();
    void flush(QStringList &into, QList<StyledParagraph> *styled, const BlockContext &context);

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

inline int headingLevelOf(GumboTag tag)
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
inline std::optional<StyleKind> inlineStyleOf(GumboTag tag, const char *classAttribute, const char *style)
{
    switch (tag) {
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
    if (hasClass(classAttribute, "smcap") || hasClass(classAttribute, "smcaps") ||
        hasClass(classAttribute, "smallcaps") || hasClass(classAttribute, "small-caps") ||
        hasClass(classAttribute, "sc"))
        return StyleKind::smallCaps;
    if (style && QByteArray(style).toLower().replace(' ', "").contains("font-variant:small-caps"))
        return StyleKind::smallCaps;
    return std::nullopt;
}

// The text of a node's descendants, for the title element.
template <class Tree> QString plainTextOf(const Tree &tree, typename Tree::Node node)
{
    QString out;
    std::vector<typename Tree::Node> stack{node};
    while (!stack.empty()) {
        const typename Tree::Node n = stack.back();
        stack.pop_back();
        if (tree.isText(n)) {
            out += tree.text(n);
        } else if (tree.isElement(n)) {
            for (int i = tree.childCount(n); i > 0; --i)
                stack.push_back(tree.child(n, i - 1));
        }
    }
    return out.simplified();
}

template <class Tree> bool isBoilerplate(const Tree &tree, typename Tree::Node element)
{
    const char *id = tree.attribute(element, "id");
    if (id && (std::strcmp(id, "pg-header") == 0 || std::strcmp(id, "pg-footer") == 0))
        return true;
    // Gutenberg's older converter marks its header and licence "pgheader".
    const char *classes = tree.attribute(element, "class");
    return hasClass(classes, "pg-boilerplate") || hasClass(classes, "pgheader") ||
           hasClass(classes, "pgfooter");
}

// One walk in document order with an explicit stack, so depth costs heap,
// not C stack.
template <class Tree> void readBlocks(const Tree &tree, typename Tree::Node root, Blocks &out)
{
    using Node = typename Tree::Node;
    struct Frame
    {
        Node node;
        int next;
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
            builder.flush(out.boilerplate, nullptr, f.context);
        else
            builder.flush(out.blocks, &out.styled, f.context);
    };
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == tree.childCount(frame.node)) {
            if (frame.styled)
                builder.closeStyle();
            if (frame.block)
                flush(frame);
            stack.pop_back();
            continue;
        }
        const Node child = tree.child(frame.node, frame.next++);
        if (tree.isText(child)) {
            builder.text(tree.text(child), frame.context.pre);
            continue;
        }
        if (!tree.isElement(child) || tree.isLeftOut(child))
            continue;
        const GumboTag tag = tree.tag(child);
        if (tag == GUMBO_TAG_TITLE && out.documentTitle.isEmpty()) {
            out.documentTitle = plainTextOf(tree, child);
            continue;
        }
        if (tag == GUMBO_TAG_META) {
            const char *name = tree.attribute(child, "name");
            const char *content = tree.attribute(child, "content");
            if (name && content && !out.creatorMetaContent && QByteArray(name).toLower() == "dc.creator")
                out.creatorMetaContent = QString::fromUtf8(content);
            continue;
        }
        // Page numbers of the printed edition are not part of the text.
        if (isRemovedTag(tag) || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_NOSCRIPT ||
            (tag == GUMBO_TAG_SPAN && hasClass(tree.attribute(child, "class"), "pagenum"))) {
            if (tag == GUMBO_TAG_HEAD)
                stack.push_back({child, 0, false, true, {}});
            continue;
        }
        if (tag == GUMBO_TAG_BR) {
            builder.lineBreak();
            continue;
        }
        const bool block = isBlockTag(tag);
        const bool boilerplate = frame.boilerplate || isBoilerplate(tree, child);
        const bool separate = block || boilerplate != frame.boilerplate;
        if (separate)
            flush(frame);
        if (const char *id = tree.attribute(child, "id"); id && !boilerplate)
            out.anchors.append({QString::fromUtf8(id), out.styled.size()});
        BlockContext context = frame.context;
        if (const int level = headingLevelOf(tag))
            context.headingLevel = level;
        context.quote = context.quote || tag == GUMBO_TAG_BLOCKQUOTE;
        context.pre = context.pre || tag == GUMBO_TAG_PRE;
        const std::optional<StyleKind> style =
            inlineStyleOf(tag, tree.attribute(child, "class"), tree.attribute(child, "style"));
        if (style)
            builder.openStyle(*style);
        stack.push_back({child, 0, separate, boilerplate, context, style.has_value()});
    }
}

} // namespace htmlblocks
