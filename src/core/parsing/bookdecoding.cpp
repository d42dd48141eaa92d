#include "bookdecoding.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// How far into a page its declaration may sit: HTML wants the meta charset
// within the first 1024 bytes; a little more allows for long doctypes.
constexpr qsizetype kDeclarationWindow = 4096;

// The encoding an XML declaration or an HTML meta element names, when it
// is one other than UTF-8 that Qt can decode.
std::optional<QByteArray> declaredEncoding(const QByteArray &bytes)
{
    // Declarations are ASCII in every encoding a page may declare.
    const QString head = QString::fromLatin1(bytes.first(std::min(bytes.size(), kDeclarationWindow)));
    static const QRegularExpression declarations[] = {
        QRegularExpression(uR"(<\?xml[^>]*\bencoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"_s),
        QRegularExpression(uR"(<meta[^>]*\bcharset\s*=\s*["']?([A-Za-z0-9._:-]+))"_s,
                           QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression &declaration : declarations) {
        const QRegularExpressionMatch match = declaration.match(head);
        if (!match.hasMatch())
            continue;
        const QByteArray name = match.captured(1).toLatin1();
        const QByteArray lower = name.toLower();
        if (lower == "utf-8" || lower == "utf8")
            continue;
        if (QStringDecoder(name.constData()).isValid())
            return name;
    }
    return std::nullopt;
}

} // namespace

DecodedBookText decodeBookBytes(const QByteArray &bytes, bool markup)
{
    // A byte-order mark says what the bytes are, UTF-16 and UTF-32 among
    // them, and is dropped from the text.
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
        marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        QString text = decoder.decode(bytes);
        return {std::move(text), QString::fromLatin1(QStringConverter::nameForEncoding(*marked))};
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError())
        return {std::move(asUtf8), u"UTF-8"_s};
    asUtf8.clear();
    const std::optional<QByteArray> declared = markup ? declaredEncoding(bytes) : std::nullopt;
    const QByteArray name = declared.value_or(QByteArrayLiteral("windows-1252"));
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid()) {
        // Qt without ICU has no Windows-1252; Latin-1 then reads every
        // letter, and only the quotes and dashes in 0x80 to 0x9F go astray.
        return {QString::fromLatin1(bytes), u"ISO-8859-1"_s};
    }
    QString text = decoder.decode(bytes);
    return {std::move(text), QString::fromLatin1(name)};
}
