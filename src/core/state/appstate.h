#pragma once

#include "models/book.h"
#include "models/pagebounds.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class StorageService;
class BooksNotifier;
class SettingsNotifier;
class ReadingLogNotifier;

// The one container of shared state for the whole run. Each notifier is
// made the first time something asks for it and lives until the end; none
// is ever replaced, because the storage service it depends on never is.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<PageBounds> pageLayout READ pageLayout WRITE setPageLayout NOTIFY pageLayoutChanged)
    Q_PROPERTY(std::optional<Book> currentBook READ currentBook WRITE setCurrentBook NOTIFY currentBookChanged)

public:
    // The container takes the opened storage service.
    explicit AppState(std::unique_ptr<StorageService> storage, QObject *parent = nullptr);
    ~AppState() override;

    [[nodiscard]] StorageService &storage() const { return *m_storage; }
    [[nodiscard]] BooksNotifier &books();
    [[nodiscard]] SettingsNotifier &settings();
    [[nodiscard]] ReadingLogNotifier &readingLog();

    [[nodiscard]] const QList<PageBounds> &pageLayout() const { return m_pageLayout; }
    void setPageLayout(QList<PageBounds> pages);
    [[nodiscard]] const std::optional<Book> &currentBook() const { return m_currentBook; }
    void setCurrentBook(std::optional<Book> book);

Q_SIGNALS:
    void pageLayoutChanged();
    void currentBookChanged();

private:
    std::unique_ptr<StorageService> m_storage;
    BooksNotifier *m_books = nullptr;
    SettingsNotifier *m_settings = nullptr;
    ReadingLogNotifier *m_readingLog = nullptr;
    QList<PageBounds> m_pageLayout;
    std::optional<Book> m_currentBook;
};
