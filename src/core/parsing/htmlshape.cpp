#include "htmlshape.h"

#include "booklimits.h"

#include <QLocale>

#include <cstdint>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The elements whose treatment by the tree builder changes the depth; any
// other name is Other.
enum class Tag : std::uint8_t {
    Other,
    // never open
    Void,
    Root,
    // raw text until their own end tag
    RawText,
    Plaintext,
    // formatting: kept active after being closed by something else
    Formatting,
    A,
    Nobr,
    // closing an open p
    ClosesP,
    P,
    Heading,
    Li,
    DdDt,
    Pre,
    // tables
    Table,
    Caption,
    Cell,
    Row,
    Section,
    Option,
    Optgroup,
    Button,
    Select,
    Template,
    AppletLike,
    // other special elements
    Special,
    // foreign content
    Svg,
    Math,
};

struct Name
{
    std::string_view text;
    Tag tag;
};

constexpr Name kNames[] = {
    {"area", Tag::Void},
    {"base", Tag::Void},
    {"basefont", Tag::Void},
    {"bgsound", Tag::Void},
    {"br", Tag::Void},
    {"col", Tag::Void},
    {"embed", Tag::Void},
    {"frame", Tag::Void},
    {"hr", Tag::Void},
    {"image", Tag::Void},
    {"img", Tag::Void},
    {"input", Tag::Void},
    {"keygen", Tag::Void},
    {"link", Tag::Void},
    {"meta", Tag::Void},
    {"param", Tag::Void},
    {"source", Tag::Void},
    {"track", Tag::Void},
    {"wbr", Tag::Void},
    {"html", Tag::Root},
    {"head", Tag::Root},
    {"body", Tag::Root},
    {"frameset", Tag::Root},
    {"script", Tag::RawText},
    {"style", Tag::RawText},
    {"xmp", Tag::RawText},
    {"iframe", Tag::RawText},
    {"noembed", Tag::RawText},
    {"noframes", Tag::RawText},
    {"textarea", Tag::RawText},
    {"title", Tag::RawText},
    {"plaintext", Tag::Plaintext},
    {"b", Tag::Formatting},
    {"big", Tag::Formatting},
    {"code", Tag::Formatting},
    {"em", Tag::Formatting},
    {"font", Tag::Formatting},
    {"i", Tag::Formatting},
    {"s", Tag::Formatting},
    {"small", Tag::Formatting},
    {"strike", Tag::Formatting},
    {"strong", Tag::Formatting},
    {"tt", Tag::Formatting},
    {"u", Tag::Formatting},
    {"a", Tag::A},
    {"nobr", Tag::Nobr},
    {"address", Tag::ClosesP},
    {"article", Tag::ClosesP},
    {"aside", Tag::ClosesP},
    {"blockquote", Tag::ClosesP},
    {"center", Tag::ClosesP},
    {"details", Tag::ClosesP},
    {"dialog", Tag::ClosesP},
    {"dir", Tag::ClosesP},
    {"div", Tag::ClosesP},
    {"dl", Tag::ClosesP},
    {"fieldset", Tag::ClosesP},
    {"figcaption", Tag::ClosesP},
    {"figure", Tag::ClosesP},
    {"footer", Tag::ClosesP},
    {"header", Tag::ClosesP},
    {"hgroup", Tag::ClosesP},
    {"main", Tag::ClosesP},
    {"menu", Tag::ClosesP},
    {"nav", Tag::ClosesP},
    {"ol", Tag::ClosesP},
    {"section", Tag::ClosesP},
    {"summary", Tag::ClosesP},
    {"ul", Tag::ClosesP},
    {"form", Tag::ClosesP},
    {"search", Tag::ClosesP},
    {"p", Tag::P},
    {"h1", Tag::Heading},
    {"h2", Tag::Heading},
    {"h3", Tag::Heading},
    {"h4", Tag::Heading},
    {"h5", Tag::Heading},
    {"h6", Tag::Heading},
    {"li", Tag::Li},
    {"dd", Tag::DdDt},
    {"dt", Tag::DdDt},
    {"pre", Tag::Pre},
    {"listing", Tag::Pre},
    {"table", Tag::Table},
    {"caption", Tag::Caption},
    {"td", Tag::Cell},
    {"th", Tag::Cell},
    {"tr", Tag::Row},
    {"tbody", Tag::Section},
    {"thead", Tag::Section},
    {"tfoot", Tag::Section},
    {"option", Tag::Option},
    {"optgroup", Tag::Optgroup},
    {"button", Tag::Button},
    {"select", Tag::Select},
    {"template", Tag::Template},
    {"applet", Tag::AppletLike},
    {"marquee", Tag::AppletLike},
    {"object", Tag::AppletLike},
    {"colgroup", Tag::Special},
    {"noscript", Tag::Special},
    {"svg", Tag::Svg},
    {"math", Tag::Math},
};

