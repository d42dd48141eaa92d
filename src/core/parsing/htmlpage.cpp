#include "htmlpage.h"

#include <gumbo.h>

#include "htmlblocks.h"

#include <optional>

#include <cstring>
#include <vector>

namespace {

using htmlblocks::isRemovedTag;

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

// gumbo's tree as the block walk reads it.
struct GumboTree
{
    using Node = GumboNode *;

    int childCount(Node node) const { return int(childrenOf(node).length); }
    Node child(Node node, int i) const { return static_cast<GumboNode *>(childrenOf(node).data[i]); }
    bool isText(Node node) const { return ::isText(node); }
    QString text(Node node) const { return fromUtf8(node->v.text.text); }
    bool isElement(Node node) const { return node->type == GUMBO_NODE_ELEMENT; }
    GumboTag tag(Node node) const { return node->v.element.tag; }
    const char *attribute(Node node, const char *name) const
    {
        const GumboAttribute *attribute = gumbo_get_attribute(&node->v.element.attributes, name);
        return attribute ? attribute->value : nullptr;
    }
    bool isLeftOut(Node) const { return false; }
};

} // namespace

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

    htmlblocks::Blocks blocks;
    htmlblocks::readBlocks(GumboTree{}, output->document, blocks);
    m_blocks = std::move(blocks.blocks);
    m_styledBlocks = std::move(blocks.styled);
    m_anchors = std::move(blocks.anchors);
    m_boilerplate = std::move(blocks.boilerplate);
    m_documentTitle = std::move(blocks.documentTitle);
    m_creatorMetaContent = std::move(blocks.creatorMetaContent);
    destroyFlattened(options, output);
}
