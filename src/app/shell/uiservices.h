#pragma once

#include "parsing/bookparserservice.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

class AppState;
class FilePicker;
class QNetworkAccessManager;
class QQmlEngine;
class QQmlNetworkAccessManagerFactory;
struct SetAsideTail;

// What the screens of one QML engine work with: the state container and
// the file picker. One is made per engine as the engine's own child, so a
// QML type finds it through the engine it was created by; nothing about it
// is global, and two engines in one process can show two containers.
class UiServices : public QObject
{
    Q_OBJECT

public:
    UiServices(AppState &state, std::shared_ptr<FilePicker> picker,
               std::unique_ptr<QQmlNetworkAccessManagerFactory> networkFactory, QQmlEngine &engine);
    ~UiServices() override;

    // The services of the engine that created `qmlObject`. Stops the program
    // with a message when the engine was not set up for the app, since no
    // screen can work without them.
    [[nodiscard]] static UiServices &of(const QObject *qmlObject);
    [[nodiscard]] static UiServices &of(const QQmlEngine *engine);

    [[nodiscard]] AppState &state() const { return m_state; }
    [[nodiscard]] FilePicker &filePicker() const { return *m_picker; }
    [[nodiscard]] const BookParserService &bookParser() const { return m_parser; }

    // What the reader must hear once when the library first shows: a box
    // file whose damaged end was set aside, settings that could not be
    // read, a key the credential store would not give, or a key that will
    // not outlive this run. Empty after the first call.
    [[nodiscard]] QString takeStartupNotice();
    // The book to open again as the library first shows: the one the
    // reader was in when the app was last left. None after the first call.
    [[nodiscard]] std::optional<QString> takeBookToReopen();

    // A passage highlighted in a book, kept while the reader is elsewhere
    // until it is discussed or cleared: its text as the page showed it,
    // and the first character of that page in the book.
    struct KeptHighlight
    {
        QString text;
        qint64 pageStart = 0;
    };
    [[nodiscard]] std::optional<KeptHighlight> keptHighlight(const QString &bookId) const;
    // Keeps the book's highlight, or drops it when none.
    void keepHighlight(const QString &bookId, std::optional<KeptHighlight> highlight);
    // The warning, shown at start and in the settings, when there is no
    // system credential store to keep the key in.
    [[nodiscard]] static QString keyNotKeptText();
    // The warning at start when the credential store is there but refused
    // to give the key; `problem` is its answer.
    [[nodiscard]] static QString keyNotReadText(const QString &problem);
    // The notice at start for a damaged box file whose end was set aside:
    // where it went, and how to get back what it still holds.
    [[nodiscard]] static QString setAsideText(const SetAsideTail &tail);

private:
    AppState &m_state;
    std::shared_ptr<FilePicker> m_picker;
    // Kept here because the engine does not own its factory.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> m_networkFactory;
    BookParserService m_parser;
    bool m_startupNoticeTaken = false;
    bool m_bookToReopenTaken = false;
    // For this run only: a restart starts with no highlights.
    QHash<QString, KeptHighlight> m_highlights;
};
