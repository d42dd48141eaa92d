#include "replyrenderer.h"

#include <QList>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Loads nothing. The reader of inline HTML asks its document for style
// sheets and background images while it parses; the default document would
// read local files for them.
class InertDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Where the code span opened by the backticks at `start` ends: after the
// next run of exactly as many backticks on the line, or, with none, right
// after the opening run, which is then plain text.
qsizetype codeSpanEnd(const QString &line, qsizetype start)
{
    qsizetype run = start;
    while (run < line.size() && line[run] == u'`')
        ++run;
    const qsizetype width = run - start;
    for (qsizetype at = run; at < line.size();) {
        if (line[at] != u'`') {
            ++at;
            continue;
        }
        qsizetype closing = at;
        while (closing < line.size() && line[closing] == u'`')
            ++closing;
        if (closing - at == width)
            return closing;
        at = closing;
    }
    return run;
}

// Qt's Markdown reader holds inline HTML back until every tag it opened
// has closed, so a void element written without "/>" (<img ...>, <br>)
// would swallow the rest of the reply. Such tags are closed here, outside
// fenced code and code spans, whose text is shown as written.
QString closeVoidTags(const QString &markdown)
{
    static const QRegularExpression voidTag(
        uR"(<(?:area|base|br|col|embed|hr|img|input|link|meta|param|source|track|wbr)\b(?:[^<>"']|"[^"]*"|'[^']*')*>)"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fence(uR"(^ {0,3}(`{3,}|~{3,}))"_s);

    QString out;
    out.reserve(markdown.size() + 16);
    QString openFence;
    const QStringList lines = markdown.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        if (n > 0)
            out += u'\n';
        const QRegularExpressionMatch fenceMatch = fence.match(line);
        if (!openFence.isEmpty()) {
            if (fenceMatch.hasMatch() && fenceMatch.captured(1).startsWith(openFence))
                openFence.clear();
            out += line;
            continue;
        }
        if (fenceMatch.hasMatch()) {
            openFence = fenceMatch.captured(1);
            out += line;
            continue;
        }
        for (qsizetype i = 0; i < line.size();) {
            if (line[i] == u'`') {
                const qsizetype stop = codeSpanEnd(line, i);
                out += QStringView(line).mid(i, stop - i);
                i = stop;
                continue;
            }
            if (line[i] == u'<') {
                const QRegularExpressionMatch tag = voidTag.match(
                    line, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                if (tag.hasMatch()) {
                    const QString text = tag.captured();
                    out += text.endsWith(u"/>"_s) ? text : text.chopped(1) + u"/>"_s;
                    i += text.size();
                    continue;
                }
            }
            out += line[i];
            ++i;
        }
    }
    return out;
}

// What the rich text view would fetch: an image, or a background image of
// a block, a frame, a table cell or a run of text.
bool refersOutside(const QTextFormat &format)
{
    return format.hasProperty(QTextFormat::BackgroundImageUrl) ||
           (format.isCharFormat() && format.toCharFormat().isImageFormat());
}

// Every format in the document that the view reads: frames (tables and
// their cells included), blocks and runs of text, each with the means to
// replace it.
struct FormatSite
{
    QTextFormat format;
    std::function<void(const QTextFormat &)> replace;
};

void collectFrames(QTextFrame *frame, QList<FormatSite> &sites)
{
    sites.append(
        {frame->frameFormat(), [frame](const QTextFormat &f) { frame->setFrameFormat(f.toFrameFormat()); }});
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                // A spanning cell is met once, at its own corner.
                if (cell.row() != row || cell.column() != column)
                    continue;
                sites.append({cell.format(), [table, row, column](const QTextFormat &f) {
                                  table->cellAt(row, column).setFormat(f.toCharFormat());
                              }});
            }
        }
    }
    for (QTextFrame *child : frame->childFrames())
        collectFrames(child, sites);
}

// Runs of text come last and in document order, so replacing them from the
// end keeps the positions of the earlier ones.
QList<FormatSite> formatSites(QTextDocument &document)
{
    QList<FormatSite> sites;
    collectFrames(document.rootFrame(), sites);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        sites.append({block.blockFormat(), [&document, position = block.position()](const QTextFormat &f) {
                          QTextCursor(document.findBlock(position)).setBlockFormat(f.toBlockFormat());
                      }});
        sites.append({block.charFormat(), [&document, position = block.position()](const QTextFormat &f) {
                          QTextCursor(document.findBlock(position)).setBlockCharFormat(f.toCharFormat());
                      }});
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            sites.append({fragment.charFormat(),
                          [&document, start = fragment.position(),
                           end = fragment.position() + fragment.length()](const QTextFormat &f) {
                              QTextCursor cursor(&document);
                              cursor.setPosition(start);
                              cursor.setPosition(end, QTextCursor::KeepAnchor);
                              cursor.setCharFormat(f.toCharFormat());
                          }});
        }
    }
    return sites;
}

