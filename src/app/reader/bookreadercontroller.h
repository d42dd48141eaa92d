#pragma once

#include "contentsmodel.h"
#include "models/layoutconfig.h"
#include "readersession.h"
#include "shell/screencontroller.h"
#include "wheelstepper.h"

#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class AppState;
class BookPageModel;

struct Book;

// The reader screen's state and decisions: which layout the body asks for,
// when the book is paginated for it, where a new page view starts, the
// highlighted passage, the page turns written to the reading log, and the
// restart. The page view itself lives in QML; it reports where it stands
// (`pageViewPosition`) and settles (`pageSettled`), and is made anew at
// `initialPage` each time `pageViewReady` becomes true.
class BookReaderController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasBook READ hasBook NOTIFY bookChanged)
    Q_PROPERTY(QString title READ title NOTIFY bookChanged)
    Q_PROPERTY(BookPageModel *pages READ pages CONSTANT)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged)
    // "Page X of Y", empty while there are no pages; while the book is
    // still being measured, Y is the count so far followed by "…".
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY pageLabelChanged)
    // The pages shown are the first ones of the book; more are being
    // measured.
    Q_PROPERTY(bool counting READ isCounting NOTIFY pageLabelChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool pageViewReady READ isPageViewReady NOTIFY loadingChanged)
    // Where a page view made now starts.
    Q_PROPERTY(int initialPage READ initialPage NOTIFY loadingChanged)
    // The reading style's size; its line height is `lineHeight` times it.
    Q_PROPERTY(qreal fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool justifyText READ justifyText NOTIFY justifyTextChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(qreal pagePadding READ pagePadding CONSTANT)
    // The widest the text column grows: a comfortable line of the reading
    // font at its size. A wider page centres a column of this width.
    Q_PROPERTY(qreal maxTextWidth READ maxTextWidth NOTIFY fontSizeChanged)
    // The book's headings with their pages, as of the last refreshContents.
    Q_PROPERTY(ContentsModel *contents READ contents CONSTANT)
    // Whether to show how highlighting works: until the reader has seen it
    // once, with a book open.
    Q_PROPERTY(bool showHighlightHint READ showHighlightHint NOTIFY showHighlightHintChanged)
    // The strip at the bottom of every page kept free for the companion bar,
    // above the bottom system inset.
    Q_PROPERTY(qreal companionStrip READ companionStrip CONSTANT)
    // The passage last highlighted on a page; "" when none. Kept while the
    // reader is away from the book, until it is discussed or cleared.
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    // The page the highlighted passage was made on, among the pages shown;
    // -1 when there is none or it is not among them.
    Q_PROPERTY(int highlightPage READ highlightPage NOTIFY highlightPageChanged)
    // The page view's current, possibly fractional, page; negative while no
    // page view is attached. Written by the view.
    Q_PROPERTY(
        qreal pageViewPosition READ pageViewPosition WRITE setPageViewPosition NOTIFY pageViewPositionChanged)
    // How many paginations this screen has started.
    Q_PROPERTY(int paginationRuns READ paginationRuns NOTIFY paginationRunsChanged)

public:
    explicit BookReaderController(QObject *parent = nullptr);

    [[nodiscard]] bool hasBook() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] BookPageModel *pages() const { return m_pages; }
    [[nodiscard]] int pageCount() const;
    [[nodiscard]] QString pageLabel() const;
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool isCounting() const;
    [[nodiscard]] bool isPageViewReady() const { return m_pageViewReady; }
    [[nodiscard]] int initialPage() const { return m_initialPage; }
    [[nodiscard]] qreal fontSize() const;
    [[nodiscard]] bool justifyText() const;
    [[nodiscard]] static qreal lineHeight() { return 1.7; }
    [[nodiscard]] static qreal pagePadding() { return 24; }
    [[nodiscard]] static qreal companionStrip() { return 80; }
    [[nodiscard]] qreal maxTextWidth() const;
    // The width of the text column on a page this wide.
    [[nodiscard]] qreal textColumnWidth(qreal pageWidth) const;
    [[nodiscard]] ContentsModel *contents() const { return m_contents; }
    [[nodiscard]] bool showHighlightHint() const;
    [[nodiscard]] QString selectedText() const { return m_selectedText.value_or(QString()); }
    [[nodiscard]] int highlightPage() const;
    [[nodiscard]] qreal pageViewPosition() const { return m_pageViewPosition; }
    void setPageViewPosition(qreal position);
    [[nodiscard]] int paginationRuns() const { return m_paginationRuns; }

    // The layout of the pages for a body of this size.
    [[nodiscard]] LayoutConfig buildLayoutConfig(QSizeF body, qreal bottomInset) const;

    // The body was laid out at this size: schedules the first pagination,
    // or a re-pagination once the size has been still for half a second.
    Q_INVOKABLE void layoutBody(qreal width, qreal height, qreal bottomInset);
    // The page view settled on this page.
    Q_INVOKABLE void pageSettled(int index);
    // A long press, a drag or the keys highlighted this passage on the
    // page of this index (-1 when not known).
    Q_INVOKABLE void textSelected(const QString &text, int page = -1);
    // The discussion drawer dropped the highlighted passage.
    Q_INVOKABLE void clearSelectedText();
    // Empties the reading log (after the reader confirmed), then asks the
    // page view to go to the first page.
    Q_INVOKABLE void restartBook();
    // The page a key turn goes to from `position` (where the view stands,
    // or the page a running turn is heading for), or -1 at the end in that
    // direction.
    Q_INVOKABLE [[nodiscard]] int nextPageFrom(qreal position) const;
    Q_INVOKABLE [[nodiscard]] int previousPageFrom(qreal position) const;
    // The pages a wheel rotation turns: positive towards the end.
    Q_INVOKABLE int wheelTurns(QPoint angleDelta);

    // Places the book's headings on the current pages.
    Q_INVOKABLE void refreshContents();
    // What is wrong with a page number typed by the reader; "" when it
    // names a page of the book.
    Q_INVOKABLE [[nodiscard]] QString pageNumberProblem(const QString &input) const;
    // The page index a valid typed page number names, or -1.
    Q_INVOKABLE [[nodiscard]] int pageIndexFromInput(const QString &input) const;

    // The reader has seen how to highlight, or has highlighted: the hint
    // is not shown again, in this run or later ones.
    Q_INVOKABLE void dismissHighlightHint();
    // The reader went back to the library: a restart opens the library,
    // not this book.
    Q_INVOKABLE void readerLeft();