// Start tags that end foreign content (svg, math) and go back to HTML.
constexpr std::string_view kBreakouts[] = {
    "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
    "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
    "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
    "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
    "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font",
};

Tag tagOf(std::string_view name)
{
    for (const Name &n : kNames) {
        if (n.text == name)
            return n.tag;
    }
    return Tag::Other;
}

bool isBreakout(std::string_view name)
{
    for (const std::string_view b : kBreakouts) {
        if (b == name)
            return true;
    }
    return false;
}

// Elements an end tag of another name never closes across.
bool isSpecial(Tag tag)
{
    switch (tag) {
    case Tag::Other:
    case Tag::Formatting:
    case Tag::A:
    case Tag::Nobr:
    case Tag::Svg:
    case Tag::Math:
        return false;
    default:
        return true;
    }
}

// Elements that bound a scope: a p, an li or a cell outside them is not
// found from inside. Foreign elements are taken as bounds too, which can
// only keep more elements open.
bool isScopeBound(Tag tag, bool foreign)
{
    return foreign || tag == Tag::Table || tag == Tag::Caption || tag == Tag::Cell || tag == Tag::Template ||
           tag == Tag::AppletLike || tag == Tag::Root || tag == Tag::Button || tag == Tag::Select;
}

// Elements whose opening puts a marker in the list of active formatting
// elements, and whose closing clears the list back to it.
bool setsMarker(Tag tag)
{
    return tag == Tag::Cell || tag == Tag::Caption || tag == Tag::AppletLike || tag == Tag::Template;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr std::uint64_t hashOf(std::string_view text, std::uint64_t seed = 14695981039346656037ull)
{
    std::uint64_t h = seed;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

constexpr std::uint64_t kP = hashOf("p");
constexpr std::uint64_t kOl = hashOf("ol");
constexpr std::uint64_t kUl = hashOf("ul");
constexpr std::uint64_t kDiv = hashOf("div");
constexpr std::uint64_t kAddress = hashOf("address");

struct Open
{
    std::uint64_t name;
    Tag tag;
    bool foreign;
};

struct Active
{
    std::uint64_t name; // 0 for a marker
    std::uint64_t key;  // name and attributes, for the rule of three
};

struct TagEnd;

class Shape
{
public:
    explicit Shape(std::string_view html) : m_html(html) {}

    std::optional<QString> run();

private:
    // Returns false at the end of the input.
    bool startTag(size_t &pos);
    bool endTag(size_t &pos);
    // Reads a tag name from `from` into m_lower, lower-cased; returns where it ends.
    size_t readTagName(size_t from);
    bool tooManyAttributes(const TagEnd &tagEnd);
    void open(std::string_view name, Tag tag, bool selfClosing, std::uint64_t key);
    void close(std::string_view name, Tag tag);
    void closeFormatting(std::uint64_t name);
    void popTo(size_t index);
    [[nodiscard]] std::optional<size_t> inScope(Tag tag, std::uint64_t name, bool listItem = false) const;
    [[nodiscard]] bool skipRawText(size_t &pos, std::string_view name);
    void checkNodes()
    {
        if (!m_problem && m_nodes > booklimits::maxHtmlNodes)
            m_problem = u"holds more than %1 elements"_s.arg(
                QLocale(QLocale::English, QLocale::UnitedStates).toString(booklimits::maxHtmlNodes));
    }
    [[nodiscard]] bool inForeign() const { return !m_stack.empty() && m_stack.back().foreign; }

    std::string_view m_html;
    std::vector<Open> m_stack;
    std::vector<Active> m_active;
    qsizetype m_nodes = 0;
    qsizetype m_attributes = 0;
    std::optional<QString> m_problem;
    std::string m_lower; // the tag name being read, lower-cased
};

std::optional<QString> Shape::run()
{
    size_t pos = 0;
    while (!m_problem) {
        const size_t textBegin = pos;
        pos = m_html.find('<', pos);
        // Text re-opens every active formatting element the tree builder
        // has had to close, as a copy: a few unclosed b elements with
        // different attributes cost that many elements for every paragraph
        // after them. Counted as if none were still open.
        if (pos != textBegin)
            m_nodes += 1 + qsizetype(m_active.size());
        if (pos == std::string_view::npos || pos + 1 >= m_html.size())
            break;
        const char next = m_html[pos + 1];
        if (next == '!') {
            ++m_nodes;
            if (m_html.substr(pos, 4) == "<!--") {
                // "<!-->" and "<!--->" are whole comments.
                size_t end = pos + 4;
                if (m_html.substr(end, 1) == ">")
                    pos = end + 1;
                else if (m_html.substr(end, 2) == "->")
                    pos = end + 2;
                else if ((end = m_html.find("-->", end)) == std::string_view::npos)
                    break;
                else
                    pos = end + 3;
            } else if (inForeign() && m_html.substr(pos, 9) == "<![CDATA[") {
                const size_t end = m_html.find("]]>", pos + 9);
                if (end == std::string_view::npos)
                    break;
                pos = end + 3;
            } else {
                const size_t end = m_html.find('>', pos + 2);
                if (end == std::string_view::npos)
                    break;
                pos = end + 1;
            }
        } else if (next == '?') {
            ++m_nodes;
            const size_t end = m_html.find('>', pos + 2);
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
        } else if (next == '/') {
            if (!endTag(pos))
                break;
        } else if (isAsciiLetter(next)) {
            if (!startTag(pos))
                break;
        } else {
            ++pos;
        }
        checkNodes();
    }
    checkNodes();
    return m_problem;
}

// The rest of a tag after its name.
struct TagEnd
{
    // Just after the ">" that ends the tag; npos when the input ends first
    // (the tag is then dropped, as the parser does).
    size_t end = std::string_view::npos;
    int attributes = 0;
    // Written "<name ... />".
    bool selfClosing = false;
};

// Reads the attributes of a tag from `pos`, as the tokenizer splits them:
// names, optional values quoted or not.
TagEnd readAttributes(std::string_view html, size_t pos)
{
    TagEnd result;
    const size_t size = html.size();
    while (pos < size) {
        bool slash = false;
        while (pos < size && (isSpace(html[pos]) || html[pos] == '/')) {
            slash = html[pos] == '/';
            ++pos;
        }
        if (pos >= size)
            return result;
        if (html[pos] == '>') {
            result.end = pos + 1;
            result.selfClosing = slash;
            return result;
        }
        // A name runs to a space, "/", ">" or "=" (an "=" may begin it).
        ++result.attributes;
        ++pos;
        while (pos < size && !isSpace(html[pos]) && html[pos] != '/' && html[pos] != '>' && html[pos] != '=')
            ++pos;
        size_t after = pos;
        while (after < size && isSpace(html[after]))
            ++after;
        if (after >= size || html[after] != '=')
            continue;
        pos = after + 1;
        while (pos < size && isSpace(html[pos]))
            ++pos;
        if (pos >= size)
            return result;
        if (html[pos] == '"' || html[pos] == '\'') {
            const size_t close = html.find(html[pos], pos + 1);
            if (close == std::string_view::npos)
                return result;
            pos = close + 1;
        } else {
            while (pos < size && !isSpace(html[pos]) && html[pos] != '>')
                ++pos;
        }
    }
    return result;
}

// The parser reads every attribute of a tag against each one before it,
// even in an end tag or in a tag the end of the page cuts off (which it
// then drops), so the count is checked for every tag, ended or not.
bool Shape::tooManyAttributes(const TagEnd &tagEnd)
{
    if (tagEnd.attributes <= booklimits::maxAttributesPerElement)
        return false;
    m_problem = u"has an element with more than %1 attributes"_s.arg(booklimits::maxAttributesPerElement);
    return true;
}

size_t Shape::readTagName(size_t from)
{
    size_t end = from;
    m_lower.clear();
    while (end < m_html.size() && !isSpace(m_html[end]) && m_html[end] != '/' && m_html[end] != '>') {
        char c = m_html[end++];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        m_lower += c;
    }
    return end;
}

bool Shape::startTag(size_t &pos)
{
    const size_t end = readTagName(pos + 1);
    const TagEnd tagEnd = readAttributes(m_html, end);
    if (tooManyAttributes(tagEnd) || tagEnd.end == std::string_view::npos)
        return false;
    ++m_nodes;
    m_attributes += tagEnd.attributes;
    if (m_attributes > booklimits::maxHtmlAttributes) {
        m_problem = u"holds more than %1 attributes"_s.arg(
            QLocale(QLocale::English, QLocale::UnitedStates).toString(booklimits::maxHtmlAttributes));
        return false;
    }
    const std::string_view name = m_lower;
    const Tag tag = tagOf(name);
    const std::uint64_t key = hashOf(m_html.substr(end, tagEnd.end - end), hashOf(name));
    pos = tagEnd.end;
    open(name, tag, tagEnd.selfClosing, key);
    if (m_problem)
        return false;
    if (inForeign())
        return true;
    if (tag == Tag::Plaintext)
        return false; // the rest of the page is text
    if (tag == Tag::RawText)
        return skipRawText(pos, name);
    return true;
}

bool Shape::skipRawText(size_t &pos, std::string_view name)
{
    // Text up to the first "</name" followed by a space, "/" or ">".
    while (true) {
        const size_t close = m_html.find("</", pos);
        if (close == std::string_view::npos)
            return false;
        size_t i = close + 2;
        size_t n = 0;
        while (n < name.size() && i < m_html.size()) {
            char c = m_html[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != name[n])
                break;
            ++i;
            ++n;
        }
        if (n == name.size() && i < m_html.size() &&
            (isSpace(m_html[i]) || m_html[i] == '/' || m_html[i] == '>')) {
            pos = close;
            // The end tag itself closes the element.
            return endTag(pos);
        }
        pos = close + 2;
    }
}

bool Shape::endTag(size_t &pos)
{
    if (pos + 2 >= m_html.size())
        return false;
    if (!isAsciiLetter(m_html[pos + 2])) {
        // "</>" is dropped; anything else is a comment up to ">".
        const size_t end = m_html.find('>', pos + 2);
        if (end == std::string_view::npos)
            return false;
        ++m_nodes;
        pos = end + 1;
        return true;
    }
    const size_t end = readTagName(pos + 2);
    const TagEnd tagEnd = readAttributes(m_html, end);
    if (tooManyAttributes(tagEnd) || tagEnd.end == std::string_view::npos)
        return false;
    pos = tagEnd.end;
    close(m_lower, tagOf(m_lower));
    return true;
}

void Shape::popTo(size_t index)
{
    while (m_stack.size() > index) {
        const Open top = m_stack.back();
        m_stack.pop_back();
        if (!top.foreign && setsMarker(top.tag)) {
            while (!m_active.empty()) {
                const bool marker = m_active.back().name == 0;
                m_active.pop_back();
                if (marker)
                    break;
            }
        }
    }
}

// The index of the nearest open element `name` not hidden behind a scope
// bound; list items also stop at lists.
std::optional<size_t> Shape::inScope(Tag tag, std::uint64_t name, bool listItem) const
{
    for (size_t i = m_stack.size(); i > 0; --i) {
        const Open &open = m_stack[i - 1];
        if (!open.foreign && open.name == name && open.tag == tag)
            return i - 1;
        if (isScopeBound(open.tag, open.foreign))
            return std::nullopt;
        if (listItem && !open.foreign && open.tag == Tag::ClosesP && (open.name == kOl || open.name == kUl))
            return std::nullopt;
    }
    return std::nullopt;
}

void Shape::open(std::string_view name, Tag tag, bool selfClosing, std::uint64_t key)
{
    const std::uint64_t id = hashOf(name);
    if (inForeign()) {
        if (!isBreakout(name)) {
            if (!selfClosing)
                m_stack.push_back({id, tag, true});
            if (int(m_stack.size() + m_active.size()) > booklimits::maxHtmlDepth)
                m_problem = u"nests its elements more than %1 deep"_s.arg(booklimits::maxHtmlDepth);
            return;
        }
        while (inForeign())
            popTo(m_stack.size() - 1);
    }
    auto closeNearest = [&](auto matches, auto stops) {
        for (size_t i = m_stack.size(); i > 0; --i) {
            const Open &open = m_stack[i - 1];
            if (!open.foreign && matches(open)) {
                popTo(i - 1);
                return;
            }
            if (stops(open))
                return;
        }
    };
    switch (tag) {
    case Tag::Void:
    case Tag::Root:
        return;
    case Tag::Svg:
    case Tag::Math:
        if (!selfClosing)
            m_stack.push_back({id, tag, true});
        break;
    case Tag::ClosesP:
    case Tag::P:
    case Tag::Heading:
    case Tag::Li:
    case Tag::DdDt:
    case Tag::Pre:
    case Tag::Table:
    case Tag::Plaintext: {
        for (size_t i = m_stack.size(); i > 0; --i) {
            const Open &open = m_stack[i - 1];
            if (!open.foreign && open.tag == Tag::P && open.name == kP) {
                popTo(i - 1);
                break;
            }
            if (isScopeBound(open.tag, open.foreign))
                break;
        }
        if (tag == Tag::Heading && !m_stack.empty() && m_stack.back().tag == Tag::Heading)
            popTo(m_stack.size() - 1);
        // An li closes the open li, a dd or dt the open dd or dt, unless a
        // special element other than address, div and p lies between.
        if (tag == Tag::Li || tag == Tag::DdDt) {
            closeNearest([&](const Open &o) { return o.tag == tag; },
                         [&](const Open &o) {
                             return o.foreign ||
                                    (isSpecial(o.tag) && o.tag != Tag::P &&
                                     !(o.tag == Tag::ClosesP && (o.name == kDiv || o.name == kAddress)));
                         });
        }
        m_stack.push_back({id, tag, false});
        break;
    }
    case Tag::Cell:
    case Tag::Row:
    case Tag::Section: {
        // A cell closes the open cell, a row the open row with its cell, a
        // table section the open section with its row and cell, all within
        // their own table.
        auto closes = [tag](Tag open) {
            return open == tag || (tag != Tag::Cell && open == Tag::Cell) ||
                   (tag == Tag::Section && open == Tag::Row);
        };
        std::optional<size_t> deepest;
        for (size_t i = m_stack.size(); i > 0; --i) {
            const Open &o = m_stack[i - 1];
            if (o.foreign || o.tag == Tag::Table || o.tag == Tag::Template)
                break;
            if (closes(o.tag))
                deepest = i - 1;
        }
        if (deepest)
            popTo(*deepest);
        m_stack.push_back({id, tag, false});
        if (setsMarker(tag))
            m_active.push_back({0, 0});
        break;
    }
    case Tag::Option:
    case Tag::Optgroup:
        if (!m_stack.empty() && m_stack.back().tag == Tag::Option)
            popTo(m_stack.size() - 1);
        if (tag == Tag::Optgroup && !m_stack.empty() && m_stack.back().tag == Tag::Optgroup)
            popTo(m_stack.size() - 1);
        m_stack.push_back({id, tag, false});
        break;
    case Tag::Button:
        if (const auto open = inScope(tag, id))
            popTo(*open);
        m_stack.push_back({id, tag, false});
        break;
    case Tag::A:
    case Tag::Nobr:
        // An open a (or nobr) is closed by the next one.
        for (size_t i = m_active.size(); i > 0 && m_active[i - 1].name != 0; --i) {
            if (m_active[i - 1].name == id) {
                closeFormatting(id);
                break;
            }
        }
        [[fallthrough]];
    case Tag::Formatting: {
        m_stack.push_back({id, tag, false});
        // No more than three entries alike since the last marker.
        int alike = 0;
        size_t earliest = 0;
        for (size_t i = m_active.size(); i > 0 && m_active[i - 1].name != 0; --i) {
            if (m_active[i - 1].key == key) {
                ++alike;
                earliest = i - 1;
            }
        }
        if (alike >= 3)
            m_active.erase(m_active.begin() + qsizetype(earliest));
        m_active.push_back({id, key});
        break;
    }
    default:
        m_stack.push_back({id, tag, false});
        if (setsMarker(tag))
            m_active.push_back({0, 0});
        break;
    }
    if (int(m_stack.size() + m_active.size()) > booklimits::maxHtmlDepth)
        m_problem = u"nests its elements more than %1 deep"_s.arg(booklimits::maxHtmlDepth);
}

// An end tag of a formatting element: it leaves the active list; the
// element itself closes only when nothing special was opened inside it
// (otherwise the parser rebuilds the tree around it and nothing closes).
void Shape::closeFormatting(std::uint64_t name)
{
    for (size_t i = m_active.size(); i > 0 && m_active[i - 1].name != 0; --i) {
        if (m_active[i - 1].name == name) {
            m_active.erase(m_active.begin() + qsizetype(i - 1));
            break;
        }
    }
    for (size_t i = m_stack.size(); i > 0; --i) {
        const Open &open = m_stack[i - 1];
        if (!open.foreign && open.name == name) {
            popTo(i - 1);
            return;
        }
        if (isSpecial(open.tag) || open.foreign)
            return;
    }
}

void Shape::close(std::string_view name, Tag tag)
{
    const std::uint64_t id = hashOf(name);
    if (inForeign()) {
        // Foreign elements close by name, as far down as foreign content goes.
        for (size_t i = m_stack.size(); i > 0 && m_stack[i - 1].foreign; --i) {
            if (m_stack[i - 1].name == id) {
                popTo(i - 1);
                return;
            }
        }
    }
    switch (tag) {
    case Tag::Void:
    case Tag::Root:
        return;
    case Tag::Formatting:
    case Tag::A:
    case Tag::Nobr:
        closeFormatting(id);
        return;
    case Tag::Other: {
        // Any other end tag closes the nearest element of its name unless a
        // special element lies between.
        for (size_t i = m_stack.size(); i > 0; --i) {
            const Open &open = m_stack[i - 1];
            if (!open.foreign && open.name == id) {
                popTo(i - 1);
                return;
            }
            if (isSpecial(open.tag) || open.foreign)
                return;
        }
        return;
    }
    default:
        if (const auto open = inScope(tag, id, tag == Tag::Li))
            popTo(*open);
        return;
    }
}

} // namespace

std::optional<QString> htmlShapeProblem(QByteArrayView utf8)
{
    return Shape(std::string_view(utf8.data(), size_t(utf8.size()))).run();
}