// The words that stand for an image: its alt text, or else its address.
QString imageLabel(const QTextImageFormat &image)
{
    const QString alt = image.property(QTextFormat::ImageAltText).toString().simplified();
    return alt.isEmpty() ? image.name() : alt;
}

// The run of text an image becomes: a link to the image's address (or the
// link the image sat in), never loaded.
QTextCharFormat labelFormat(const QTextImageFormat &image)
{
    QTextCharFormat format = image;
    for (const int property :
         {QTextFormat::ObjectType, QTextFormat::ObjectIndex, QTextFormat::ImageName, QTextFormat::ImageTitle,
          QTextFormat::ImageAltText, QTextFormat::ImageWidth, QTextFormat::ImageHeight,
          QTextFormat::ImageQuality, QTextFormat::BackgroundImageUrl})
        format.clearProperty(property);
    if (!format.isAnchor() || format.anchorHref().isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(image.name());
    }
    return format;
}

// Sizes are the bubble's: code would otherwise keep the system's fixed
// font size, and inline HTML could set any size at all. Headings keep their
// size relative to the text. Links take the theme's colour.
void fitToBubble(QTextCharFormat &format, const QColor &linkColor)
{
    format.clearProperty(QTextFormat::FontPointSize);
    format.clearProperty(QTextFormat::FontPixelSize);
    if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        format.setForeground(linkColor);
        format.setFontUnderline(true);
    }
}

void scrub(QTextDocument &document, const QColor &linkColor)
{
    QList<FormatSite> sites = formatSites(document);
    for (auto site = sites.rbegin(); site != sites.rend(); ++site) {
        QTextFormat format = site->format;
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        if (format.isCharFormat() && format.toCharFormat().isImageFormat())
            continue; // replaced below, as text
        if (format.isCharFormat()) {
            QTextCharFormat text = format.toCharFormat();
            fitToBubble(text, linkColor);
            format = text;
        }
        if (format != site->format)
            site->replace(format);
    }

    // Each image is one object character; neighbours with the same format
    // share a fragment. Replaced from the end so earlier positions hold.
    QList<std::pair<int, QTextImageFormat>> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            for (int i = 0; i < fragment.length(); ++i)
                images.append({fragment.position() + i, fragment.charFormat().toImageFormat()});
        }
    }
    for (auto image = images.crbegin(); image != images.crend(); ++image) {
        QTextCursor cursor(&document);
        cursor.setPosition(image->first);
        cursor.setPosition(image->first + 1, QTextCursor::KeepAnchor);
        QTextCharFormat format = labelFormat(image->second);
        fitToBubble(format, linkColor);
        cursor.insertText(imageLabel(image->second), format);
    }
}

bool isInert(QTextDocument &document)
{
    const QList<FormatSite> sites = formatSites(document);
    return std::none_of(sites.begin(), sites.end(),
                        [](const FormatSite &site) { return refersOutside(site.format); });
}

} // namespace

ReplyRenderer::ReplyRenderer(QObject *parent) : QObject(parent)
{}

QString ReplyRenderer::toHtml(const QString &markdown, const QColor &linkColor)
{
    InertDocument document;
    document.setMarkdown(closeVoidTags(markdown), QTextDocument::MarkdownDialectGitHub);
    scrub(document, linkColor);
    // A fragment carries no font of its own, so the view's font and size
    // apply, as they do to the reader's plain messages.
    const QString html = QTextDocumentFragment(&document).toHtml();

    // The view parses this again. Should that reading ever find something
    // to fetch, the reply is shown as the words it was written in.
    InertDocument check;
    check.setHtml(html);
    if (isInert(check))
        return html;
    return u"<p style=\"white-space:pre-wrap\">"_s + markdown.toHtmlEscaped() + u"</p>"_s;
}

QString ReplyRenderer::render(const QString &markdown, const QColor &linkColor) const
{
    return toHtml(markdown, linkColor);
}

QString ReplyRenderer::toHtmlGrowing(const QString &markdown, const QColor &linkColor)
{
    // Fences open and close on lines of their own starting with ``` or ~~~.
    bool open = false;
    QString fence;
    for (const QStringView line : QStringView(markdown).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        const QString marker = trimmed.startsWith(u"```")   ? u"```"_s
                               : trimmed.startsWith(u"~~~") ? u"~~~"_s
                                                            : QString();
        if (marker.isEmpty())
            continue;
        if (!open) {
            open = true;
            fence = marker;
        } else if (marker == fence) {
            open = false;
        }
    }
    return toHtml(open ? markdown + u"\n"_s + fence : markdown, linkColor);
}

QString ReplyRenderer::renderGrowing(const QString &markdown, const QColor &linkColor) const
{
    return toHtmlGrowing(markdown, linkColor);
}