Q_SIGNALS:
    void bookChanged();
    void pagesChanged();
    void pageLabelChanged();
    void loadingChanged();
    void fontSizeChanged();
    void justifyTextChanged();
    void selectedTextChanged();
    void pageViewPositionChanged();
    void paginationRunsChanged();
    void showHighlightHintChanged();
    void highlightPageChanged();
    // The page view, if there is one, goes to this page without animation.
    void jumpRequested(int page);

protected:
    void attach() override;

private:
    void relayout();
    void scheduleRelayout();
    void triggerPagination(const LayoutConfig &layout, bool preservePagePosition);
    // Shows the page view once the pages asked for have come far enough.
    void showPendingPages();
    [[nodiscard]] QCoro::Task<bool> paginate(Book book, LayoutConfig layout);
    // Writes the page being read and the first character shown on it.
    void savePosition(int page, std::optional<qint64> firstChar);
    // The character that places the reader on `page` of the pages shown.
    [[nodiscard]] std::optional<qint64> firstCharOf(int page) const;
    void setPageViewReady(bool ready);
    void syncPages();
    void screenClosed();
    // The open book's highlight kept from an earlier visit, if any; and
    // the note that this book is the one being read.
    void followBook();

    AppState *m_state = nullptr;
    BookPageModel *m_pages = nullptr;
    ContentsModel *m_contents = nullptr;
    std::optional<ReaderSession> m_session;
    // Seen in an earlier opening (or run), as it stood when the screen opened.
    bool m_hintSeenBefore = false;
    bool m_hintDismissed = false;
    WheelStepper m_wheel;
    // The font size and the comfortable column width measured for it.
    mutable std::optional<std::pair<qreal, qreal>> m_measure;

    bool m_hasTriggeredPagination = false;
    bool m_pageViewReady = false;
    std::optional<LayoutConfig> m_lastLayoutConfig;
    QTimer m_firstPagination;
    QTimer m_layoutDebounce;
    LayoutConfig m_firstLayout;
    LayoutConfig m_debouncedLayout;
    // A pagination whose page view is not shown yet.
    struct PendingPages
    {
        LayoutConfig layout;
        bool preservePagePosition = false;
        std::optional<qint64> savedChar;
    };
    std::optional<PendingPages> m_pending;
    std::optional<QString> m_selectedText;
    // The first character of the page the passage was made on.
    std::optional<qint64> m_selectedPageStart;

    std::optional<QSizeF> m_body;
    qreal m_bottomInset = 0;
    bool m_relayoutQueued = false;
    int m_initialPage = 0;
    qreal m_pageViewPosition = -1;
    int m_paginationRuns = 0;
    QString m_lastLabel;
    bool m_lastLoading = true;
};
