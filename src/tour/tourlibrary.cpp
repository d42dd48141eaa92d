#include "tourlibrary.h"

#include "parsing/bookparserservice.h"
#include "state/appstate.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The tour needs the fixture %s", qPrintable(path));
    return file.readAll();
}

// A cover image like the catalogue's: a picture with the title on it.
// Pride and Prejudice read to page 13, summarised up to page 8, and talked
// about twice: a quoted question, a reply in Markdown, and a follow-up.
void addDiscussion(ReadingLog::Fields &fields)
{
    for (int page = 1; page <= 8; ++page)
        fields.pageSummaries.append(PageSummary{page, std::nullopt, 0, u"Events of page %1."_s.arg(page)});
    fields.pageSummaries.append(PageSummary{1, 5, 1, u"The Bennets hear of Mr. Bingley."_s});
    fields.chatMessages = {
        ChatMessage::user(
            u"Why does the narrator open with this line? It sounds so certain."_s, 1,
            u"It is a truth universally acknowledged, that a single man in possession of a good "
            "fortune, must be in want of a wife."_s),
        ChatMessage::assistant(
            u"The certainty is the joke. The sentence sounds like a **law of nature**, but the next one "
            u"shows "
            "that it is really the belief of *the neighbourhood*:\n\n"
            "- the \"truth\" is what mothers with daughters want to be true;\n"
            "- the single man is treated as \"rightful property\" before he has even arrived.\n\n"
            "Watch how often Austen lets a confident voice say more about the speaker than the subject."_s),
        ChatMessage::user(u"Is Mr. Bennet on the narrator's side, then?"_s, 13),
        ChatMessage::assistant(
            u"Partly. He shares the narrator's *irony*, but he uses it to keep out of his family's troubles. "
            "So far the book enjoys his wit and quietly notes what it costs Mrs. Bennet."_s),
    };
}

QString drawCover(const QString &folder, const QString &name, const QString &title, QColor top, QColor bottom)
{
    QImage image(360, 540, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 120), 3));
    painter.drawRect(image.rect().adjusted(24, 24, -24, -24));
    QFont font(u"Literata"_s);
    font.setPixelSize(38);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect().adjusted(48, 120, -48, -48), Qt::AlignHCenter | Qt::TextWordWrap, title);
    painter.end();
    const QString path = QDir(folder).filePath(name);
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

TourLibrary::TourLibrary(const QString &folder, const QString &fixtures, const ServiceAddresses &addresses)
    : m_folder(folder), m_fixtures(fixtures)
{
    auto storage = std::make_unique<StorageService>(QDir(folder).filePath(u"data"_s),
                                                    std::make_shared<MemoryCredentialStore>());
    syncWait(storage->init());
    m_state = std::make_unique<AppState>(std::move(storage), addresses);
}

TourLibrary::~TourLibrary() = default;

void TourLibrary::fill()
{
    struct Sample
    {
        const char *file;
        int currentPage;
        int totalPages; // 0: never paginated
        bool cover;
    };
    const Sample samples[] = {
        {"books/pg1342.txt", 40, 240, true},     {"books/pg84.txt", 0, 180, false},
        {"books/pg11-images.html", 0, 0, false}, {"books/pg1513.txt", 57, 122, false},
        {"books/pg2650.txt", 0, 0, false},       {"books/pg1952.txt", 8, 9, true},
        {"books/pg2600.txt", 402, 1633, false},
    };
    const BookParserService parser;
    StorageService &storage = m_state->storage();
    for (const Sample &sample : samples) {
        const QString name = QString::fromLatin1(sample.file);
        const QString fileName = name.section(u'/', -1);
        const QString text = QString::fromUtf8(readFile(QDir(m_fixtures).filePath(name)));
        Book book = name.endsWith(u".html"_s) ? syncWait(parser.parseHtml(text, fileName))
                                              : syncWait(parser.parsePlainText(text, fileName));
        if (sample.cover) {
            const bool first = name.contains(u"1342"_s);
            book.coverUrl = drawCover(m_folder, fileName + u".png"_s, book.title,
                                      first ? QColor(0x3E5C76) : QColor(0x7A4E3B),
                                      first ? QColor(0x1D2D44) : QColor(0x2E1F18));
        }
        syncWait(storage.saveBook(book));
        if (sample.totalPages > 0) {
            ReadingLog::Fields fields;
            fields.bookId = book.id;
            fields.currentPage = sample.currentPage;
            fields.totalPages = sample.totalPages;
            if (name == u"books/pg1342.txt"_s)
                addDiscussion(fields);
            syncWait(storage.saveReadingLog(ReadingLog(fields)));
        }
    }
}

QCoro::Task<QList<PickedFile>> TourPicker::pickFile(QStringList, QObject *)
{
    QList<PickedFile> copy = m_files;
    co_return copy;
}

QCoro::Task<QString> TourPicker::chooseSaveFile(QString, QStringList, QObject *)
{
    co_return QString();
}
